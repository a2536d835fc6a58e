// The bridge to the Eagle asset library, a desktop application that offers a local HTTP API.
// Inside the shell every request goes through the built-in forwarding proxy, since the page may
// not call another local origin. Eagle listens on one of two ports: the first failure on the
// first port moves every later request to the second.
import { BUILTIN_PROXY_URL, EAGLE_BASE_URL, EAGLE_BROWSER_ROUTE, EAGLE_FALLBACK_BASE_URL } from "../generation/endpoints";
import { isDesktop } from "../shell";

export interface EagleFolder {
  id: string;
  name: string;
  children?: EagleFolder[];
  [field: string]: unknown;
}

export interface EagleItem {
  id: string;
  name: string;
  ext: string;
  [field: string]: unknown;
}

export interface EagleItemQuery {
  folders?: string;
  limit?: number;
  offset?: number;
  orderBy?: string;
  keyword?: string;
}

export interface EagleItemToAdd {
  url: string;
  name: string;
  annotation?: string;
}

export const EAGLE_REFUSED = "Eagle API 返回失败";
export const EAGLE_ADD_FAILED = "Eagle 添加失败";
export const PROXY_FAILED = "Proxy failed: ";

let currentBase = EAGLE_BASE_URL;
let fallbackOn = false;

/** Forgets the port choice, so the next request tries the first port again. */
export function resetEaglePackagedFallback(): void {
  fallbackOn = false;
  currentBase = EAGLE_BASE_URL;
}

function switchToFallback(): void {
  fallbackOn = true;
  currentBase = EAGLE_FALLBACK_BASE_URL;
}

type Method = "GET" | "POST";

async function viaProxy(base: string, path: string, method: Method, body?: string): Promise<string> {
  const res = await fetch(BUILTIN_PROXY_URL, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ url: base + path, method, headers: body === undefined ? {} : { "Content-Type": "application/json" }, ...(body === undefined ? {} : { body }) }),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(text || `${PROXY_FAILED}${res.status}`);
  return text;
}

async function viaBrowser(path: string, method: Method, body?: string): Promise<string> {
  const init: RequestInit = method === "POST" ? { method, headers: { "Content-Type": "application/json" }, body: body ?? "" } : { method };
  let res: Response;
  try {
    res = await fetch(EAGLE_BROWSER_ROUTE + path, init);
  } catch (e) {
    console.warn("[Eagle] 页面代理不可用，直接连接:", e);
    res = await fetch(EAGLE_FALLBACK_BASE_URL + path, init);
  }
  return res.text();
}

/** One request, with the port choice: a failure on the first port is retried once on the second. */
async function send(path: string, method: Method, body?: string): Promise<string> {
  if (!isDesktop()) return viaBrowser(path, method, body);
  const base = fallbackOn ? EAGLE_FALLBACK_BASE_URL : currentBase;
  try {
    return await viaProxy(base, path, method, body);
  } catch (e) {
    // Another request may have switched meanwhile; a request that went to the first port is
    // still retried, or it would fail although Eagle answers on the second.
    if (base !== EAGLE_BASE_URL) throw e;
    switchToFallback();
    return viaProxy(EAGLE_FALLBACK_BASE_URL, path, method, body);
  }
}

interface EagleAnswer {
  status?: unknown;
  data?: unknown;
}

async function eagleData(path: string, method: Method = "GET", body?: string): Promise<unknown> {
  const answer = JSON.parse(await send(path, method, body)) as EagleAnswer | null;
  if (answer?.status !== "success") throw new Error(EAGLE_REFUSED);
  return answer.data;
}

async function answersSuccess(request: () => Promise<string>): Promise<boolean> {
  return (JSON.parse(await request()) as EagleAnswer | null)?.status === "success";
}

