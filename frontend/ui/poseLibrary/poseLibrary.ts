// The pose and reference library without React: items, stored folders, caches and the reads
// behind previews and inserts. The hook wraps one of these per mount.
import * as eagle from "../../eagle";
import type { EagleFolder, EagleItem } from "../../eagle";
import { dataUrlToBlob } from "../../media/blobs";
import { errorText, invoke, joinPath, openDialog, readDir, readFile } from "../../shell";

export interface PoseReferenceItem {
  id: string;
  title: string;
  category: string;
  imageUrl: string;
  filePath?: string;
  file?: File;
}

export type PoseDataSource = "local" | "eagle";

export const POSE_KEYS = {
  folders: "pose_reference_folders",
  current: "pose_reference_current",
  legacyFolder: "pose_reference_folder",
  favorites: "pose_reference_favorites",
} as const;

export const UNCATEGORISED = "未分类";
export const EAGLE_NOT_RUNNING = "请先打开 Eagle 应用（或先启动「Eagle 素材库代理」）";
const LOAD_FAILED = "加载失败";
const EAGLE_ITEM_LIMIT = 500;
const LISTING_CACHE_SIZE = 20;
const PREVIEW_CACHE_SIZE = 60;

const LOCAL_PICTURE = /\.(png|jpe?g|gif|webp|bmp)$/i;
const EAGLE_PICTURE = /^(png|jpe?g|webp|bmp)$/i;

export const isLocalPicture = (name: string): boolean => LOCAL_PICTURE.test(name);

/** The name without its last extension, trimmed; the whole name when that leaves nothing. */
export function titleOf(name: string): string {
  const dot = name.lastIndexOf(".");
  const bare = (dot >= 0 ? name.slice(0, dot) : name).trim();
  return bare || name;
}

export function mimeOfPath(path: string): string {
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return { png: "image/png", gif: "image/gif", webp: "image/webp", bmp: "image/bmp" }[ext] ?? "image/jpeg";
}

/** Sets `key` last in insertion order; the oldest entries beyond `limit` go, each handed to `onDrop`. */
export function setBounded<V>(map: Map<string, V>, key: string, value: V, limit: number, onDrop?: (value: V) => void): void {
  map.delete(key);
  map.set(key, value);
  for (const [oldest, dropped] of map) {
    if (map.size <= limit) break;
    map.delete(oldest);
    onDrop?.(dropped);
  }
}

function readJsonArray(storage: Storage, key: string): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(key) ?? "null");
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

/** The remembered folders and the current one, with the older keys migrated. */
export function readStoredFolders(storage: Storage): { folders: string[]; current: string | null } {
  let folders = readJsonArray(storage, POSE_KEYS.folders);
  const legacy = storage.getItem(POSE_KEYS.legacyFolder);
  if (!folders.length && legacy) {
    folders = [legacy];
    storage.setItem(POSE_KEYS.folders, JSON.stringify(folders));
    storage.removeItem(POSE_KEYS.legacyFolder);
  }
  const stored = storage.getItem(POSE_KEYS.current);
  let current: string | null = null;
  if (stored !== null) {
    const index = /^\d+$/.test(stored.trim()) ? Number(stored) : NaN;
    current = Number.isInteger(index) && index < folders.length ? (folders[index] ?? stored) : stored;
  }
  if (current === null || !folders.includes(current)) current = folders[0] ?? null;
  return { folders, current };
}

export function readFavorites(storage: Storage): Set<string> {
  return new Set(readJsonArray(storage, POSE_KEYS.favorites));
}

// Entry names hold no separator, so one join per folder gives the prefix of every entry: a
// folder of thousands of files costs one round trip to the shell, not one per file.
async function entryPrefix(folder: string): Promise<string> {
  const probe = "p";
  const joined = await joinPath(folder, probe);
  return joined.slice(0, joined.length - probe.length);
}

