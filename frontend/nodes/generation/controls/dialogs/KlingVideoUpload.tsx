// The Kling reference video: one checked file, a chosen segment of 3 s up to the maximum, and its
// upload to the relay's files API.
import { useEffect, useMemo, useRef, useState } from "react";
import { readVideoMetadata } from "../../../../media/mediaHelpers";
import { resolveMediaBlob } from "../../../../media/mediaReferences";
import { loadStoredFile } from "../../../../media/storedFile";
import { DialogFrame, dropHandlers, errorText } from "./dialogFrame";
import {
  checkVideoFile, clampEnd, clampStart, confirmProblem, formatClock, historyFile, historyItemOf, infoLine, moveNearerHandle, segmentFits, segmentLine,
  THUMB_SIZE, thumbnailTimes, uploadKlingVideo, VIDEO_ACCEPT,
} from "./klingUploads";
import type { KlingVideoUploadProps } from "./types";

/** Frames at the given times as small JPEGs; a frame that cannot be drawn is left empty. */
async function captureThumbnails(file: File, times: readonly number[]): Promise<string[]> {
  const url = URL.createObjectURL(file);
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  const seek = (t: number) =>
    new Promise<void>((resolve, reject) => {
      video.onseeked = () => resolve();
      video.onerror = () => reject(new Error("视频帧读取失败"));
      video.currentTime = t;
    });
  try {
    await new Promise<void>((resolve, reject) => {
      video.onloadeddata = () => resolve();
      video.onerror = () => reject(new Error("视频帧读取失败"));
      video.src = url;
    });
    const canvas = document.createElement("canvas");
    canvas.width = THUMB_SIZE.width;
    canvas.height = THUMB_SIZE.height;
    const ctx = canvas.getContext("2d");
    const out: string[] = [];
    for (const t of times) {
      try {
        await seek(t);
        ctx?.drawImage(video, 0, 0, THUMB_SIZE.width, THUMB_SIZE.height);
        out.push(ctx ? canvas.toDataURL("image/jpeg", 0.7) : "");
      } catch (e) {
        console.warn("[KlingVideoUpload] 缩略图生成失败:", t, e);
        out.push("");
      }
    }
    return out;
  } finally {
    video.removeAttribute("src");
    video.load();
    URL.revokeObjectURL(url);
  }
}

type Handle = "start" | "end";

