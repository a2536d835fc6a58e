// The user's resource cache directory: every saved asset also lands there as a plain file,
// sorted into subfolders, with "manifest.json" mapping asset ids to files. In the desktop app
// the folder is a path reached through the shell's file-system plug-in; in a browser it is a
// directory handle of the file-system access interface, kept in IndexedDB across reloads.
// The asset and thumbnail stores build on it and react to their own saves; it imports neither.
import { errorText, isDesktop, mkdir, readFile, readTextFile, remove, writeFile, writeTextFile } from "../shell";
import { blobToDataUrl, dataUrlToBlob, formatBytes, isHttpUrl } from "./blobs";
import { hasIndexedDb, request, transactionDone } from "./idb";

export interface CacheManifestEntry {
  fileName: string;
  mimeType: string;
  size: number;
  cachedAt: number;
  remoteUrl?: string;
  contentHash?: string;
}

export interface CacheManifest {
  version: string;
  createdAt: string;
  updatedAt: string;
  assets: Record<string, CacheManifestEntry>;
}

export interface CacheDirectoryConfig {
  enabled: boolean;
  directoryPath: string;
}

export const MANIFEST_FILE = "manifest.json";
export const HISTORY_FILE = "history.json";
export const CACHE_SUBFOLDERS = ["images", "videos", "audio", "other", "local", "thumbnails"] as const;
export const CONFIG_KEY = "corvalendix_cache_directory_config";
const HANDLE_DB = "corvalendix_cache_dir";
const HANDLE_STORE = "handles";
const HANDLE_KEY = "cacheDirectoryHandle";
const MANIFEST_WRITE_DELAY_MS = 1_000;
const WHOLE_FINGERPRINT_LIMIT = 32_768;
const FINGERPRINT_EDGE = 16_384;

// --- Names -----------------------------------------------------------------------------------

/** "<subfolder>/<file>" split into its parts when it names a plain file in a known subfolder. */
export function safeFileName(fileName: unknown): { subfolder: string; name: string } | null {
  if (typeof fileName !== "string") return null;
  const parts = fileName.replace(/\\/g, "/").split("/");
  if (parts.length !== 2) return null;
  const [subfolder, name] = parts as [string, string];
  if (!(CACHE_SUBFOLDERS as readonly string[]).includes(subfolder)) return null;
  if (!name || name === "." || name === ".." || name.includes("\0")) return null;
  return { subfolder, name };
}

const normalFileName = (fileName: string): string => fileName.replace(/\\/g, "/").toLowerCase();

export function subfolderForMime(mimeType: string): string {
  if (mimeType.startsWith("image/")) return "images";
  if (mimeType.startsWith("video/")) return "videos";
  if (mimeType.startsWith("audio/")) return "audio";
  return "other";
}

export function extensionForMime(mimeType: string): string {
  const [kind, sub = ""] = mimeType.split("/");
  const clean = sub.split(";")[0]!.trim();
  if (kind === "image") return clean === "jpeg" ? "jpg" : clean || "png";
  if (kind === "video") return clean || "mp4";
  if (kind === "audio") return clean || "mp3";
  return "bin";
}

/** "<YYYYMMDD>_<idpart>" of today's local date; long ids keep their first and last 8 characters. */
export function fileStem(id: string, now: Date = new Date()): string {
  const date = `${now.getFullYear()}${String(now.getMonth() + 1).padStart(2, "0")}${String(now.getDate()).padStart(2, "0")}`;
  const part = id.length > 16 ? `${id.slice(0, 8)}_${id.slice(-8)}` : id;
  return `${date}_${part.replace(/[^A-Za-z0-9_-]/g, "_")}`;
}

// --- Fingerprint -----------------------------------------------------------------------------

