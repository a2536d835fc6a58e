// The character library's side of a workflow import: characters the library lacks are appended,
// their pictures copied into the asset store and kept as data URLs, so that they outlive both
// the original address and this run.
import { STORAGE_KEYS } from "../../canvas/storageKeys";
import { readStoredList } from "../../editor/storedLists";
import type { LibraryEntry, Setter } from "../../editor/types";
import { assetStore } from "../../media";
import { blobToDataUrl, dataUrlToBlob } from "../../media/blobs";
import { isInertMediaUrl, mergeCharacterEntries } from "../../project/workflowFiles";

export const characterAssetId = (id: string): string => `character_${id}`;

export interface CharacterMergeDeps {
  storage?: Storage;
  fetch?: typeof fetch;
  saveBlob?(id: string, blob: Blob, remoteUrl: string): Promise<boolean>;
  /** Addresses never fetched: local files and this machine's or its network's hosts. */
  isBlocked?(url: string): boolean;
}

type Progress = (done: number, total: number) => void;

const idOf = (c: LibraryEntry): string | null => (typeof c.id === "string" && c.id !== "" ? c.id : typeof c.id === "number" ? String(c.id) : null);

/** The imported entries whose ids `library` lacks, each once, in file order. */
function missingEntries(library: readonly LibraryEntry[], imported: readonly LibraryEntry[]): LibraryEntry[] {
  const known = new Set(library.map(idOf));
  const out: LibraryEntry[] = [];
  for (const c of imported) {
    const id = idOf(c);
    if (id === null || known.has(id)) continue;
    known.add(id);
    out.push({ ...c, id });
  }
  return out;
}

const USABLE = /^(https?:|data:|blob:)/i;

async function securePicture(entry: LibraryEntry, deps: Required<CharacterMergeDeps>): Promise<LibraryEntry> {
  const id = entry.id as string;
  const url = typeof entry.imageUrl === "string" ? entry.imageUrl.trim() : "";
  if (!url || url.startsWith("blob:")) return { ...entry, imageUrl: url };
  if (!USABLE.test(url) || deps.isBlocked(url)) return { ...entry, imageUrl: "" };
  const assetId = characterAssetId(id);
  try {
    if (url.startsWith("data:")) {
      const blob = dataUrlToBlob(url);
      if (!blob) return { ...entry, imageUrl: "" };
      const saved = await deps.saveBlob(assetId, blob, url);
      return saved ? { ...entry, imageUrl: url, _assetId: assetId } : { ...entry, imageUrl: url };
    }
    const reply = await deps.fetch(url);
    if (!reply.ok) {
      console.warn("无法获取角色缩略图:", id, reply.status);
      return { ...entry, imageUrl: url };
    }
    const blob = await reply.blob();
    const saved = await deps.saveBlob(assetId, blob, url);
    // A data URL, not an object URL: the stored library is read again after a restart.
    const durable = await blobToDataUrl(blob);
    return saved ? { ...entry, imageUrl: durable, _assetId: assetId } : { ...entry, imageUrl: durable };
  } catch (e) {
    console.warn("转换角色缩略图失败:", id, e);
    return { ...entry, imageUrl: url };
  }
}

function writeStored(storage: Storage, list: readonly LibraryEntry[]): void {
  try {
    storage.setItem(STORAGE_KEYS.CHARACTERS, JSON.stringify(list));
  } catch (e) {
    console.warn("保存角色库到 localStorage 失败:", e);
  }
}

/**
 * Adds the imported characters whose ids are new. Entries already present are never replaced, and
 * the user's list is only ever appended to (through the functional setter). Never rejects.
 */
export async function mergeImportedCharacters(
  list: readonly LibraryEntry[],
  setter: Setter<LibraryEntry[]>,
  onProgress?: Progress,
  given: CharacterMergeDeps = {},
): Promise<void> {
  const deps: Required<CharacterMergeDeps> = {
    storage: given.storage ?? window.localStorage,
    fetch: given.fetch ?? ((input, init) => fetch(input, init)),
    saveBlob: given.saveBlob ?? ((id, blob, remoteUrl) => assetStore.saveBlobAsset(id, blob, remoteUrl)),
    isBlocked: given.isBlocked ?? isInertMediaUrl,
  };
  try {
    const current = readStoredList<LibraryEntry>(STORAGE_KEYS.CHARACTERS, deps.storage);
    const fresh = missingEntries(current, list);
    if (fresh.length === 0) return;
    const secured: LibraryEntry[] = [];
    for (const [i, entry] of fresh.entries()) {
      secured.push(await securePicture(entry, deps));
      onProgress?.(i + 1, fresh.length);
    }
    writeStored(deps.storage, [...current, ...secured]);
    setter((lib) => mergeCharacterEntries(lib, secured));
  } catch (e) {
    console.error("合并角色库失败:", e);
    try {
      const current = readStoredList<LibraryEntry>(STORAGE_KEYS.CHARACTERS, deps.storage);
      const fresh = missingEntries(current, list);
      if (fresh.length > 0) writeStored(deps.storage, [...current, ...fresh]);
      setter((lib) => mergeCharacterEntries(lib, missingEntries(lib, list)));
    } catch (again) {
      // The user's list stays as it is: an import never replaces it.
      console.error("降级处理也失败:", again);
    }
  }
}
