import { Pause, Play } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { useLatest } from "../common/useLatest";
import {
  decorativeBars,
  formatClock,
  formatLength,
  initialSegment,
  moveHandle,
  nearerHandle,
  segmentAccepted,
  type Segment,
  type SegmentHandle,
} from "./audioSegment";

export interface AudioSegmentPickerProps {
  audioFile: Blob | null;
  isOpen: boolean;
  onClose: () => void;
  onConfirm: (start: number, end: number) => void;
  isDark?: boolean;
  minDuration?: number;
  maxDuration?: number;
}

const POLL_MS = 50;
const UNREADABLE = "无法读取音频文件";

// The picker sits inside canvas nodes: no mouse event may reach the canvas underneath.
const stop = (event: ReactMouseEvent) => event.stopPropagation();

function pause(ref: RefObject<HTMLAudioElement | null>): void {
  ref.current?.pause();
}

export function AudioSegmentPicker({ audioFile, isOpen, onClose, onConfirm, isDark = false, minDuration = 3, maxDuration = 15 }: AudioSegmentPickerProps) {
  const audioRef = useRef<HTMLAudioElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [total, setTotal] = useState(0);
  const [segment, setSegment] = useState<Segment>({ start: 0, end: 0 });
  const [playing, setPlaying] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [dragging, setDragging] = useState<SegmentHandle | null>(null);
  const [loadError, setLoadError] = useState(false);

  // New heights for each opening and each file; steady while the dialog stays open.
  const bars = useMemo(() => (isOpen && audioFile ? decorativeBars() : []), [isOpen, audioFile]);

  useEffect(() => {
    setTotal(0);
    setSegment({ start: 0, end: 0 });
    setCurrentTime(0);
    setPlaying(false);
    setLoadError(false);
    if (!isOpen || !audioFile) {
      setUrl(null);
      return;
    }
    let objectUrl: string;
    try {
      objectUrl = URL.createObjectURL(audioFile);
    } catch (error) {
      console.error("[AudioSegmentPicker]", UNREADABLE, error);
      setUrl(null);
      setLoadError(true);
      return;
    }
    setUrl(objectUrl);
    return () => {
      // The element stays mounted when only the file changes: stop it before its URL dies.
      pause(audioRef);
      URL.revokeObjectURL(objectUrl);
    };
  }, [isOpen, audioFile]);

  const onLoadedMetadata = () => {
    const duration = audioRef.current?.duration ?? NaN;
    if (!Number.isFinite(duration) || duration <= 0) {
      console.error("[AudioSegmentPicker]", UNREADABLE, duration);
      setLoadError(true);
      return;
    }
    setTotal(duration);
    setSegment(initialSegment(duration, maxDuration));
  };

  const onAudioError = () => {
    console.error("[AudioSegmentPicker]", UNREADABLE, audioRef.current?.error ?? null);
    setLoadError(true);
    setPlaying(false);
  };

  useEffect(() => {
    if (!playing) return;
    const timer = window.setInterval(() => {
      const audio = audioRef.current;
      if (!audio) return;
      if (audio.currentTime >= segment.end) {
        audio.pause();
        audio.currentTime = segment.start;
        setPlaying(false);
      }
      setCurrentTime(audio.currentTime);
    }, POLL_MS);
    return () => window.clearInterval(timer);
  }, [playing, segment]);

  const togglePlay = () => {
    const audio = audioRef.current;
    if (!audio || total <= 0) return;
    if (playing) {
      audio.pause();
      setPlaying(false);
      return;
    }
    if (audio.currentTime < segment.start || audio.currentTime >= segment.end) audio.currentTime = segment.start;
    setCurrentTime(audio.currentTime);
    setPlaying(true);
    Promise.resolve(audio.play()).catch((error: unknown) => {
      console.error("[AudioSegmentPicker] 播放失败", error);
      setPlaying(false);
    });
  };

  const timeAt = useCallback(
    (clientX: number) => {
      const rect = barRef.current?.getBoundingClientRect();
      if (!rect || rect.width <= 0) return 0;
      return (Math.min(Math.max(clientX - rect.left, 0), rect.width) / rect.width) * total;
    },
    [total],
  );

  const segmentRef = useLatest(segment);
  const move = useCallback(
    (handle: SegmentHandle, time: number) => {
      const next = moveHandle(segmentRef.current, handle, time, minDuration, total);
      segmentRef.current = next;
      setSegment(next);
      const audio = audioRef.current;
      if (handle === "start" && audio?.paused) {
        audio.currentTime = next.start;
        setCurrentTime(next.start);
      }
    },
    [minDuration, total, segmentRef],
  );

  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: MouseEvent) => move(dragging, timeAt(event.clientX));
    const onUp = () => setDragging(null);
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [dragging, move, timeAt]);

  if (!isOpen) return null;

  const length = segment.end - segment.start;
  const ready = total > 0 && !loadError;
  const accepted = ready && segmentAccepted(segment, minDuration, maxDuration);
  const percent = (t: number) => (total > 0 ? (t / total) * 100 : 0);

  const onBarClick = (event: ReactMouseEvent) => {
    event.stopPropagation();
    if (!ready || dragging) return;
    const time = timeAt(event.clientX);
    move(nearerHandle(time, segment), time);
  };

  const startDrag = (handle: SegmentHandle) => (event: ReactMouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    if (ready) setDragging(handle);
  };

  const confirm = () => {
    if (!accepted) {
      window.alert(`选择的音频片段时长必须在 ${minDuration}-${maxDuration}秒之间`);
      return;
    }
    onConfirm(segment.start, segment.end);
    onClose();
  };

  const panel = isDark ? "bg-neutral-900 text-neutral-100 border-neutral-700" : "bg-white text-neutral-900 border-neutral-200";
  const muted = isDark ? "text-neutral-400" : "text-neutral-500";
  const idle = isDark ? "bg-neutral-600" : "bg-neutral-300";

  return (
    <div onMouseDown={stop} onClick={stop} onDoubleClick={stop}>
      <div className="fixed inset-0 z-40 bg-black/30" data-testid="audio-segment-backdrop" onClick={onClose} />
      <div
        role="dialog"
        aria-label="选择片段"
        className={`absolute top-0 z-50 flex flex-col gap-3 rounded-xl border p-4 shadow-xl ${panel}`}
        style={{ left: "calc(100% + 16px)", width: 420 }}
      >
        <div className="text-sm font-semibold">选择片段</div>
        <div className={`text-xs ${muted}`}>{`请选取 ${minDuration}s - ${maxDuration}s 内的音频内容。`}</div>
        {url && <audio ref={audioRef} src={url} preload="metadata" onLoadedMetadata={onLoadedMetadata} onError={onAudioError} onEnded={() => setPlaying(false)} />}
        {loadError ? (
          <div className="text-xs text-red-500" role="alert">
            {UNREADABLE}
          </div>
        ) : (
          <>
            <div className="flex items-center gap-2 text-xs tabular-nums">
              <button type="button" aria-label={playing ? "暂停" : "播放"} disabled={!ready} onClick={togglePlay} className="rounded-full p-1.5 hover:bg-neutral-500/20 disabled:opacity-40">
                {playing ? <Pause size={14} /> : <Play size={14} />}
              </button>
              <span data-testid="audio-segment-clock">{`${formatClock(currentTime)} / ${formatClock(total)}`}</span>
              <span className="ml-auto" data-testid="audio-segment-length">
                {`已选: ${formatLength(length)}s`}
                <span className={accepted ? "text-green-500" : "text-red-500"}>{accepted ? "✓" : "✗"}</span>
              </span>
            </div>
            <div ref={barRef} data-testid="audio-segment-bar" className="relative h-16 cursor-pointer select-none" onClick={onBarClick}>
              <div className="absolute inset-y-0 bg-sky-500/20" style={{ left: `${percent(segment.start)}%`, width: `${percent(length)}%` }} />
              <div className="absolute inset-0 flex items-center gap-px">
                {bars.map((height, index) => {
                  const at = ((index + 0.5) / bars.length) * total;
                  const inside = at >= segment.start && at <= segment.end;
                  return <div key={index} className={`flex-1 rounded-sm ${inside ? "bg-sky-500" : idle}`} style={{ height: `${height}%` }} />;
                })}
              </div>
              <div className="absolute inset-y-0 w-px bg-orange-500" style={{ left: `${percent(currentTime)}%` }} />
              {(["start", "end"] as const).map((handle) => (
                <div
                  key={handle}
                  data-testid={`audio-segment-${handle}`}
                  className="absolute inset-y-0 -ml-1 w-2 cursor-ew-resize rounded bg-sky-600"
                  style={{ left: `${percent(segment[handle])}%` }}
                  onMouseDown={startDrag(handle)}
                  onClick={stop}
                >
                  <span className="absolute -top-4 -translate-x-1/2 text-[10px] tabular-nums">{formatLength(segment[handle])}</span>
                </div>
              ))}
            </div>
            <div className={`text-xs tabular-nums ${muted}`} data-testid="audio-segment-summary">
              {`开始: ${formatLength(segment.start)} | 结束: ${formatLength(segment.end)} | 时长: ${formatLength(length)}s`}
            </div>
          </>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onClose} className="rounded-md px-3 py-1.5 text-xs hover:bg-neutral-500/20">
            取消
          </button>
          <button type="button" disabled={!accepted} onClick={confirm} className="rounded-md bg-sky-600 px-3 py-1.5 text-xs text-white disabled:opacity-40">
            确认
          </button>
        </div>
      </div>
    </div>
  );
}