export async function checkEagleAvailable(): Promise<boolean> {
  const path = "/api/folder/list";
  if (!isDesktop()) {
    try {
      return await answersSuccess(() => viaBrowser(path, "GET"));
    } catch {
      return false;
    }
  }
  if (!fallbackOn) {
    try {
      if (await answersSuccess(() => viaProxy(EAGLE_BASE_URL, path, "GET"))) return true;
    } catch {
      // Not on the first port: the second is asked below.
    }
    switchToFallback();
  }
  try {
    return await answersSuccess(() => viaProxy(currentBase, path, "GET"));
  } catch {
    return false;
  }
}

export async function getEagleFolders(): Promise<EagleFolder[]> {
  const data = await eagleData("/api/folder/list");
  return Array.isArray(data) ? (data as EagleFolder[]) : [];
}

/** Depth first, each folder before its children. */
export function findEagleFolderById(tree: readonly EagleFolder[], id: string): EagleFolder | undefined {
  for (const folder of tree) {
    if (folder.id === id) return folder;
    const inner = findEagleFolderById(folder.children ?? [], id);
    if (inner) return inner;
  }
  return undefined;
}

export function eagleItemListPath(query: EagleItemQuery = {}): string {
  const params = new URLSearchParams();
  if (query.folders) params.set("folders", query.folders);
  if (query.limit !== undefined) params.set("limit", String(query.limit));
  if (query.offset !== undefined) params.set("offset", String(query.offset));
  if (query.orderBy) params.set("orderBy", query.orderBy);
  if (query.keyword) params.set("keyword", query.keyword);
  const text = params.toString();
  return text ? `/api/item/list?${text}` : "/api/item/list";
}

export async function getEagleItems(query: EagleItemQuery = {}): Promise<EagleItem[]> {
  const data = await eagleData(eagleItemListPath(query));
  return Array.isArray(data) ? (data as EagleItem[]) : [];
}

export async function getEagleItemThumbnailPath(itemId: string): Promise<string | undefined> {
  try {
    const data = await eagleData(`/api/item/thumbnail?id=${encodeURIComponent(itemId)}`);
    return typeof data === "string" ? data : undefined;
  } catch (e) {
    console.warn("[Eagle] 获取缩略图路径失败:", e);
    return undefined;
  }
}

/**
 * The file beside the thumbnail, named by the item. A name that is not one plain file name
 * (a separator, "." or "..") would point elsewhere: the thumbnail itself is given then.
 */
export function filePathBesideThumbnail(thumbnail: string, name: string, ext: string): string {
  if (/[\\/]/.test(name) || /[\\/]/.test(ext) || name === "." || name === ".." || name === "" || ext === "" || ext.includes("..")) return thumbnail;
  const separator = thumbnail.includes("\\") ? "\\" : "/";
  const cut = Math.max(thumbnail.lastIndexOf("\\"), thumbnail.lastIndexOf("/"));
  const candidate = `${thumbnail.slice(0, cut)}${separator}${name}.${ext}`;
  return candidate === thumbnail ? thumbnail : candidate;
}

export async function getEagleItemFilePath(itemId: string): Promise<string | undefined> {
  let name: unknown;
  let ext: unknown;
  try {
    const data = await eagleData(`/api/item/info?id=${encodeURIComponent(itemId)}`);
    if (data && typeof data === "object") {
      const info = data as Record<string, unknown>;
      const direct = [info.path, info.filePath, info.file_path].find((p): p is string => typeof p === "string");
      if (direct) return direct;
      name = info.name;
      ext = info.ext;
    }
  } catch (e) {
    console.warn("[Eagle] 获取条目信息失败:", e);
  }
  const thumbnail = await getEagleItemThumbnailPath(itemId);
  if (!thumbnail) return undefined;
  if (typeof name === "string" && typeof ext === "string") return filePathBesideThumbnail(thumbnail, name, ext);
  return thumbnail;
}

export async function addItemsToEagle(items: readonly EagleItemToAdd[], folderId?: string): Promise<void> {
  const body = JSON.stringify(folderId ? { items, folderId } : { items });
  const answer = JSON.parse(await send("/api/item/addFromURLs", "POST", body)) as EagleAnswer | null;
  if (answer?.status !== "success") throw new Error(EAGLE_ADD_FAILED);
}
