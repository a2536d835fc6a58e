// The Kling image list: images uploaded one after another to the relay's files API, each kept
// with its URL; a batch that fails part-way adds none of its images.
import { useRef, useState } from "react";
import { KLING_SUBJECT_LIMIT } from "../../../../generation/modelFamilies";
import { resolveMediaBlob } from "../../../../media/mediaReferences";
import { DialogFrame, dropHandlers, errorText } from "./dialogFrame";
import { historyFile, historyItemOf, imageLimitText, uploadKlingImages } from "./klingUploads";
import type { KlingImageItem, KlingImageUploadProps } from "./types";

export default function KlingImageUpload({
  isOpen, isDark, currentImages, onClose, onConfirm, onChange, apiKey, baseUrl, maxImages = KLING_SUBJECT_LIMIT, attachMode,
}: KlingImageUploadProps) {
  // The slot mounts the dialog when it opens: the node's list is read then.
  const [images, setImages] = useState<KlingImageItem[]>(currentImages);
  const [uploading, setUploading] = useState(false);
  const [status, setStatus] = useState("");
  const [dragOver, setDragOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const held = useRef(images);
  held.current = images;

  const commit = (list: KlingImageItem[]) => {
    setImages(list);
    onChange(list);
  };

  const upload = async (files: File[], failure: string) => {
    setUploading(true);
    try {
      const added = await uploadKlingImages(baseUrl, apiKey, files, (i) => setStatus(`正在上传 ${i}/${files.length} 张图片...`));
      commit([...held.current, ...added]);
    } catch (e) {
      console.error("[KlingImageUpload] 图片上传失败:", e);
      window.alert(`${failure}: ${errorText(e, String(e))}`);
    } finally {
      setUploading(false);
      setStatus("");
    }
  };

  const addFiles = (files: File[]) => {
    if (files.length === 0 || uploading) return;
    if (held.current.length + files.length > maxImages) {
      window.alert(imageLimitText(maxImages, held.current.length));
      return;
    }
    void upload(files, "图片上传失败");
  };

  const onDrop = (data: DataTransfer) => {
    if (uploading) return;
    const item = historyItemOf(data);
    if (!item) {
      addFiles(Array.from(data.files ?? []));
      return;
    }
    if (item.type !== "image") {
      window.alert("只支持拖入图片，不支持视频或音频");
      return;
    }
    if (held.current.length >= maxImages) {
      window.alert(`最多支持上传 ${maxImages} 张图片`);
      return;
    }
    setUploading(true);
    setStatus("正在处理图片...");
    historyFile(item.url, "png", "image/png", (u) => resolveMediaBlob(u, { compressForApi: false })).then(
      (file) => upload([file], "图片处理失败"),
      (e: unknown) => {
        console.error("[KlingImageUpload] 图片处理失败:", e);
        window.alert(`图片处理失败: ${errorText(e, String(e))}`);
        setUploading(false);
        setStatus("");
      },
    );
  };

  if (!isOpen) return null;
  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  return (
    <DialogFrame attachMode={attachMode} isDark={isDark} title="上传参考图片" onClose={onClose} testId="kling-image-upload">
      <input ref={input} type="file" hidden multiple accept="image/*" data-testid="kling-image-input" onChange={(e) => {
        addFiles(Array.from(e.target.files ?? []));
        e.target.value = "";
      }} />
      <div
        className={`flex cursor-pointer flex-col items-center gap-1 rounded border border-dashed p-4 ${dragOver ? "border-blue-500" : isDark ? "border-zinc-600" : "border-zinc-300"}`}
        onClick={() => !uploading && input.current?.click()}
        {...dropHandlers(setDragOver, onDrop)}
      >
        <span>点击或拖拽上传图片</span>
        <span className={muted}>支持 JPG、PNG、WebP 等格式，最多 {maxImages} 张</span>
      </div>
      {status && <div className={muted} data-testid="kling-image-status">{status}</div>}
      {images.length > 0 && (
        <>
          <div>已上传图片 ({images.length})</div>
          <div className="grid grid-cols-3 gap-2">
            {images.map((img, i) => (
              <div key={`${img.url}-${i}`} className="relative">
                <img src={img.url} alt="" className="aspect-square w-full rounded object-cover" />
                <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{i + 1}</span>
                <button type="button" aria-label="删除" className="absolute right-1 top-1 rounded bg-black/60 px-1 text-white" onClick={() => commit(images.filter((_, j) => j !== i))}>×</button>
              </div>
            ))}
          </div>
        </>
      )}
      <div className={muted}>
        <div>图片将自动上传到服务器</div>
        <div>{"确认后会在提示词中插入 " + "<<<image_1>>>" + ", " + "<<<image_2>>>" + " 等标记"}</div>
        <div>图片、视频、主体总数不能超过 {maxImages} 个</div>
      </div>
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onClose}>取消</button>
        <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" disabled={images.length === 0} onClick={() => {
          onConfirm(images);
          onClose();
        }}>
          确认 ({images.length})
        </button>
      </div>
    </DialogFrame>
  );
}
