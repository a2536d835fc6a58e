// The local-save node's pure rules: the receiver's address, file names and extensions per item
// kind, the shared folder history and the automatic-save rule.
import { isLoopbackHost } from "../../common/loopback";
import { LOCAL_RECEIVER_URL } from "../../generation/endpoints";

/** Named in the messages that tell the user how to start the receiver by hand. */
export const RECEIVER_SCRIPT = "Corvalendix-local-server.py";
export const RECEIVER_PORT = 9528;
export const FOLDER_HISTORY_KEY = "corvalendix_saved_folder_history";
export const FOLDER_HISTORY_LIMIT = 10;
export const FOLDER_CHIP_COUNT = 5;
export const AUTO_SAVE_DELAY_MS = 1000;
export const NOT_LOOPBACK = "本地接收器地址必须是本机地址";

/** The receiver's base URL: the node's own, else the default, without trailing "/". */
export function receiverBase(serverUrl: unknown): string {
  const text = typeof serverUrl === "string" ? serverUrl.trim() : "";
  return (text || LOCAL_RECEIVER_URL).replace(/\/+$/, "");
}

/**
 * Whether the address is this machine's: a project file can carry any `serverUrl`, and every
 * connected medium is posted to it, so nothing else is ever talked to.
 */
export function isLoopbackReceiver(base: string): boolean {
  try {
    const url = new URL(base);
    return (url.protocol === "http:" || url.protocol === "https:") && isLoopbackHost(url.hostname);
  } catch {
    return false;
  }
}

export function receiverFileName(ms: number, index: number, ext: string): string {
  return `Corvalendix_${ms}_${index}${ext}`;
}

const AUDIO_URL_EXTENSIONS = [".mp3", ".wav", ".m4a", ".aac", ".ogg", ".flac"];
const AUDIO_SUBTYPES: Record<string, string> = { mpeg: ".mp3", wav: ".wav", mp4: ".m4a", aac: ".aac", ogg: ".ogg", flac: ".flac" };
const AUDIO_TYPES: Record<string, string> = {
  "audio/mpeg": ".mp3", "audio/wav": ".wav", "audio/x-wav": ".wav", "audio/mp4": ".m4a", "audio/aac": ".aac", "audio/ogg": ".ogg", "audio/flac": ".flac",
};

/** An audio item's extension from its URL, refined by a data URL's subtype or a fetched blob's type. */
export function audioExtension(url: string, blobType?: string): string {
  const lower = url.toLowerCase();
  let ext = AUDIO_URL_EXTENSIONS.find((e) => lower.includes(e)) ?? ".mp3";
  const subtype = /data:audio\/([^;,]+)/.exec(lower)?.[1];
  if (subtype && AUDIO_SUBTYPES[subtype]) ext = AUDIO_SUBTYPES[subtype];
  if (blobType?.startsWith("audio/") && AUDIO_TYPES[blobType]) ext = AUDIO_TYPES[blobType];
  return ext;
}

/** An image item's extension: a data URL by its head, anything else by the blob's type, then its URL. */
export function imageExtension(url: string, blobType = ""): string {
  if (url.startsWith("data:")) {
    if (url.includes("data:image/jpeg") || url.includes("data:image/jpg")) return ".jpg";
    if (url.includes("data:image/webp")) return ".webp";
    return ".png";
  }
  const lower = url.toLowerCase();
  if (blobType === "image/jpeg" || lower.includes(".jpg") || lower.includes(".jpeg")) return ".jpg";
  if (blobType === "image/png" || lower.includes(".png")) return ".png";
  if (blobType === "image/webp" || lower.includes(".webp")) return ".webp";
  return ".png";
}

/** Whether a pending item gets a video thumbnail. */
export function looksLikeVideo(url: string): boolean {
  if (url.startsWith("data:")) return url.startsWith("data:video/");
  const lower = url.toLowerCase();
  return [".mp4", ".webm", ".mov", "/v1/videos/"].some((s) => lower.includes(s));
}

// ---- saved-folder history, shared by every local-save node ----

export function parseFolderHistory(text: string | null): string[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

export function withFolderFirst(history: readonly string[], folder: string): string[] {
  if (!folder.trim()) return [...history];
  return [folder, ...history.filter((f) => f !== folder)].slice(0, FOLDER_HISTORY_LIMIT);
}

export function withoutFolder(history: readonly string[], folder: string): string[] {
  return history.filter((f) => f !== folder);
}

/** A chip's label: at most 12 characters, then "...". */
export function folderChipLabel(folder: string): string {
  const chars = Array.from(folder);
  return chars.length > 12 ? `${chars.slice(0, 12).join("")}...` : folder;
}

const historyListeners = new Set<() => void>();

export function readFolderHistory(): string[] {
  try {
    return parseFolderHistory(localStorage.getItem(FOLDER_HISTORY_KEY));
  } catch {
    return [];
  }
}

function writeFolderHistory(next: string[], failure: string): void {
  try {
    localStorage.setItem(FOLDER_HISTORY_KEY, JSON.stringify(next));
  } catch (e) {
    console.error(failure, e);
    return;
  }
  for (const listener of historyListeners) listener();
}

export function rememberFolder(folder: string): void {
  if (folder.trim()) writeFolderHistory(withFolderFirst(readFolderHistory(), folder), "保存文件夹历史失败:");
}

export function forgetFolder(folder: string): void {
  writeFolderHistory(withoutFolder(readFolderHistory(), folder), "删除文件夹历史失败:");
}

/** Other nodes' chips follow a change made by one node. */
export function subscribeFolderHistory(listener: () => void): () => void {
  historyListeners.add(listener);
  return () => historyListeners.delete(listener);
}

// ---- the automatic save ----

export interface AutoSaveState {
  urls: readonly string[];
  autoSave: boolean;
  connected: boolean;
  multiImage: boolean;
  lastSavedUrls: readonly string[];
}

export interface AutoSaveRule {
  /** Re-evaluates the rule; any pending save is cancelled first. */
  evaluate(state: AutoSaveState): void;
  dispose(): void;
}

/**
 * The rule as the node runs it. The list of a trigger is remembered only when its save starts,
 * and a switch-on stays owed until a save starts, so a save cancelled by a quick second change
 * is armed again by the next evaluation instead of being lost.
 */
export function createAutoSaveRule(autoSaveAtMount: boolean, start: () => void, delayMs = AUTO_SAVE_DELAY_MS): AutoSaveRule {
  let previous = autoSaveAtMount;
  let switchOwed = false;
  let lastTrigger: string | null = null;
  let pending: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (pending !== null) clearTimeout(pending);
    pending = null;
  };
  return {
    evaluate(s) {
      cancel();
      if (s.autoSave && !previous) switchOwed = true;
      if (!s.autoSave) switchOwed = false;
      previous = s.autoSave;
      if (!s.autoSave || !s.connected || s.urls.length === 0 || s.multiImage) return;
      const key = JSON.stringify(s.urls);
      if (!switchOwed && (key === lastTrigger || key === JSON.stringify(s.lastSavedUrls))) return;
      console.log("[自动保存] 触发保存，文件数:", s.urls.length);
      pending = setTimeout(() => {
        pending = null;
        lastTrigger = key;
        switchOwed = false;
        start();
      }, delayMs);
    },
    dispose: cancel,
  };
}
