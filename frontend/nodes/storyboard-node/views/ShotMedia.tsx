// A shot row's media area: frames, the video, the running mark, or up to three reference images.
import { useRef, type ChangeEvent, type DragEvent, type MouseEvent as ReactMouseEvent } from "react";
import { Loader2, Plus, X } from "lucide-react";
import { blobToDataUrl } from "../../../media/blobs";
import { getVideoDisplayUrl } from "../../../media/mediaHosts";
import { readHistoryImage } from "../dialogs/storyboardActions";
import type { StoryboardShot } from "../shots";
import { useRowServices } from "./rowContext";
import { imagesPatch, shotImages, shotMedia, shotPromptText, withAddedImages } from "./shotRules";

export const IMAGE_ACCEPT = "image/*,.jpg,.jpeg,.png,.gif,.webp,.bmp,.svg";

const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** Reads image files as data URLs; a file that fails is logged and left out. */
export async function readImageFiles(files: Iterable<File>): Promise<string[]> {
  const images = [...files].filter((f) => f.type.startsWith("image/"));
  const read = await Promise.all(
    images.map((f) =>
      blobToDataUrl(f).catch((e: unknown) => {
        console.error("[StoryboardNode] 读取图片失败:", e);
        return null;
      }),
    ),
  );
  return read.filter((u): u is string => u !== null);
}

interface Props {
  shot: StoryboardShot;
  index: number;
  isDark: boolean;
}

export function ShotMedia({ shot, index, isDark }: Props) {
  const services = useRowServices();
  const chooser = useRef<HTMLInputElement>(null);
  const n = index + 1;
  const images = shotImages(shot);
  const mode = shotMedia(shot);
  const update = (patch: Partial<StoryboardShot>) => services.current.updateShot(shot.id, patch);
  const addImages = async (files: Iterable<File>) => {
    const urls = await readImageFiles(files);
    if (urls.length > 0) update(withAddedImages(shot, urls));
  };
  const onChosen = (e: ChangeEvent<HTMLInputElement>) => {
    const files = [...(e.target.files ?? [])];
    e.target.value = "";
    void addImages(files);
  };
  const onDrop = (e: DragEvent) => {
    const history = readHistoryImage(e.dataTransfer.getData("application/json"));
    if (history) {
      e.preventDefault();
      e.stopPropagation();
      update(withAddedImages(shot, [history.url]));
      return;
    }
    if (e.dataTransfer.files.length > 0) {
      e.preventDefault();
      e.stopPropagation();
      void addImages([...e.dataTransfer.files]);
    }
  };
  const tile = `relative h-24 w-24 shrink-0 overflow-hidden rounded border ${isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-200 bg-zinc-100"}`;
  const clear = "absolute right-0.5 top-0.5 rounded bg-black/60 p-0.5 text-white";

  if (mode === "frames") {
    return (
      <div className="flex gap-2" onMouseDown={stop} data-shot-media={shot.id}>
        <FrameZone label="首帧" field="startFrame" shot={shot} isDark={isDark} />
        <FrameZone label="尾帧" field="endFrame" shot={shot} isDark={isDark} />
      </div>
    );
  }
  return (
    <div className="flex flex-wrap items-start gap-2" onMouseDown={stop} onDragOver={(e) => e.preventDefault()} onDrop={onDrop} data-shot-media={shot.id}>
      {mode === "video" && (
        <div className="relative">
          <video
            className="h-24 max-w-[11rem] rounded bg-black"
            src={getVideoDisplayUrl(shot.video_url)}
            controls
            preload="metadata"
            disablePictureInPicture
            controlsList="nofullscreen"
            onPlay={(e) => (e.currentTarget.dataset.userControlled = "true")}
            onPause={(e) => (e.currentTarget.dataset.userControlled = "true")}
            onDoubleClick={() => services.current.showInLightbox({ url: shot.video_url!, type: "video", prompt: shotPromptText(shot, n) })}
          />
          <button type="button" className={clear} title="清除视频" aria-label="清除视频" onClick={() => update({ video_url: "", status: "draft" })}>
            <X size={12} />
          </button>
        </div>
      )}
      {mode === "generating" && (
        <div className={`${tile} flex flex-col items-center justify-center gap-1 text-[10px]`}>
          <Loader2 size={18} className="animate-spin" />
          视频生成中...
        </div>
      )}
      {mode === "images" &&
        images.map((url, k) => (
          <div key={`${k}-${url.slice(0, 32)}`} className={tile} onDoubleClick={() => services.current.showInLightbox({ url, type: "image", prompt: shot.prompt || shot.description || `镜头 ${n} - 图${k + 1}` })}>
            <img src={getVideoDisplayUrl(url)} alt={`图${k + 1}`} className="h-full w-full object-cover" draggable={false} />
            <span className="absolute bottom-0.5 left-0.5 rounded bg-black/60 px-1 text-[10px] text-white">图{k + 1}</span>
            <button type="button" className={clear} title="删除图片" aria-label="删除图片" onClick={() => update(imagesPatch(images.filter((_, j) => j !== k)))}>
              <X size={12} />
            </button>
          </div>
        ))}
      {mode === "empty" && (
        <div className={`${tile} flex flex-col items-center justify-center text-center text-[10px] opacity-70`}>
          <span>点击粘贴/拖入</span>
          <span>支持1-3张图片</span>
        </div>
      )}
      <input ref={chooser} type="file" accept={IMAGE_ACCEPT} multiple hidden onChange={onChosen} data-testid="shot-image-chooser" />
      {mode === "empty" && (
        <button type="button" className="rounded border px-2 py-1 text-[11px]" onClick={() => chooser.current?.click()}>
          选择图片
        </button>
      )}
      {mode === "images" && images.length < 3 && (
        <button type="button" className={`${tile} flex items-center justify-center`} title="添加更多图片" onClick={() => chooser.current?.click()}>
          <Plus size={16} />
        </button>
      )}
    </div>
  );
}