function toHex(buffer: ArrayBuffer): string {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * SHA-256 of a small blob; of a large one, of its size (64-bit little-endian) and its first and
 * last 16 KiB. The empty text when the page has no digest function.
 */
export async function computeBlobFingerprint(blob: Blob): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return "";
  let data: ArrayBuffer;
  if (blob.size <= WHOLE_FINGERPRINT_LIMIT) {
    data = await blob.arrayBuffer();
  } else {
    const head = new Uint8Array(await blob.slice(0, FINGERPRINT_EDGE).arrayBuffer());
    const tail = new Uint8Array(await blob.slice(blob.size - FINGERPRINT_EDGE).arrayBuffer());
    const buffer = new Uint8Array(8 + head.length + tail.length);
    new DataView(buffer.buffer).setBigUint64(0, BigInt(blob.size), true);
    buffer.set(head, 8);
    buffer.set(tail, 8 + head.length);
    data = buffer.buffer;
  }
  return toHex(await subtle.digest("SHA-256", data));
}

// --- Folder access ---------------------------------------------------------------------------

interface Folder {
  readText(name: string): Promise<string>;
  writeText(name: string, text: string): Promise<void>;
  readFile(subfolder: string, name: string, mimeType: string): Promise<Blob>;
  writeFile(subfolder: string, name: string, blob: Blob): Promise<void>;
  removeFile(subfolder: string, name: string): Promise<void>;
}

/** The folder path with "/" separators, no trailing slash, the parts joined, no doubled slashes. */
export function joinCachePath(folder: string, ...parts: string[]): string {
  const base = folder.replace(/\\/g, "/").replace(/\/+$/, "");
  return [base, ...parts].join("/").replace(/\/{2,}/g, "/");
}

function pathFolder(folder: string): Folder {
  return {
    readText: (name) => readTextFile(joinCachePath(folder, name)),
    async writeText(name, text) {
      await mkdir(folder, { recursive: true });
      await writeTextFile(joinCachePath(folder, name), text);
    },
    async readFile(subfolder, name, mimeType) {
      const bytes = await readFile(joinCachePath(folder, subfolder, name));
      return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType });
    },
    async writeFile(subfolder, name, blob) {
      await mkdir(joinCachePath(folder, subfolder), { recursive: true });
      await writeFile(joinCachePath(folder, subfolder, name), new Uint8Array(await blob.arrayBuffer()));
    },
    removeFile: (subfolder, name) => remove(joinCachePath(folder, subfolder, name)),
  };
}

/** The parts of the browser's directory handle this module uses. */
export interface CacheDirectoryHandle {
  readonly name: string;
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<CacheDirectoryHandle>;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<CacheFileHandle>;
  removeEntry(name: string): Promise<void>;
  queryPermission?(descriptor: { mode: "readwrite" }): Promise<PermissionState>;
  requestPermission?(descriptor: { mode: "readwrite" }): Promise<PermissionState>;
}

export interface CacheFileHandle {
  getFile(): Promise<Blob>;
  createWritable(): Promise<{ write(data: Blob | string): Promise<void>; close(): Promise<void> }>;
}

function handleFolder(handle: CacheDirectoryHandle): Folder {
  const writeTo = async (file: CacheFileHandle, data: Blob | string): Promise<void> => {
    const writable = await file.createWritable();
    await writable.write(data);
    await writable.close();
  };
  return {
    readText: async (name) => (await (await handle.getFileHandle(name)).getFile()).text(),
    writeText: async (name, text) => writeTo(await handle.getFileHandle(name, { create: true }), text),
    async readFile(subfolder, name, mimeType) {
      const file = await (await (await handle.getDirectoryHandle(subfolder)).getFileHandle(name)).getFile();
      return new Blob([file], { type: mimeType });
    },
    async writeFile(subfolder, name, blob) {
      const dir = await handle.getDirectoryHandle(subfolder, { create: true });
      await writeTo(await dir.getFileHandle(name, { create: true }), blob);
    },
    removeFile: async (subfolder, name) => (await handle.getDirectoryHandle(subfolder)).removeEntry(name),
  };
}

// --- Stored browser handle -------------------------------------------------------------------

