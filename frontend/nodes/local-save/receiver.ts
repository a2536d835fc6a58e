// The local receiver protocol as the local-save node speaks it: the connection check, the PNG
// option, and one batch of file records posted to "/save-batch".
import type { InputItem } from "../../canvas/inputs";
import { blobToDataUrl } from "../../media/blobs";
import { assetStore } from "../../media/assetStore";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { localCacheManager } from "../../media/localCacheManager";
import { audioExtension, imageExtension, isLoopbackReceiver, NOT_LOOPBACK, receiverBase, receiverFileName, RECEIVER_SCRIPT, rememberFolder } from "./saveRules";

const JSON_HEADERS = { "Content-Type": "application/json" };

export type ServerStatus = "checking" | "connected" | "error";

/** The node's settings this protocol reads and writes. */
export interface LocalSaveSettings {
  serverUrl?: string;
  serverStatus?: ServerStatus;
  savePath?: string;
  convertPngToJpg?: boolean;
  subfolder?: string;
  autoSave?: boolean;
  lastSaved?: string;
  savedFiles?: unknown[];
  lastSavedUrls?: string[];
}

export interface CheckResult {
  patch: Partial<LocalSaveSettings>;
  /** Shown in the node: why nothing was asked. */
  message?: string;
}

async function getJson(url: string): Promise<unknown> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.json();
}

/** "/ping", then "/config"; only a loopback address is asked at all. */
export async function checkReceiverConnection(serverUrl: unknown): Promise<CheckResult> {
  const base = receiverBase(serverUrl);
  if (!isLoopbackReceiver(base)) return { patch: { serverStatus: "error" }, message: NOT_LOOPBACK };
  let ping: unknown;
  try {
    ping = await getJson(`${base}/ping`);
  } catch (e) {
    console.warn("[LocalSave] 本地接收器未响应:", e);
    return { patch: { serverStatus: "error" } };
  }
  const savePathValue = (ping as { save_path?: unknown } | null)?.save_path;
  const savePath = typeof savePathValue === "string" ? savePathValue : "";
  try {
    const config = await getJson(`${base}/config`);
    return { patch: { serverStatus: "connected", savePath, convertPngToJpg: (config as { convert_png_to_jpg?: unknown } | null)?.convert_png_to_jpg === true } };
  } catch (e) {
    console.warn("[LocalSave] 读取接收器配置失败:", e);
    return { patch: { serverStatus: "connected", savePath } };
  }
}

/** Posts the PNG option; failures are only logged, with the caller's own wording. */
export async function postReceiverConfig(base: string, convert: boolean, failure: string): Promise<void> {
  try {
    const res = await fetch(`${base}/config`, { method: "POST", headers: JSON_HEADERS, body: JSON.stringify({ convert_png_to_jpg: convert }) });
    if (!res.ok) {
      console.warn(`${failure}，状态码: `, res.status);
      return;
    }
    const answer = (await res.json().catch(() => null)) as { config?: { convert_png_to_jpg?: unknown }; convert_png_to_jpg?: unknown } | null;
    console.log("[保存] 接收器配置:", answer?.config?.convert_png_to_jpg ?? answer?.convert_png_to_jpg);
  } catch (e) {
    console.warn(`${failure}:`, e);
  }
}

/** One file of a batch; a blob content holds the text of its data URL, kept out of the page's strings. */
export interface FileRecord {
  filename: string;
  content: string | Blob;
}

// A multiple of 3, so the pieces' base64 texts join without padding between them.
const BASE64_PIECE_BYTES = 12 * 1024 * 1024;
const PLAIN_MIME = /^[\w.+-]+\/[\w.+-]+$/;

/**
 * The data URL of a blob as a blob of its text, made piece by piece: a whole video never
 * becomes one string in the page (nor twice, once more inside the JSON body).
 */
export async function dataUrlBlob(blob: Blob, pieceBytes = BASE64_PIECE_BYTES): Promise<Blob> {
  if (pieceBytes % 3 !== 0) throw new Error("pieceBytes must be a multiple of 3");
  const mime = PLAIN_MIME.test(blob.type) ? blob.type : "application/octet-stream";
  let out = new Blob([`data:${mime};base64,`]);
  for (let at = 0; at < blob.size; at += pieceBytes) {
    const piece = await blobToDataUrl(blob.slice(at, at + pieceBytes));
    out = new Blob([out, piece.slice(piece.indexOf(",") + 1)]);
  }
  return out;
}

/** The "/save-batch" body: the JSON text {files, subfolder}, with blob contents spliced in as they are. */
export function batchBody(files: readonly FileRecord[], subfolder: string): Blob {
  const parts: BlobPart[] = ['{"files":['];
  files.forEach((f, i) => {
    if (i > 0) parts.push(",");
    if (typeof f.content === "string") parts.push(JSON.stringify({ filename: f.filename, content: f.content }));
    // A data URL made here holds only JSON-safe characters.
    else parts.push(`{"filename":${JSON.stringify(f.filename)},"content":"`, f.content, '"}');
  });
  parts.push(`],"subfolder":${JSON.stringify(subfolder)}}`);
  return new Blob(parts, { type: "application/json" });
}

/** The item's own blob: the cache folder's copy, else the asset store's; a failure counts as none. */
async function blobSource(assetId: string | undefined): Promise<Blob | null> {
  if (!assetId) return null;
  try {
    const cached = await localCacheManager.readAsset(assetId);
    if (cached) return cached.blob;
  } catch (e) {
    console.warn("[LocalSave] 读取缓存文件失败:", assetId, e);
  }
  try {
    return await assetStore.getAssetBlob(assetId);
  } catch (e) {
    console.warn("[LocalSave] 读取资源失败:", assetId, e);
    return null;
  }
}