/** Pictures of the folder and of its sub-folders one level down, in directory order. */
export async function listPoseFolder(folder: string): Promise<PoseReferenceItem[]> {
  const items: PoseReferenceItem[] = [];
  const localItem = (path: string, name: string, category: string): PoseReferenceItem => ({ id: path, title: titleOf(name), category, imageUrl: "", filePath: path });
  const prefix = await entryPrefix(folder);
  for (const entry of await readDir(folder)) {
    const path = prefix + entry.name;
    if (entry.isDirectory) {
      const innerPrefix = await entryPrefix(path);
      for (const inner of await readDir(path)) {
        if (!inner.isDirectory && isLocalPicture(inner.name)) items.push(localItem(innerPrefix + inner.name, inner.name, entry.name));
      }
    } else if (isLocalPicture(entry.name)) {
      items.push(localItem(path, entry.name, UNCATEGORISED));
    }
  }
  return items;
}

function decodedPath(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

async function readLocalFileAsBlobUrl(path: string): Promise<string | null> {
  try {
    const real = decodedPath(path);
    const bytes = await readFile(real);
    return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeOfPath(real) }));
  } catch (e) {
    console.error("[usePoseReferenceLibrary] readLocalFileAsBlobUrl failed:", e);
    return null;
  }
}

// Eagle's library lies outside the file-system scope: read only a path Eagle named for the item,
// and only a picture, through the backend's single-file read.
async function readEaglePathAsBlobUrl(path: string | undefined): Promise<string | null> {
  if (!path) return null;
  if (!isLocalPicture(path)) throw new Error(`不是图片文件: ${path}`);
  const answer = await invoke<unknown>("read_file_as_base64", { filePath: path });
  const blob = typeof answer === "string" ? dataUrlToBlob(answer, mimeOfPath(path)) : null;
  if (!blob) throw new Error("文件内容为空");
  return URL.createObjectURL(blob);
}

const eagleItemId = (item: PoseReferenceItem): string => item.id.slice("eagle:".length);

function eagleItems(list: readonly EagleItem[], category: string): PoseReferenceItem[] {
  return list
    .filter((it) => typeof it.ext === "string" && EAGLE_PICTURE.test(it.ext))
    .map((it) => ({ id: `eagle:${it.id}`, title: titleOf(String(it.name ?? "")), category, imageUrl: "" }));
}

export interface PoseLibraryState {
  dataSource: PoseDataSource;
  eagleAvailable: boolean;
  eagleFolders: EagleFolder[];
  currentEagleFolderId: string | null;
  folderPaths: string[];
  currentPath: string | null;
  items: PoseReferenceItem[];
  loading: boolean;
  error: string | null;
  favoritedIds: Set<string>;
}

export class PoseReferenceLibrary {
  private state: PoseLibraryState;
  private readonly listeners = new Set<() => void>();
  private readonly listings = new Map<string, PoseReferenceItem[]>();
  private readonly previews = new Map<string, string>();
  private readonly eagleListings = new Map<string, PoseReferenceItem[]>();

  constructor(private readonly storage: Storage = localStorage) {
    this.state = {
      dataSource: "local", eagleAvailable: false, eagleFolders: [], currentEagleFolderId: null, folderPaths: [], currentPath: null,
      items: [], loading: false, error: null, favoritedIds: readFavorites(storage),
    };
  }

  getState = (): PoseLibraryState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<PoseLibraryState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  private save(): void {
    this.storage.setItem(POSE_KEYS.folders, JSON.stringify(this.state.folderPaths));
    if (this.state.currentPath) this.storage.setItem(POSE_KEYS.current, this.state.currentPath);
    else this.storage.removeItem(POSE_KEYS.current);
  }

  private clearKeys(): void {
    this.storage.removeItem(POSE_KEYS.folders);
    this.storage.removeItem(POSE_KEYS.current);
  }

  private async listCached(path: string): Promise<PoseReferenceItem[]> {
    const hit = this.listings.get(path);
    if (hit) return hit;
    const items = await listPoseFolder(path);
    setBounded(this.listings, path, items, LISTING_CACHE_SIZE);
    return items;
  }