async function withHandleStore<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const open = indexedDB.open(HANDLE_DB, 1);
  open.onupgradeneeded = () => {
    if (!open.result.objectStoreNames.contains(HANDLE_STORE)) open.result.createObjectStore(HANDLE_STORE);
  };
  const db = await request(open);
  try {
    const tx = db.transaction(HANDLE_STORE, mode);
    const result = request(body(tx.objectStore(HANDLE_STORE)));
    await transactionDone(tx);
    return await result;
  } finally {
    db.close();
  }
}

// --- Manager ---------------------------------------------------------------------------------

function newManifest(): CacheManifest {
  const now = new Date().toISOString();
  return { version: "1.0", createdAt: now, updatedAt: now, assets: {} };
}

function isManifest(value: unknown): value is CacheManifest {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as CacheManifest).assets === "object" &&
    (value as CacheManifest).assets !== null &&
    !Array.isArray((value as CacheManifest).assets)
  );
}

class LocalCacheManager {
  private handle: CacheDirectoryHandle | null = null;
  private path: string | null = null;
  private folder: Folder | null = null;
  private manifest: CacheManifest | null = null;
  private dirty = false;
  private writeTimer: ReturnType<typeof setTimeout> | null = null;
  private writing: Promise<void> = Promise.resolve();
  private readonly saving = new Set<string>();
  private readonly reservedNames = new Set<string>();
  private restoring: Promise<boolean> | null = null;
  // Set once a folder's manifest is loaded, cleared when the folder goes: saves elsewhere are mirrored meanwhile.
  private followingSaves = false;
  // Bumped whenever the folder changes, so work begun for one folder cannot touch the next.
  private generation = 0;

  // --- Folder ---

  private async useFolder(folder: Folder | null, handle: CacheDirectoryHandle | null, path: string | null): Promise<void> {
    await this.flushManifest();
    this.cancelManifestWrite();
    this.generation++;
    this.handle = handle;
    this.path = path;
    this.folder = folder;
    this.manifest = null;
    this.dirty = false;
    if (!folder) {
      this.followingSaves = false;
      return;
    }
    const generation = this.generation;
    const manifest = await this.loadManifest(folder);
    if (generation !== this.generation) return;
    this.manifest = manifest;
    this.followingSaves = true;
  }

  async setDirectoryHandle(handle: CacheDirectoryHandle | null): Promise<void> {
    if (!handle) {
      await this.useFolder(null, null, null);
      return;
    }
    try {
      if (hasIndexedDb()) await withHandleStore("readwrite", (s) => s.put(handle, HANDLE_KEY));
    } catch (e) {
      console.warn("[LocalCacheManager] Failed to store directory handle:", e);
    }
    await this.useFolder(handleFolder(handle), handle, null);
  }

  async setDirectoryPathVelmik(path: string | null): Promise<void> {
    if (!path) {
      await this.useFolder(null, null, null);
      return;
    }
    if (path === this.path && this.manifest) return;
    await this.useFolder(pathFolder(path), null, path);
  }

  getDirectoryPathVelmik(): string | null {
    return this.path;
  }

  getDirectoryHandle(): CacheDirectoryHandle | null {
    return this.handle;
  }

  isAvailable(): boolean {
    return this.handle !== null || this.path !== null;
  }

  private async loadManifest(folder: Folder): Promise<CacheManifest> {
    try {
      const parsed: unknown = JSON.parse(await folder.readText(MANIFEST_FILE));
      if (!isManifest(parsed)) throw new Error("manifest has no assets map");
      return parsed;
    } catch (e) {
      console.log("[LocalCacheManager] No usable manifest, starting a new one:", errorText(e));
      return newManifest();
    }
  }

  getManifest(): CacheManifest | null {
    return this.manifest;
  }

  async ensureManifestLoaded(): Promise<CacheManifest | null> {
    if (!this.folder) return null;
    const folder = this.folder;
    const generation = this.generation;
    await this.flushManifest();
    const manifest = await this.loadManifest(folder);
    if (generation === this.generation) this.manifest = manifest;
    return this.manifest;
  }