function FrameZone({ label, field, shot, isDark }: { label: "首帧" | "尾帧"; field: "startFrame" | "endFrame"; shot: StoryboardShot; isDark: boolean }) {
  const services = useRowServices();
  const chooser = useRef<HTMLInputElement>(null);
  const url = shot[field];
  const set = (value: string) => services.current.updateShot(shot.id, { [field]: value });
  const fromFiles = async (files: Iterable<File>) => {
    const [first] = await readImageFiles(files);
    if (first) set(first);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const history = readHistoryImage(e.dataTransfer.getData("application/json"));
    if (history) set(history.url);
    else void fromFiles([...e.dataTransfer.files]);
  };
  return (
    <div
      className={`relative flex h-24 w-24 flex-col items-center justify-center overflow-hidden rounded border border-dashed text-[10px] ${isDark ? "border-zinc-600" : "border-zinc-300"}`}
      onDragOver={(e) => e.preventDefault()}
      onDrop={onDrop}
      data-frame-zone={field}
    >
      {url ? (
        <>
          <img src={url} alt={label} className="h-full w-full object-cover" />
          <button type="button" className="absolute right-0.5 top-0.5 rounded bg-black/60 p-0.5 text-white" title={`清除${label}`} aria-label={`清除${label}`} onClick={() => set("")}>
            <X size={12} />
          </button>
        </>
      ) : (
        <>
          <span className="opacity-60">{label}</span>
          <button type="button" className="mt-1 rounded border px-1" onClick={() => chooser.current?.click()}>
            选择{label}
          </button>
          <input
            ref={chooser}
            type="file"
            accept={IMAGE_ACCEPT}
            hidden
            aria-label={`选择${label}`}
            onChange={(e) => {
              const files = [...(e.target.files ?? [])];
              e.target.value = "";
              void fromFiles(files);
            }}
          />
        </>
      )}
    </div>
  );
}
