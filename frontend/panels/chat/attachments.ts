// Turning picked files into waiting chat attachments: the count and size limits with their
// alerts, pictures as JPEG within 1920 px and about 100–300 KiB, other files as data URLs or text.
import { canvasContext, loadImageElement, makeCanvas, releaseCanvas } from "../../media/imageCanvas";
import { afterFirstComma } from "../../media/largeData";
import type { ChatAttachment } from "./sessions";

export const MAX_CHAT_FILES = 10;
export const MAX_VIDEO_BYTES = 52_428_800;
export const MAX_INPUT_CHARS = 50_000;

/** A waiting attachment as the panel makes it: the stored fields, a preview for pictures, a text flag. */
export type PendingAttachment = ChatAttachment & { preview?: string; isText?: boolean };

const KiB = 1024;
const SIDE = 1920;
const LOW = 100 * KiB;
const HIGH = 300 * KiB;
const AIM = 200 * KiB;
const NEAR = 40 * KiB;
const MAX_STEPS = 6;
const LOAD_TIMEOUT_MS = 60_000;

export const countAlert = (waiting: number) =>
  `最多只能上传${MAX_CHAT_FILES}个文件，当前已有${waiting}个，还可以上传${Math.max(0, MAX_CHAT_FILES - waiting)}个`;
export const videoAlert = (name: string, bytes: number) =>
  `视频文件 ${name} 体积为 ${(bytes / 1024 / 1024).toFixed(1)}MB，已超过 50MB 限制，请先压缩或裁剪后再上传。`;
export const failedAlert = (name: string) => `文件 ${name} 处理失败，请重试或换一张图片。`;

const extOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
};

/** A JPEG data URL of the picture, at most 1920 px a side, its quality stepped towards about 200 KiB. */
export async function compressChatImage(file: Blob): Promise<string> {
  const url = URL.createObjectURL(file);
  try {
    const img = await loadImageElement(url, { timeoutMs: LOAD_TIMEOUT_MS, errorMessage: "图片加载失败", timeoutMessage: "图片加载失败", anonymous: false });
    let w = img.naturalWidth;
    let h = img.naturalHeight;
    if (w > SIDE || h > SIDE) {
      const r = Math.min(SIDE / w, SIDE / h);
      w = Math.round(w * r);
      h = Math.round(h * r);
    }
    const canvas = makeCanvas(w, h);
    try {
      canvasContext(canvas, "Canvas context 获取失败").drawImage(img, 0, 0, w, h);
      let quality = 0.9;
      let out = canvas.toDataURL("image/jpeg", quality);
      const size = () => Math.floor(0.75 * afterFirstComma(out).length);
      if (size() >= LOW && size() <= HIGH) return out;
      for (let step = 0; step < MAX_STEPS; step++) {
        if (size() > HIGH && quality > 0.5) quality -= 0.1;
        else if (size() < LOW && quality < 0.95) quality += 0.05;
        else break;
        out = canvas.toDataURL("image/jpeg", quality);
        if (Math.abs(size() - AIM) <= NEAR) break;
      }
      return out;
    } finally {
      releaseCanvas(canvas);
    }
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("文件读取失败")));
    reader.onerror = () => reject(new Error("文件读取失败"));
    reader.readAsDataURL(file);
  });
}

export function readAsText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(new Error("文件读取失败"));
    reader.readAsText(file);
  });
}

/** One picked media file as an attachment; images go through the chat's compression. */
export async function mediaAttachment(file: File, compress: (f: Blob) => Promise<string> = compressChatImage): Promise<PendingAttachment> {
  const type = file.type;
  const base = { name: file.name, type, fileExt: extOf(file.name), isImage: type.startsWith("image/"), isVideo: type.startsWith("video/"), isAudio: type.startsWith("audio/") };
  if (base.isImage) {
    const content = await compress(file);
    return { ...base, content, preview: content };
  }
  return { ...base, content: await readAsDataUrl(file) };
}

export async function textAttachment(file: File): Promise<PendingAttachment> {
  return { name: file.name, type: file.type, content: await readAsText(file), isImage: false, isVideo: false, isAudio: false, isText: true, fileExt: extOf(file.name) };
}

export interface PickDeps {
  waiting(): number;
  add(a: PendingAttachment): void;
  alert(message: string): void;
}

/**
 * Adds picked files one after another: refused as a whole beyond the free places; a video over
 * 50 MiB or a failing file is alerted and skipped while the others still go in.
 */
export async function addPickedFiles(files: readonly File[], kind: "media" | "text", deps: PickDeps, compress?: (f: Blob) => Promise<string>): Promise<void> {
  const waiting = deps.waiting();
  if (files.length > MAX_CHAT_FILES - waiting) {
    deps.alert(countAlert(waiting));
    return;
  }
  for (const file of files) {
    if (kind === "media" && file.type.startsWith("video/") && file.size > MAX_VIDEO_BYTES) {
      deps.alert(videoAlert(file.name, file.size));
      continue;
    }
    try {
      const a = kind === "media" ? await mediaAttachment(file, compress) : await textAttachment(file);
      if (deps.waiting() < MAX_CHAT_FILES) deps.add(a);
    } catch (e) {
      console.error("[ChatPanel] 文件处理失败:", e);
      deps.alert(failedAlert(file.name));
    }
  }
}