  // --- Manifest writes ---

  private scheduleManifestWrite(): void {
    this.dirty = true;
    if (this.writeTimer) clearTimeout(this.writeTimer);
    this.writeTimer = setTimeout(() => {
      this.writeTimer = null;
      void this.flushManifest();
    }, MANIFEST_WRITE_DELAY_MS);
  }

  private cancelManifestWrite(): void {
    if (this.writeTimer) clearTimeout(this.writeTimer);
    this.writeTimer = null;
  }

  /** Writes the manifest now when it changed. Writes run one after another, newest last. */
  flushManifest(): Promise<void> {
    this.cancelManifestWrite();
    const run = async (): Promise<void> => {
      if (!this.dirty || !this.manifest || !this.folder) return;
      const manifest = this.manifest;
      const folder = this.folder;
      this.dirty = false;
      manifest.updatedAt = new Date().toISOString();
      try {
        await folder.writeText(MANIFEST_FILE, JSON.stringify(manifest, null, 2));
      } catch (e) {
        console.error("[LocalCacheManager] Failed to write manifest:", errorText(e));
        if (this.manifest === manifest) this.dirty = true;
      }
    };
    this.writing = this.writing.then(run, run);
    return this.writing;
  }

  // --- Entries ---

  hasAsset(id: string): boolean {
    return !!this.manifest && Object.hasOwn(this.manifest.assets, id);
  }

  getCachedAssetIds(): string[] {
    return this.manifest ? Object.keys(this.manifest.assets) : [];
  }

  private entry(id: string): CacheManifestEntry | null {
    if (!this.manifest || !Object.hasOwn(this.manifest.assets, id)) return null;
    return this.manifest.assets[id] ?? null;
  }

  private isNamedByOthers(fileName: string, exceptId: string): boolean {
    if (!this.manifest) return false;
    const wanted = normalFileName(fileName);
    return Object.entries(this.manifest.assets).some(([id, e]) => id !== exceptId && normalFileName(e.fileName) === wanted);
  }

  // Names compare without case: the folder may live on a file system that ignores it.
  private uniqueFileName(subfolder: string, stem: string, ext: string): string {
    const used = new Set(Object.values(this.manifest?.assets ?? {}).map((e) => normalFileName(e.fileName)));
    for (const reserved of this.reservedNames) used.add(reserved);
    let name = `${stem}.${ext}`;
    for (let n = 2; used.has(normalFileName(`${subfolder}/${name}`)); n++) name = `${stem}_${n}.${ext}`;
    return name;
  }

  private async releaseFile(fileName: string, exceptId: string): Promise<void> {
    if (!this.folder || this.isNamedByOthers(fileName, exceptId)) return;
    const safe = safeFileName(fileName);
    if (!safe) return;
    try {
      await this.folder.removeFile(safe.subfolder, safe.name);
    } catch (e) {
      console.warn("[LocalCacheManager] Failed to remove asset file:", errorText(e));
    }
  }