export default function KlingVideoUpload({
  isOpen, onClose, onConfirm, isDark, maxDuration = 10, currentVideoFile, apiKey, baseUrl, attachMode,
}: KlingVideoUploadProps) {
  const [file, setFile] = useState<File | null>(null);
  const [duration, setDuration] = useState(0);
  const [start, setStart] = useState(0);
  const [end, setEnd] = useState(0);
  const [time, setTime] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [thumbs, setThumbs] = useState<string[]>([]);
  const [referType, setReferType] = useState("base");
  const [keepSound, setKeepSound] = useState("yes");
  const [error, setError] = useState("");
  const [uploading, setUploading] = useState(false);
  const [status, setStatus] = useState("");
  const [dragOver, setDragOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const player = useRef<HTMLVideoElement>(null);
  const timeline = useRef<HTMLDivElement>(null);
  const loadRun = useRef(0);
  const fileUrl = useMemo(() => (file ? URL.createObjectURL(file) : ""), [file]);
  useEffect(() => () => {
    if (fileUrl) URL.revokeObjectURL(fileUrl);
  }, [fileUrl]);

  const load = (next: File, d: number) => {
    const run = ++loadRun.current;
    setFile(next);
    setDuration(d);
    setStart(0);
    setEnd(d);
    setTime(0);
    setPlaying(false);
    setError("");
    setThumbs([]);
    captureThumbnails(next, thumbnailTimes(d)).then(
      (list) => run === loadRun.current && setThumbs(list),
      (e: unknown) => console.warn("[KlingVideoUpload] 缩略图生成失败:", e),
    );
  };

  // The node's kept video shows when the dialog opens.
  useEffect(() => {
    if (!isOpen || !currentVideoFile) return;
    let live = true;
    loadStoredFile(currentVideoFile)
      .then(async (f) => (f ? { f, meta: await readVideoMetadata(f) } : null))
      .then((got) => live && got && load(got.f, got.meta.duration), (e: unknown) => console.warn("[KlingVideoUpload] 当前视频读取失败:", e));
    return () => {
      live = false;
    };
  }, [isOpen, currentVideoFile]);

  // Playback runs inside the segment: at its end it pauses and returns to the start.
  useEffect(() => {
    if (!playing) return;
    const timer = setInterval(() => {
      const v = player.current;
      if (!v) return;
      setTime(v.currentTime);
      if (v.currentTime >= end) {
        v.pause();
        v.currentTime = start;
        setPlaying(false);
      }
    }, 100);
    return () => clearInterval(timer);
  }, [playing, start, end]);

  const accept = async (candidate: File) => {
    const check = await checkVideoFile(candidate, readVideoMetadata);
    if (!check.ok) {
      setError(check.error);
      return;
    }
    load(candidate, check.meta.duration);
  };

  const onDrop = (data: DataTransfer) => {
    if (uploading) return;
    const item = historyItemOf(data);
    if (item) {
      if (item.type !== "video") {
        setError("只支持拖入视频，不支持图片或音频");
        return;
      }
      setStatus("正在处理视频...");
      historyFile(item.url, "mp4", "video/mp4", (u) => resolveMediaBlob(u, { compressForApi: false }))
        .then(accept)
        .catch((e: unknown) => setError(`视频处理失败: ${errorText(e, String(e))}`))
        .finally(() => setStatus(""));
      return;
    }
    const first = data.files?.[0];
    if (first) void accept(first);
  };

  const timeAt = (clientX: number): number => {
    const rect = timeline.current?.getBoundingClientRect();
    if (!rect || rect.width <= 0) return 0;
    return Math.min(Math.max((clientX - rect.left) / rect.width, 0), 1) * duration;
  };

  const grab = (handle: Handle, event: React.MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    const offset = timeAt(event.clientX) - (handle === "start" ? start : end);
    let s = start;
    let e = end;
    const move = (m: MouseEvent) => {
      const t = timeAt(m.clientX) - offset;
      if (handle === "start") setStart((s = clampStart(t, e)));
      else setEnd((e = clampEnd(t, s, duration)));
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  const play = () => {
    const v = player.current;
    if (!v) return;
    if (playing) {
      v.pause();
      setPlaying(false);
      return;
    }
    v.currentTime = start;
    v.play().then(() => setPlaying(true), (e: unknown) => console.warn("[KlingVideoUpload] 播放失败:", e));
  };

  const clear = () => {
    loadRun.current++;
    setFile(null);
    setDuration(0);
    setStart(0);
    setEnd(0);
    setTime(0);
    setPlaying(false);
    setThumbs([]);
    setReferType("base");
    setKeepSound("yes");
    setError("");
    setStatus("");
    if (input.current) input.current.value = "";
  };

  const confirm = async () => {
    const problem = confirmProblem(file, start, end, maxDuration);
    if (problem || !file) {
      setError(problem ?? "请先选择视频文件");
      return;
    }
    if (!apiKey || !baseUrl) {
      onConfirm(file, start, end, undefined, referType, keepSound);
      onClose();
      return;
    }
    setUploading(true);
    setError("");
    setStatus("正在上传视频...");
    try {
      const url = await uploadKlingVideo(baseUrl, apiKey, file);
      setStatus("上传成功！");
      onConfirm(file, start, end, url, referType, keepSound);
      onClose();
    } catch (e) {
      console.error("[KlingVideoUpload] 视频上传失败:", e);
      setError(errorText(e, "视频上传失败"));
      setStatus("");
    } finally {
      setUploading(false);
    }
  };

  if (!isOpen) return null;
  const line = segmentLine(start, end, maxDuration);
  const pct = (t: number) => (duration > 0 ? `${(t / duration) * 100}%` : "0%");
  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const choice = (on: boolean) => `rounded px-2 py-0.5 ${on ? "bg-blue-600 text-white" : isDark ? "bg-zinc-800" : "bg-zinc-100"}`;
  return (
    <DialogFrame attachMode={attachMode} isDark={isDark} title="上传参考视频" onClose={onClose} testId="kling-video-upload">
      <input ref={input} type="file" hidden accept={VIDEO_ACCEPT} data-testid="kling-video-input" onChange={(e) => {
        const f = e.target.files?.[0];
        if (f) void accept(f);
      }} />
      {!file ? (
        <div
          className={`flex cursor-pointer flex-col items-center gap-1 rounded border border-dashed p-6 ${dragOver ? "border-blue-500" : isDark ? "border-zinc-600" : "border-zinc-300"}`}
          onClick={() => input.current?.click()}
          {...dropHandlers(setDragOver, onDrop)}
        >
          <span>点击或拖拽上传视频</span>
          <span className={muted}>仅支持 MP4/MOV 格式，3-10秒，720-2160px，最大 20MB</span>
        </div>
      ) : (
        <div className="flex flex-col gap-2" {...dropHandlers(setDragOver, onDrop)}>
          <video ref={player} src={fileUrl} className="max-h-48 w-full rounded bg-black" muted={keepSound === "no"} onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)} />
          <div className={muted} data-testid="kling-video-info">{infoLine(duration, file.size)}</div>
          <div
            ref={timeline}
            className="relative h-20 cursor-pointer overflow-hidden rounded bg-black"
            data-testid="kling-video-timeline"
            onMouseDown={(e) => {
              const next = moveNearerHandle(timeAt(e.clientX), start, end, duration);
              setStart(next.start);
              setEnd(next.end);
            }}
          >
            <div className="absolute inset-0 flex">
              {thumbs.map((src, i) => (src ? <img key={i} src={src} alt="" className="h-full min-w-0 flex-1 object-cover" draggable={false} /> : <div key={i} className="h-full flex-1" />))}
            </div>
            <div className="absolute inset-y-0 border-2 border-blue-500 bg-blue-500/20" style={{ left: pct(start), width: `calc(${pct(end)} - ${pct(start)})` }} />
            {time >= start && time <= end && <div className="absolute inset-y-0 w-0.5 bg-white" style={{ left: pct(time) }} />}
            {(["start", "end"] as const).map((h) => (
              <div key={h} data-handle={h} className="absolute inset-y-0 w-2 -translate-x-1 cursor-ew-resize bg-blue-500" style={{ left: pct(h === "start" ? start : end) }} onMouseDown={(e) => grab(h, e)}>
                <span className="absolute -top-0 left-2 whitespace-nowrap rounded bg-black/70 px-1 text-[10px] text-white">{formatClock(h === "start" ? start : end)}</span>
              </div>
            ))}
          </div>
          <div className="flex items-center gap-2">
            <button type="button" onClick={play}>{playing ? "暂停" : "播放"}</button>
            <span data-testid="kling-video-segment">
              {line.text} <span className={line.fits ? "text-green-500" : "text-amber-500"}>{line.mark}</span>
            </span>
          </div>
          <div className={muted}>拖动时间轴两端调整视频片段，需选择 3-{maxDuration}秒</div>
          <div className="flex items-center gap-2">
            <span>视频类型</span>
            <button type="button" className={choice(referType === "base")} onClick={() => setReferType("base")}>待编辑视频</button>
            <button type="button" className={choice(referType === "feature")} onClick={() => setReferType("feature")}>特征参考视频</button>
          </div>
          <div className="flex items-center gap-2">
            <span>保留原声</span>
            <button type="button" className={choice(keepSound === "yes")} onClick={() => setKeepSound("yes")}>是</button>
            <button type="button" className={choice(keepSound === "no")} onClick={() => setKeepSound("no")}>否</button>
          </div>
          <button type="button" className="self-start text-red-500" disabled={uploading} onClick={clear}>删除视频</button>
        </div>
      )}
      {error && <div className="text-amber-500" role="alert" data-testid="kling-video-error">{error}</div>}
      {status && <div className={muted} data-testid="kling-video-status">{status}</div>}
      <div className="flex justify-end gap-2">
        <button type="button" disabled={uploading} onClick={onClose}>取消</button>
        <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" disabled={!file || uploading || !segmentFits(start, end, maxDuration)} onClick={() => void confirm()}>
          {uploading ? "上传中..." : "确认上传"}
        </button>
      </div>
    </DialogFrame>
  );
}