  /** Lists a folder into `items`; a failure shows its text and an empty list. */
  private async showFolder(path: string): Promise<void> {
    this.set({ loading: true });
    try {
      this.set({ items: await this.listCached(path), error: null });
    } catch (e) {
      this.set({ items: [], error: errorText(e) || LOAD_FAILED });
    } finally {
      this.set({ loading: false });
    }
  }

  loadStored = async (): Promise<void> => {
    let stored: { folders: string[]; current: string | null };
    try {
      stored = readStoredFolders(this.storage);
    } catch (e) {
      console.error("[PoseReference] loadFromStoredPath failed:", e);
      this.set({ folderPaths: [], currentPath: null, items: [] });
      return;
    }
    this.set({ folderPaths: stored.folders, currentPath: stored.current });
    if (stored.current) await this.showFolder(stored.current);
  };

  chooseFolder = async (): Promise<void> => {
    try {
      const picked = await openDialog({ directory: true, multiple: false, title: "选择姿势参考图片所在文件夹" });
      if (typeof picked !== "string" || !picked) return;
      this.set({ loading: true });
      const items = await this.listCached(picked);
      const folderPaths = this.state.folderPaths.includes(picked) ? this.state.folderPaths : [...this.state.folderPaths, picked];
      this.set({ folderPaths, currentPath: picked, items, error: null });
      this.save();
    } catch (e) {
      console.error("[PoseReference] chooseFolder failed:", e);
      this.set({ items: [], error: "选择文件夹失败" });
    } finally {
      this.set({ loading: false });
    }
  };

  switchFolder = async (path: string): Promise<void> => {
    if (path === this.state.currentPath || !this.state.folderPaths.includes(path)) return;
    this.set({ currentPath: path });
    this.save();
    await this.showFolder(path);
  };

  removeCurrentFolder = async (): Promise<void> => {
    const { folderPaths, currentPath } = this.state;
    const at = currentPath ? folderPaths.indexOf(currentPath) : -1;
    if (at < 0 || !currentPath) return;
    this.listings.delete(currentPath);
    const rest = folderPaths.filter((_, i) => i !== at);
    if (!rest.length) {
      this.set({ folderPaths: [], currentPath: null, items: [], error: null });
      this.clearKeys();
      return;
    }
    const next = rest[Math.min(at, rest.length - 1)] ?? rest[0] ?? currentPath;
    this.set({ folderPaths: rest, currentPath: next });
    this.save();
    await this.showFolder(next);
  };

  setItemsFromFiles = (files: readonly File[]): void => {
    const ms = Date.now();
    const items = files.map((file, i) => ({ id: `pose-file-${i}-${ms}`, title: titleOf(file.name), category: "本地", imageUrl: URL.createObjectURL(file), file }));
    this.set({ items, currentPath: null, error: null });
  };

  clearFolder = (): void => {
    this.clearKeys();
    this.listings.clear();
    this.set({ folderPaths: [], currentPath: null, items: [], error: null });
  };

  toggleFavorite = (id: string): void => {
    const next = new Set(this.state.favoritedIds);
    if (!next.delete(id)) next.add(id);
    this.storage.setItem(POSE_KEYS.favorites, JSON.stringify([...next]));
    this.set({ favoritedIds: next });
  };

  setDataSource = (dataSource: PoseDataSource): void => this.set({ dataSource });

  private async readEagleFolder(id: string, tree: readonly EagleFolder[]): Promise<PoseReferenceItem[]> {
    const hit = this.eagleListings.get(id);
    if (hit) return hit;
    const items = eagleItems(await eagle.getEagleItems({ folders: id, limit: EAGLE_ITEM_LIMIT }), eagle.findEagleFolderById(tree, id)?.name ?? UNCATEGORISED);
    this.eagleListings.set(id, items);
    return items;
  }