  async saveAsset(id: string, blob: Blob, mimeType: string, remoteUrl?: string, subfolder?: string): Promise<boolean> {
    if (!this.manifest || !this.folder || this.saving.has(id)) return false;
    const manifest = this.manifest;
    const folder = this.folder;
    const generation = this.generation;
    this.saving.add(id);
    let reserved: string | null = null;
    try {
      let hash: string | null = null;
      const fingerprint = async (): Promise<string> => {
        if (hash === null) {
          try {
            hash = await computeBlobFingerprint(blob);
          } catch (e) {
            console.warn("[LocalCacheManager] Fingerprint compute failed, skip content dedup:", e);
            hash = "";
          }
        }
        return hash;
      };

      // A listed id keeps its file only while that file still holds the same content.
      const previous = this.entry(id);
      if (previous) {
        const sameContent =
          previous.size === blob.size &&
          previous.mimeType === mimeType &&
          ((await fingerprint())
            ? previous.contentHash === hash
            : (previous.remoteUrl ?? "") === (remoteUrl ?? ""));
        if (sameContent && safeFileName(previous.fileName)) return true;
      }
      const replaced = previous?.fileName ?? null;
      const list = (entry: CacheManifestEntry): void => {
        manifest.assets[id] = entry;
        this.scheduleManifestWrite();
      };
      const finish = async (): Promise<true> => {
        const now = manifest.assets[id]?.fileName;
        if (replaced && (!now || normalFileName(now) !== normalFileName(replaced))) await this.releaseFile(replaced, id);
        return true;
      };

      if (isHttpUrl(remoteUrl)) {
        const match = Object.entries(manifest.assets).find(
          ([other, e]) => other !== id && e.remoteUrl === remoteUrl && safeFileName(e.fileName),
        );
        if (match) {
          list({ ...match[1], cachedAt: Date.now(), remoteUrl });
          console.log(`[LocalCacheManager] ♻️ Reuse (remoteUrl): ${id} → ${match[1].fileName}`);
          return await finish();
        }
      }

      const contentHash = await fingerprint();
      if (contentHash) {
        const match = Object.entries(manifest.assets).find(
          ([other, e]) =>
            other !== id &&
            e.size === blob.size &&
            e.contentHash === contentHash &&
            e.mimeType === mimeType &&
            safeFileName(e.fileName) &&
            (subfolder !== "local" || e.fileName.replace(/\\/g, "/").startsWith("local/")),
        );
        if (match) {
          const entry: CacheManifestEntry = { ...match[1], cachedAt: Date.now(), contentHash };
          if (remoteUrl) entry.remoteUrl = remoteUrl;
          else delete entry.remoteUrl;
          list(entry);
          console.log(`[LocalCacheManager] ♻️ Reuse (content): ${id} → ${match[1].fileName}`);
          return await finish();
        }
      }

      let target = subfolder ?? subfolderForMime(mimeType);
      if (!(CACHE_SUBFOLDERS as readonly string[]).includes(target)) {
        console.warn("[LocalCacheManager] Unknown subfolder, choosing by type:", target);
        target = subfolderForMime(mimeType);
      }
      const name = this.uniqueFileName(target, fileStem(id), extensionForMime(mimeType));
      reserved = normalFileName(`${target}/${name}`);
      this.reservedNames.add(reserved);
      await folder.writeFile(target, name, blob);
      if (generation !== this.generation) return false;

      const entry: CacheManifestEntry = { fileName: `${target}/${name}`, mimeType, size: blob.size, cachedAt: Date.now() };
      if (remoteUrl) entry.remoteUrl = remoteUrl;
      if (contentHash) entry.contentHash = contentHash;
      list(entry);
      console.log(`[LocalCacheManager] ✅ Saved ${target}/${name} (${formatBytes(blob.size)})`);
      return await finish();
    } catch (e) {
      console.error(`[LocalCacheManager] ❌ Failed to save asset ${id}:`, errorText(e));
      return false;
    } finally {
      if (reserved) this.reservedNames.delete(reserved);
      this.saving.delete(id);
    }
  }

  async saveThumbnail(id: string, dataUrl: string, kind: string, subfolder = "thumbnails"): Promise<boolean> {
    if (!this.folder || !this.manifest) return false;
    const assetId = `${kind}_${id}`;
    const blob = dataUrlToBlob(dataUrl, "image/jpeg");
    if (!blob) return false;
    const saved = await this.saveAsset(assetId, blob, blob.type, undefined, subfolder);
    if (saved) console.log(`缩略图已保存到 ${subfolder}/: ${assetId} (${(blob.size / 1024).toFixed(1)} KB)`);
    return saved;
  }

  hasThumbnail(id: string, kind: string): boolean {
    return this.hasAsset(`${kind}_${id}`);
  }

