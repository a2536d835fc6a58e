// What each way of loading media into a picture node writes: names, kinds, the settings a new
// picture must not inherit, and the options of the large-picture step.
import { withoutStaleMedia } from "../../canvas/newMedia";
import type { NodeRecord, NodeSettings } from "../../common/records";
import { extractNodeNameFromFileName } from "../../media/fileDrop";
import type { LargeDataOptions } from "../../media/largeData";
import { fileKindOf, IMAGE_EXTENSIONS, type MediaKind } from "./mediaKind";

const MiB = 1024 * 1024;

export const LAST_DIR_KEY = "input_image_last_dir";
export const DIALOG_TITLE = "选择图片";
export const DIALOG_FILTERS = [{ name: "图片", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp"] }];
export const THUMBNAIL_DELAY_MS = 500;

const AUDIO_ACCEPT = "audio/*,.mp3,.wav,.ogg,.m4a,.aac,.flac";
const VIDEO_ACCEPT = "video/*,.mp4,.webm,.mov,.avi,.mkv,.flv,.ogg";
const ANY_ACCEPT = "image/*,.jpg,.jpeg,.png,.gif,.webp,.bmp,.svg,video/*,.mp4,.webm,.mov,.avi,.mkv,.flv,.ogg,audio/*,.mp3,.wav,.ogg,.m4a,.aac,.flac";

/** The picker's accept list for the node's declared kind. */
export function acceptListFor(mediaType: unknown): string {
  if (mediaType === "audio") return AUDIO_ACCEPT;
  if (mediaType === "video") return VIDEO_ACCEPT;
  return ANY_ACCEPT;
}

export interface LoadWrite {
  content: string;
  mediaType: MediaKind | string;
  /** Unchanged when absent. */
  nodeName?: string;
  settings?: NodeSettings;
  fields?: Partial<Pick<NodeRecord, "videoFileName">> & { _localFilePath?: string };
}

/** The node after a load: new content and fields, the cleared settings gone, `_contentAssetId` gone. */
export function applyLoad(node: NodeRecord, load: LoadWrite): NodeRecord {
  const kept = withoutStaleMedia(node);
  const next: NodeRecord = {
    ...kept,
    ...load.fields,
    content: load.content,
    settings: { ...kept.settings, mediaType: load.mediaType, ...load.settings },
  };
  if (load.nodeName !== undefined) next.nodeName = load.nodeName;
  return next;
}

/** The node after fit-on-load: the new box and natural size on its current settings, `hasCustomSize` gone. */
export function applyFit(node: NodeRecord, box: { width: number; height: number }, sizeText: string): NodeRecord {
  const settings: NodeSettings = { ...node.settings, imageSize: sizeText };
  delete settings.hasCustomSize;
  return { ...node, width: box.width, height: box.height, settings };
}

export const nameOfFile = (fileName: string): string => extractNodeNameFromFileName(fileName);

/** A picker file is video or audio by its MIME type only; anything else is a picture. */
export function pickerKindOf(mime: string): MediaKind {
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  return "image";
}

const IMAGE_NAME = new RegExp(`\\.(${IMAGE_EXTENSIONS.join("|")})$`, "i");

/** A dropped file handled as a picture: an image MIME type or a picture ending. */
export const isImageFile = (file: { name: string; type: string }): boolean => file.type.startsWith("image/") || IMAGE_NAME.test(file.name);

const PASTED_PATH = /\.(mp3|wav|ogg|m4a|aac|flac|mp4|webm|mov|avi|mkv|jpg|jpeg|png|gif|webp)$/i;

/** Pasted text taken as a local media path. */
export const isPastedMediaPath = (text: string): boolean => PASTED_PATH.test(text.trim());

/** A pasted path without its "file://" head, for the shell's file reader. */
export const localPathOf = (text: string): string => {
  const path = text.trim();
  return path.startsWith("file://") ? decodeURI(path.slice("file://".length)) : path;
};

/** The kind of a path by its ending alone. */
export const kindOfPath = (path: string): MediaKind => fileKindOf(path, "");

/** The text after the last "/" or "\". */
export function lastSegment(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** The path without its last segment and that separator; the path itself without a separator. */
export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(0, cut);
}

/** A history item's name: its prompt's first line cut to 20 characters, else the node's name, else "图片". */
export function historyItemName(prompt: unknown, nodeName: string): string {
  const first = typeof prompt === "string" ? (prompt.split("\n")[0] ?? "") : "";
  return Array.from(first).slice(0, 20).join("") || nodeName || "图片";
}

/** Whether a dropped picture is shrunk first: over 2 MiB, or when the page's memory is tight. */
export const needsShrinking = (bytes: number, shouldUseKelv: boolean): boolean => bytes > 2 * MiB || shouldUseKelv;

/** Options of the shrinking step: a smaller longest side for files over 10 MiB. */
export function shrinkOptions(bytes: number): LargeDataOptions {
  return { maxDimension: bytes > 10 * MiB ? 1920 : 2560, maxSize: 2 * MiB, quality: 0.85 };
}
