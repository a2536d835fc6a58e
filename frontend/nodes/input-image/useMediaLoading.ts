// How media gets into a picture node: the file picker, a drop (history item or file), a paste
// while the node is selected, and "更换图片" (the shell's open dialog). Each path reads the media
// fully before it writes, so a failure leaves the node as it was, and writes once.
import { createElement, useCallback, useEffect, useMemo, useRef, type ChangeEvent, type DragEvent, type ReactElement } from "react";
import type { NodeRecord } from "../../common/records";
import { useLatest } from "../../common/useLatest";
import { useEditorStore } from "../../editor/context";
import { blobToDataUrl } from "../../media/blobs";
import { getMemoryStatus, processLargeData } from "../../media/largeData";
import { thumbnailStore } from "../../media/thumbnailStore";
import { invoke, isDesktop, openDialog } from "../../shell";
import { measureImage, nextFrame } from "./loadingMeasure";
import {
  acceptListFor,
  applyFit,
  applyLoad,
  DIALOG_FILTERS,
  DIALOG_TITLE,
  historyItemName,
  isImageFile,
  isPastedMediaPath,
  kindOfPath,
  LAST_DIR_KEY,
  lastSegment,
  localPathOf,
  nameOfFile,
  needsShrinking,
  parentFolder,
  pickerKindOf,
  shrinkOptions,
  THUMBNAIL_DELAY_MS,
  type LoadWrite,
} from "./loadingRules";
import { fileKindOf } from "./mediaKind";
import { fitOnLoadBox, imageSizeText } from "./nodeBox";

export interface MediaLoadingOptions {
  selected: boolean;
  markMeasured(content: string): void;
}

export interface MediaLoading {
  fileInput: ReactElement;
  openPicker(): void;
  changeImage(): Promise<void>;
  onDrop(e: DragEvent): void;
  onDragOver(e: DragEvent): void;
}

interface DroppedHistoryItem {
  url?: unknown;
  type?: unknown;
  prompt?: unknown;
  _assetId?: unknown;
}

/** The history item of a drop's JSON payload, null when it is some other payload; throws on bad JSON. */
function historyItemOf(json: string): DroppedHistoryItem | null {
  const parsed: unknown = JSON.parse(json);
  if (typeof parsed !== "object" || parsed === null) return null;
  const { type, item } = parsed as { type?: unknown; item?: unknown };
  return type === "history-item" && typeof item === "object" && item !== null ? (item as DroppedHistoryItem) : null;
}

/** A copy of a history item's blob, so the node keeps it when the history lets its own go. */
async function copyBlobUrl(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return URL.createObjectURL(await response.blob());
}

async function readPastedPath(text: string): Promise<string> {
  // The page cannot fetch file:// in the shell; the backend reads the file for it.
  if (isDesktop()) {
    const answer = await invoke<unknown>("read_file_as_base64", { filePath: localPathOf(text) });
    if (typeof answer !== "string" || !answer) throw new Error("文件内容为空");
    return answer;
  }
  const path = text.trim();
  const response = await fetch(path.startsWith("file://") ? path : `file://${path}`);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return blobToDataUrl(await response.blob());
}

function isEditable(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target.tagName === "INPUT" || target.tagName === "TEXTAREA");
}