  async readThumbnail(id: string, kind: string): Promise<string | null> {
    const asset = await this.readAsset(`${kind}_${id}`);
    if (!asset) return null;
    try {
      return await blobToDataUrl(asset.blob);
    } catch (e) {
      console.warn("[LocalCacheManager] Failed to read thumbnail:", e);
      return null;
    }
  }

  async readAsset(id: string): Promise<{ blob: Blob; mimeType: string } | null> {
    const entry = this.entry(id);
    if (!entry || !this.folder) return null;
    const safe = safeFileName(entry.fileName);
    if (!safe) {
      console.warn("[LocalCacheManager] Invalid fileName in manifest:", entry.fileName);
      return null;
    }
    try {
      const blob = await this.folder.readFile(safe.subfolder, safe.name, entry.mimeType);
      return { blob, mimeType: entry.mimeType };
    } catch (e) {
      console.warn(`[LocalCacheManager] Cached file of ${id} is unreadable, forgetting it:`, errorText(e));
      if (this.manifest && this.manifest.assets[id] === entry) {
        delete this.manifest.assets[id];
        this.scheduleManifestWrite();
      }
      return null;
    }
  }

  async readAssetAsUrl(id: string): Promise<string | null> {
    const asset = await this.readAsset(id);
    return asset ? URL.createObjectURL(asset.blob) : null;
  }

  async removeAsset(id: string): Promise<boolean> {
    const entry = this.entry(id);
    if (!entry || !this.manifest) return true;
    delete this.manifest.assets[id];
    this.scheduleManifestWrite();
    if (!safeFileName(entry.fileName)) console.warn("[LocalCacheManager] Invalid fileName in manifest:", entry.fileName);
    else await this.releaseFile(entry.fileName, id);
    return true;
  }

  async removeAssets(ids: readonly string[]): Promise<number> {
    let removed = 0;
    for (const id of ids) if (await this.removeAsset(id)) removed++;
    return removed;
  }

  // --- History ---

  async syncHistory(history: readonly unknown[]): Promise<void> {
    if (!this.folder) return;
    try {
      await this.folder.writeText(HISTORY_FILE, JSON.stringify(history, null, 2));
    } catch (e) {
      console.error("[LocalCacheManager] Failed to sync history:", errorText(e));
    }
  }

  async loadHistory(): Promise<unknown[] | null> {
    if (!this.folder) return null;
    try {
      const parsed: unknown = JSON.parse(await this.folder.readText(HISTORY_FILE));
      return Array.isArray(parsed) ? parsed : null;
    } catch (e) {
      console.log("[LocalCacheManager] No history file:", errorText(e));
      return null;
    }
  }

  getStats(): { count: number; totalSize: number; formattedSize: string } {
    if (!this.manifest) return { count: 0, totalSize: 0, formattedSize: "0 B" };
    const sizes = new Map<string, number>();
    for (const e of Object.values(this.manifest.assets)) sizes.set(normalFileName(e.fileName), e.size || 0);
    const totalSize = [...sizes.values()].reduce((a, b) => a + b, 0);
    return { count: sizes.size, totalSize, formattedSize: formatBytes(totalSize) };
  }

  // --- Saves elsewhere ---

  /** True when a save of `id` in another store should reach this folder too: a folder is in use and is not writing `id` itself. */
  followsSaveOf(id: string): boolean {
    return this.followingSaves && !this.saving.has(id);
  }

  // --- Browser handle ---

  async restoreFromIDB(): Promise<boolean> {
    if (this.handle) return true;
    try {
      if (!hasIndexedDb()) return false;
      const stored = (await withHandleStore("readonly", (s) => s.get(HANDLE_KEY))) as CacheDirectoryHandle | undefined;
      if (!stored) {
        console.log("[LocalCacheManager] No saved directory handle found in IDB");
        return false;
      }
      let permission: PermissionState | undefined;
      try {
        if (stored.queryPermission) permission = await stored.queryPermission({ mode: "readwrite" });
        if (permission !== "granted" && stored.requestPermission) permission = await stored.requestPermission({ mode: "readwrite" });
      } catch (e) {
        console.log("[LocalCacheManager] Permission request needs a user gesture:", errorText(e));
        return false;
      }
      if (permission !== "granted") return false;
      await this.useFolder(handleFolder(stored), stored, null);
      console.log(
        `[LocalCacheManager] ✅ Directory restored from IDB: ${stored.name}, ${this.getCachedAssetIds().length} assets in manifest`,
      );
      return true;
    } catch (e) {
      console.warn("[LocalCacheManager] Restore from IDB failed:", e);
      return false;
    }
  }