  connectEagle = async (): Promise<void> => {
    this.set({ loading: true });
    try {
      eagle.resetEaglePackagedFallback();
      if (!(await eagle.checkEagleAvailable())) {
        this.set({ eagleAvailable: false, error: EAGLE_NOT_RUNNING, eagleFolders: [], items: [] });
        return;
      }
      const tree = await eagle.getEagleFolders();
      this.set({ eagleAvailable: true, dataSource: "eagle", eagleFolders: tree, error: null });
      const first = tree[0];
      this.set({ currentEagleFolderId: first?.id ?? null, items: first ? await this.readEagleFolder(first.id, tree) : [] });
    } catch (e) {
      const message = e instanceof Error || typeof e === "string" ? errorText(e) || "连接 Eagle 失败" : "连接 Eagle 失败";
      const text = message.includes("请先打开") ? message : `连接 Eagle 失败：${message}（请确保已打开 Eagle 应用；若使用代理请先启动「Eagle 素材库代理」）`;
      this.set({ eagleAvailable: false, error: text, items: [] });
    } finally {
      this.set({ loading: false });
    }
  };

  switchEagleFolder = async (id: string): Promise<void> => {
    if (id === this.state.currentEagleFolderId) return;
    this.set({ currentEagleFolderId: id, loading: true });
    try {
      this.set({ items: await this.readEagleFolder(id, this.state.eagleFolders), error: null });
    } catch (e) {
      this.set({ items: [], error: errorText(e) || LOAD_FAILED });
    } finally {
      this.set({ loading: false });
    }
  };

  switchToLocal = async (): Promise<void> => {
    this.set({ dataSource: "local", items: [], currentEagleFolderId: null, error: null });
    if (this.state.currentPath) await this.showFolder(this.state.currentPath);
    else await this.loadStored();
  };

  getPreviewUrl = async (item: PoseReferenceItem): Promise<string | null> => {
    if (item.file || (!item.filePath && !item.id.startsWith("eagle:"))) return item.imageUrl || null;
    const key = item.filePath ?? item.id;
    const hit = this.previews.get(key);
    if (hit) return hit;
    try {
      const url = item.filePath
        ? await readLocalFileAsBlobUrl(item.filePath)
        : await readEaglePathAsBlobUrl(await eagle.getEagleItemThumbnailPath(eagleItemId(item)));
      if (url) setBounded(this.previews, key, url, PREVIEW_CACHE_SIZE, (dropped) => URL.revokeObjectURL(dropped));
      return url;
    } catch (e) {
      console.error("[usePoseReferenceLibrary] readLocalFileAsBlobUrl failed:", e);
      return null;
    }
  };

  getInsertUrl = async (item: PoseReferenceItem): Promise<string | null> => {
    try {
      if (item.id.startsWith("eagle:")) return await this.eagleInsertUrl(eagleItemId(item));
      if (item.filePath) return await readLocalFileAsBlobUrl(item.filePath);
      return item.file ? URL.createObjectURL(item.file) : item.imageUrl || null;
    } catch (e) {
      console.error("[usePoseReferenceLibrary] readLocalFileAsBlobUrl failed:", e);
      return null;
    }
  };

  private async eagleInsertUrl(id: string): Promise<string | null> {
    const [file, thumb] = await Promise.all([eagle.getEagleItemFilePath(id), eagle.getEagleItemThumbnailPath(id)]);
    if (file && thumb && file !== thumb) {
      try {
        const url = await readEaglePathAsBlobUrl(file);
        if (url) return url;
      } catch (e) {
        console.warn("[usePoseReferenceLibrary] Eagle 原图路径读取失败，尝试缩略图:", e);
      }
      return readEaglePathAsBlobUrl(thumb);
    }
    return readEaglePathAsBlobUrl(file ?? thumb);
  }

  /** The items of the library by id, for drops that carry only the id. */
  insertUrlById = async (id: string): Promise<string | null> => {
    const item = this.state.items.find((it) => it.id === id);
    return item ? this.getInsertUrl(item) : null;
  };
}