export function useMediaLoading(node: NodeRecord, options: MediaLoadingOptions): MediaLoading {
  const store = useEditorStore();
  const inputRef = useRef<HTMLInputElement>(null);
  const latest = useLatest({ node, options });
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const id = node.id;

  const loaders = useMemo(() => {
    const current = (): NodeRecord => store.getState().nodes.find((n) => n.id === id) ?? latest.current.node;
    const change = (edit: (n: NodeRecord) => NodeRecord) => store.getState().setNodes((nodes) => nodes.map((n) => (n.id === id ? edit(n) : n)));

    /** Writes the load; a path that sizes the box itself marks the content first, so auto-fit leaves it alone. */
    const write = (load: LoadWrite, fits: boolean) => {
      if (fits) latest.current.options.markMeasured(load.content);
      change((n) => applyLoad(n, load));
    };

    const fitOnLoad = async (content: string, failure: string) => {
      try {
        const { width, height } = await measureImage(content);
        // A later load owns the box; this measurement is stale then.
        change((n) => (n.content === content ? applyFit(n, fitOnLoadBox(width, height), imageSizeText(width, height)) : n));
      } catch (e) {
        console.warn(failure, e);
      }
    };

    const fitNextFrame = async (content: string, failure: string) => {
      await nextFrame();
      await fitOnLoad(content, failure);
    };

    const picked = async (file: File) => {
      const content = await blobToDataUrl(file);
      const kind = pickerKindOf(file.type);
      write({ content, mediaType: kind, nodeName: nameOfFile(file.name), fields: kind === "video" ? { videoFileName: file.name } : {} }, kind === "image");
      if (kind === "image") await fitOnLoad(content, "[InputImageNode] 无法加载图片以获取尺寸");
    };

    const dropHistoryItem = async (item: DroppedHistoryItem) => {
      if (typeof item.url !== "string" || !item.url) {
        console.warn("[InputImageNode] 历史记录没有可用的地址");
        return;
      }
      let url = item.url;
      if (url.startsWith("blob:")) {
        try {
          url = await copyBlobUrl(url);
        } catch (e) {
          console.warn("Failed to create blob copy, using original URL:", e);
        }
      }
      const mediaType = typeof item.type === "string" && item.type ? item.type : "image";
      const fits = mediaType === "image" && (url.startsWith("data:image") || url.startsWith("blob:"));
      // The item's own asset id belongs to this media; an older picture's never does.
      const assetId = typeof item._assetId === "string" && item._assetId ? { _assetId: item._assetId } : {};
      write({ content: url, mediaType, nodeName: historyItemName(item.prompt, current().nodeName), settings: { _blobUrl: url, ...assetId } }, fits);
      if (fits) await fitNextFrame(url, "[InputImageNode] 无法加载图片以获取尺寸");
    };

    const dropOtherFile = async (file: File) => {
      const content = await blobToDataUrl(file);
      const kind = fileKindOf(file.name, file.type);
      write({ content, mediaType: kind, nodeName: nameOfFile(file.name) }, kind === "image");
      if (kind === "image") await fitNextFrame(content, "[InputImageNode] Drop(FileReader): image load failed");
    };

    const shrunk = async (file: File): Promise<string | null> => {
      const { shouldUseKelv } = await getMemoryStatus();
      if (!needsShrinking(file.size, shouldUseKelv)) return null;
      const shrink = shrinkOptions(file.size);
      try {
        const base64 = await processLargeData("process_image", file, shrink);
        if (!base64) throw new Error("压缩结果为空");
        console.debug("[InputImageNode] 大图已压缩，最大边:", shrink.maxDimension);
        return `data:image/jpeg;base64,${base64}`;
      } catch (e) {
        console.warn("[InputImageNode] Kelv image processing failed, fallback to FileReader:", e);
        return null;
      }
    };

    const dropImageFile = async (file: File) => {
      let content: string;
      try {
        content = (await shrunk(file)) ?? (await blobToDataUrl(file));
        write({ content, mediaType: "image", nodeName: nameOfFile(file.name), settings: { disableThumbnailCreationOnImport: true } }, true);
      } catch (e) {
        console.error("[InputImageNode] Failed to handle dropped image file:", e);
        await dropOtherFile(file);
        return;
      }
      await fitNextFrame(content, "[InputImageNode] Drop: image load failed for size calc");
    };

    const drop = async (json: string, file: File | undefined) => {
      if (json) {
        try {
          const item = historyItemOf(json);
          if (item) return await dropHistoryItem(item);
        } catch (e) {
          console.error("Failed to parse history item data:", e);
        }
      }
      if (!file) {
        console.warn("No file in drop event");
        return;
      }
      await (isImageFile(file) ? dropImageFile(file) : dropOtherFile(file));
    };

    const pastedFile = async (file: File) => {
      const content = await blobToDataUrl(file);
      write({ content, mediaType: fileKindOf(file.name, file.type), nodeName: nameOfFile(file.name), settings: { disableThumbnailCreationOnImport: true } }, false);
    };

    const pastedPath = async (text: string) => {
      try {
        const content = await readPastedPath(text);
        write({ content, mediaType: kindOfPath(localPathOf(text)), settings: { disableThumbnailCreationOnImport: true } }, false);
      } catch (e) {
        console.error("Failed to load file from path:", e);
      }
    };

    const changeImage = async (): Promise<boolean> => {
      if (!isDesktop()) return false;
      try {
        let defaultPath: string | undefined;
        try {
          defaultPath = localStorage.getItem(LAST_DIR_KEY) ?? undefined;
        } catch (e) {
          console.warn("[InputImageNode] 读取上次目录失败:", e);
        }
        const path: unknown = await openDialog({ multiple: false, directory: false, title: DIALOG_TITLE, defaultPath, filters: DIALOG_FILTERS });
        if (typeof path !== "string" || !path) return true;
        const folder = parentFolder(path);
        if (folder !== path) {
          try {
            localStorage.setItem(LAST_DIR_KEY, folder);
          } catch (e) {
            console.warn("[InputImageNode] 保存上次目录失败:", e);
          }
        }
        const content = await invoke<unknown>("read_file_as_base64", { filePath: path });
        if (typeof content !== "string" || !content) return true;
        const segment = lastSegment(path);
        // A picture the reader could not type (a .bmp, an upper-case ending) is left to auto-fit.
        const isImage = content.startsWith("data:image");
        write({ content, mediaType: "image", nodeName: segment ? nameOfFile(segment) : undefined, fields: { _localFilePath: path } }, isImage);
        if (!isImage) return true;
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          thumbnailStore.storeWithThumbnails(id, content).catch((e: unknown) => console.warn("[InputImageNode] 缩略图保存失败:", e));
        }, THUMBNAIL_DELAY_MS);
        timers.current.add(timer);
        await fitOnLoad(content, "[InputImageNode] 无法加载图片以获取尺寸");
      } catch (e) {
        console.error("[InputImageNode] handleChangeImage failed:", e);
      }
      return true;
    };

    return { picked, drop, pastedFile, pastedPath, changeImage };
  }, [store, id, latest]);

  const openPicker = useCallback(() => inputRef.current?.click(), []);

  const onPicked = useCallback(
    (e: ChangeEvent<HTMLInputElement>) => {
      const input = e.currentTarget;
      const file = input.files?.[0];
      if (!file) return;
      loaders
        .picked(file)
        .catch((err: unknown) => console.error("[InputImageNode] 读取所选文件失败:", err))
        // Cleared so that the same file can be chosen again.
        .finally(() => (input.value = ""));
    },
    [loaders],
  );

  const accept = acceptListFor(node.settings.mediaType);
  const fileInput = useMemo(() => createElement("input", { ref: inputRef, type: "file", accept, style: { display: "none" }, onChange: onPicked, "data-testid": "input-image-file" }), [accept, onPicked]);

  const changeImage = useCallback(async () => {
    if (!(await loaders.changeImage())) openPicker();
  }, [loaders, openPicker]);

  const onDragOver = useCallback((e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
  }, []);

  const onDrop = useCallback(
    (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const json = e.dataTransfer.getData("application/json");
      const file = e.dataTransfer.files[0];
      loaders.drop(json, file).catch((err: unknown) => console.error("[InputImageNode] 拖放处理失败:", err));
    },
    [loaders],
  );

  const selected = options.selected;
  useEffect(() => {
    if (!selected) return;
    const onPaste = (e: ClipboardEvent) => {
      // A paste into a field of the node's own tools is that field's. Pictures and videos the
      // canvas already put into the selected node (it listens first) are not loaded twice.
      if (e.defaultPrevented || isEditable(e.target) || !e.clipboardData) return;
      const fileItem = Array.from(e.clipboardData.items).find((i) => i.kind === "file");
      const file = fileItem?.getAsFile();
      if (file) {
        e.preventDefault();
        e.stopPropagation();
        loaders.pastedFile(file).catch((err: unknown) => console.error("[InputImageNode] 粘贴文件失败:", err));
        return;
      }
      const text = e.clipboardData.getData("text/plain");
      if (text && isPastedMediaPath(text)) void loaders.pastedPath(text);
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, [selected, loaders]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  return { fileInput, openPicker, changeImage, onDrop, onDragOver };
}