  /** True when a browser handle is usable; desktop callers then decide by `isAvailable`. */
  ensureRestored(): Promise<boolean> {
    if (this.handle) return Promise.resolve(true);
    if (isDesktop()) return Promise.resolve(false);
    if (!this.restoring) {
      const attempt = this.restoreFromIDB().then((ok) => {
        if (!ok && this.restoring === attempt) this.restoring = null;
        return ok;
      });
      this.restoring = attempt;
    }
    return this.restoring;
  }

  async reset(): Promise<void> {
    this.followingSaves = false;
    this.cancelManifestWrite();
    this.generation++;
    this.handle = null;
    this.path = null;
    this.folder = null;
    this.manifest = null;
    this.dirty = false;
    this.restoring = null;
    try {
      if (hasIndexedDb()) await withHandleStore("readwrite", (s) => s.delete(HANDLE_KEY));
    } catch (e) {
      console.warn("[LocalCacheManager] Failed to delete stored handle:", e);
    }
  }
}

export type { LocalCacheManager };
export const localCacheManager = new LocalCacheManager();

// --- Saved configuration and start-up --------------------------------------------------------

const DEFAULT_CONFIG: CacheDirectoryConfig = { enabled: false, directoryPath: "" };

export function loadCacheDirectoryConfig(): CacheDirectoryConfig {
  try {
    if (typeof localStorage === "undefined") return { ...DEFAULT_CONFIG };
    const text = localStorage.getItem(CONFIG_KEY);
    if (!text) return { ...DEFAULT_CONFIG };
    const parsed = JSON.parse(text) as Partial<CacheDirectoryConfig>;
    return { enabled: parsed.enabled === true, directoryPath: typeof parsed.directoryPath === "string" ? parsed.directoryPath : "" };
  } catch (e) {
    console.warn("[CacheDirectory] Failed to load config:", e);
    return { ...DEFAULT_CONFIG };
  }
}

export function saveCacheDirectoryConfig(config: CacheDirectoryConfig): void {
  try {
    localStorage.setItem(CONFIG_KEY, JSON.stringify({ enabled: config.enabled, directoryPath: config.directoryPath }));
  } catch (e) {
    console.warn("[CacheDirectory] Failed to save config:", e);
  }
}

function afterNextFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(fn, 0));
  else setTimeout(fn, 0);
}

function restoreOnFirstGesture(): void {
  if (typeof document === "undefined") return;
  const events = ["click", "keydown", "pointerdown"] as const;
  const onGesture = (): void => {
    for (const type of events) document.removeEventListener(type, onGesture, true);
    setTimeout(() => {
      void localCacheManager.ensureRestored().then((ok) => {
        if (!ok) console.warn("[LocalCacheManager] ⚠️ Restore failed even after user interaction");
      });
    }, 50);
  };
  for (const type of events) document.addEventListener(type, onGesture, true);
}

function restoreFromConfig(): void {
  const config = loadCacheDirectoryConfig();
  if (!config.enabled || !config.directoryPath) return;
  if (isDesktop()) {
    afterNextFrame(() => {
      void localCacheManager.setDirectoryPathVelmik(config.directoryPath).then(() =>
        console.log("[LocalCacheManager] ✅ Velmik cache path restored from config"),
      );
    });
    return;
  }
  void localCacheManager.ensureRestored().then((ok) => {
    if (!ok) restoreOnFirstGesture();
  });
}

restoreFromConfig();