async function fetchBlob(url: string): Promise<Blob> {
  const res = await fetch(url, { mode: "cors" });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.blob();
}

/** A "content_ref:" input stands for text in the content store: the medium it holds is what is saved. */
async function resolveReference(url: string): Promise<string> {
  if (!isContentRef(url)) return url;
  await contentStore.init();
  const stored = await contentStore.get(extractId(url));
  if (!stored) console.warn("[LocalSave] content_ref 解析失败:", url);
  return stored ?? url;
}

/** One item as a receiver file record; a failed conversion sends the URL text instead. */
export async function fileRecordOf(item: InputItem, index: number): Promise<FileRecord> {
  const url = await resolveReference(item.url);
  const name = (ext: string) => receiverFileName(Date.now(), index, ext);
  const ownBlob = async (): Promise<Blob> => (await blobSource(item.assetId)) ?? (await fetchBlob(url));
  if (item.type === "video") {
    if (url.startsWith("data:")) return { filename: name(".mp4"), content: url };
    try {
      return { filename: name(".mp4"), content: await dataUrlBlob(await ownBlob()) };
    } catch (e) {
      console.warn("[LocalSave] 视频转换失败，发送地址:", e);
      return { filename: name(".mp4"), content: url };
    }
  }
  if (item.type === "audio") {
    if (url.startsWith("data:")) return { filename: name(audioExtension(url)), content: url };
    try {
      const blob = await ownBlob();
      return { filename: name(audioExtension(url, blob.type)), content: await dataUrlBlob(blob) };
    } catch (e) {
      console.warn("[LocalSave] 音频转换失败，发送地址:", e);
      return { filename: name(audioExtension(url)), content: url };
    }
  }
  if (url.startsWith("data:")) return { filename: name(imageExtension(url)), content: url };
  try {
    const blob = await ownBlob();
    return { filename: name(imageExtension(url, blob.type)), content: await dataUrlBlob(blob) };
  } catch (e) {
    console.warn("[LocalSave] 图片转换失败，发送地址:", e);
    return { filename: name(imageExtension(url)), content: url };
  }
}

export interface SaveContext {
  settings: LocalSaveSettings;
  items: readonly InputItem[];
  automatic: boolean;
  /** Writes settings of the node (merged into its current ones). */
  patch(change: Partial<LocalSaveSettings>): void;
  alert(text: string): void;
}

export const NOT_CONNECTED_ALERT = `请先连接本地服务器！\n\n运行 "${RECEIVER_SCRIPT}" 启动服务。`;
export const NOTHING_CONNECTED_ALERT = "没有可保存的图片。请将图片节点连接到此节点。";
export const NO_FILES_ALERT = "没有可保存的文件";
export const UNREACHABLE_ALERT = "保存失败: 无法连接到本地服务器";

interface BatchReply {
  success?: unknown;
  results?: unknown;
  message?: unknown;
  error?: unknown;
}

/** One save; answers the text a refused manual save shows in the node (the receiver names each rejected item), else null. */
export async function saveBatchToReceiver({ settings, items, automatic, patch, alert }: SaveContext): Promise<string | null> {
  if (settings.serverStatus !== "connected") {
    if (!automatic) alert(NOT_CONNECTED_ALERT);
    return null;
  }
  if (items.length === 0) {
    if (!automatic) alert(NOTHING_CONNECTED_ALERT);
    return null;
  }
  const base = receiverBase(settings.serverUrl);
  if (!isLoopbackReceiver(base)) {
    // A stored "connected" from a file does not open another address.
    patch({ serverStatus: "error" });
    if (!automatic) alert(NOT_LOOPBACK);
    return automatic ? null : NOT_LOOPBACK;
  }
  const subfolder = settings.subfolder ?? "";
  await postReceiverConfig(base, settings.convertPngToJpg ?? true, "[保存] 更新服务器配置失败");

  const files: FileRecord[] = [];
  for (const [i, item] of items.entries()) {
    try {
      files.push(await fileRecordOf(item, i));
    } catch (e) {
      console.error("处理文件失败:", e);
    }
  }
  if (files.length === 0) {
    alert(NO_FILES_ALERT);
    return null;
  }

  let reply: BatchReply;
  try {
    const res = await fetch(`${base}/save-batch`, { method: "POST", headers: JSON_HEADERS, body: batchBody(files, subfolder) });
    reply = (await res.json()) as BatchReply;
  } catch (e) {
    console.error("保存请求失败:", e);
    if (!automatic) alert(UNREACHABLE_ALERT);
    patch({ serverStatus: "error" });
    return automatic ? null : UNREACHABLE_ALERT;
  }
  const error = typeof reply?.error === "string" ? reply.error : "";
  if (reply?.success !== true) {
    if (automatic) {
      console.warn("[自动保存] 保存失败:", error);
      return null;
    }
    const text = `保存失败: ${error || "未知错误"}`;
    alert(text);
    return text;
  }
  if (subfolder) rememberFolder(subfolder);
  patch({ lastSaved: new Date().toISOString(), savedFiles: Array.isArray(reply.results) ? reply.results : [], lastSavedUrls: items.map((it) => it.url) });
  if (automatic) console.log("[自动保存] 保存成功:", reply.message);
  return null;
}
