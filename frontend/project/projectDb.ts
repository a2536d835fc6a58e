// The multi-project store in the page's own database: project list entries, the snapshot text
// and the large media taken out of it. One connection serves every operation for the page's life.
import { randomBase36 } from "../common/ids";
import { request, transactionDone } from "../media/idb";

export const PROJECT_DB_NAME = "corvalendix_projects";
export const PROJECT_DB_VERSION = 2;
export const META_STORE = "project_meta";
export const PAYLOAD_STORE = "project_payload";
export const ASSET_STORE = "project_assets";

export interface ProjectMeta {
  id: string;
  name: string;
  /** Milliseconds since the epoch. */
  updatedAt: number;
  nodeCount: number;
}

export interface ProjectAsset {
  /** "asset_" and a decimal index. */
  key: string;
  /** A media data URL. */
  data: string;
}

interface AssetRecord {
  id: string;
  projectId: string;
  assetKey: string;
  data: string;
}

export function newProjectId(now: number = Date.now()): string {
  let tail = "";
  while (tail.length < 8) tail += randomBase36(8 - tail.length);
  return `project_${now}_${tail}`;
}

const assetRecordId = (projectId: string, key: string): string => `${projectId}:${key}`;

function upgrade(db: IDBDatabase): void {
  if (!db.objectStoreNames.contains(META_STORE)) {
    db.createObjectStore(META_STORE, { keyPath: "id" }).createIndex("updatedAt", "updatedAt", { unique: false });
  }
  if (!db.objectStoreNames.contains(PAYLOAD_STORE)) db.createObjectStore(PAYLOAD_STORE, { keyPath: "id" });
  if (!db.objectStoreNames.contains(ASSET_STORE)) {
    db.createObjectStore(ASSET_STORE, { keyPath: "id" }).createIndex("projectId", "projectId", { unique: false });
  }
}

let connection: Promise<IDBDatabase> | null = null;

function openProjectDb(): Promise<IDBDatabase> {
  return new Promise<IDBDatabase>((resolve, reject) => {
    const req = indexedDB.open(PROJECT_DB_NAME, PROJECT_DB_VERSION);
    req.onupgradeneeded = () => upgrade(req.result);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error(`cannot open ${PROJECT_DB_NAME}`));
    req.onblocked = () => console.warn(`[ProjectDB] opening ${PROJECT_DB_NAME} is blocked by another connection`);
  });
}

/** The shared connection; a failed opening stays failed, a connection closed by an upgrade elsewhere is opened again. */
export function projectDb(): Promise<IDBDatabase> {
  if (!connection) {
    const opening = openProjectDb().then((db) => {
      db.onversionchange = () => {
        db.close();
        if (connection === opening) connection = null;
      };
      return db;
    });
    opening.catch((e: unknown) => console.error("[ProjectDB] 打开项目数据库失败:", e));
    connection = opening;
  }
  return connection;
}

export async function listProjectMeta(): Promise<ProjectMeta[]> {
  const db = await projectDb();
  return request(db.transaction(META_STORE, "readonly").objectStore(META_STORE).getAll() as IDBRequest<ProjectMeta[]>);
}

export async function readProjectMeta(id: string): Promise<ProjectMeta | undefined> {
  const db = await projectDb();
  return request(db.transaction(META_STORE, "readonly").objectStore(META_STORE).get(id) as IDBRequest<ProjectMeta | undefined>);
}

export async function readProjectPayload(id: string): Promise<string | undefined> {
  const db = await projectDb();
  const rec = await request(db.transaction(PAYLOAD_STORE, "readonly").objectStore(PAYLOAD_STORE).get(id) as IDBRequest<{ payload?: unknown } | undefined>);
  return typeof rec?.payload === "string" ? rec.payload : undefined;
}

/** The data URLs of the named asset keys; a key without a record is absent from the map. */
export async function readProjectAssets(projectId: string, keys: readonly string[]): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  if (keys.length === 0) return found;
  const db = await projectDb();
  const store = db.transaction(ASSET_STORE, "readonly").objectStore(ASSET_STORE);
  const records = await Promise.all(keys.map((key) => request(store.get(assetRecordId(projectId, key)) as IDBRequest<AssetRecord | undefined>)));
  records.forEach((rec, i) => {
    if (rec && typeof rec.data === "string") found.set(keys[i]!, rec.data);
  });
  return found;
}

/**
 * Writes a project whole, in one transaction over the three stores: its list entry, its snapshot
 * text and its assets, removing asset records of the project the new snapshot no longer names.
 * Any failure aborts the transaction, so the previous save stays as it was.
 */
export async function writeProject(meta: ProjectMeta, payload: string, assets: readonly ProjectAsset[]): Promise<void> {
  const db = await projectDb();
  const tx = db.transaction([META_STORE, PAYLOAD_STORE, ASSET_STORE], "readwrite");
  const done = transactionDone(tx);
  try {
    tx.objectStore(META_STORE).put(meta);
    tx.objectStore(PAYLOAD_STORE).put({ id: meta.id, payload });
    const assetStore = tx.objectStore(ASSET_STORE);
    const kept = new Set(assets.map((a) => assetRecordId(meta.id, a.key)));
    const earlier = assetStore.index("projectId").getAllKeys(meta.id);
    earlier.onsuccess = () => {
      try {
        for (const key of earlier.result) if (!kept.has(String(key))) assetStore.delete(key);
      } catch (e) {
        abortWith(tx, e);
      }
    };
    for (const a of assets) {
      const rec: AssetRecord = { id: assetRecordId(meta.id, a.key), projectId: meta.id, assetKey: a.key, data: a.data };
      assetStore.put(rec);
    }
  } catch (e) {
    abortWith(tx, e);
    await done.catch(() => undefined);
    throw e;
  }
  await done;
}

function abortWith(tx: IDBTransaction, e: unknown): void {
  console.error("[ProjectDB] 写入项目失败，已回滚:", e);
  try {
    tx.abort();
  } catch {
    // already finished or aborted: nothing was committed by this call
  }
}

/** Removes the list entry, the snapshot and every asset record of the project, in one transaction. */
export async function deleteProjectRecords(id: string): Promise<void> {
  const db = await projectDb();
  const tx = db.transaction([META_STORE, PAYLOAD_STORE, ASSET_STORE], "readwrite");
  const done = transactionDone(tx);
  tx.objectStore(META_STORE).delete(id);
  tx.objectStore(PAYLOAD_STORE).delete(id);
  const assets = tx.objectStore(ASSET_STORE);
  const keys = assets.index("projectId").getAllKeys(id);
  keys.onsuccess = () => {
    for (const key of keys.result) assets.delete(key);
  };
  await done;
}
