// An uploaded file kept by a node or dialog: its bytes live in the asset store, the node keeps
// this record (never a File or an object URL, which do not survive saving or a reload).
import { generateId } from "../common/ids";
import { assetStore } from "./assetStore";

export interface StoredFileRecord {
  assetId: string;
  name: string;
  type: string;
  size: number;
}

// Each upload gets its own remote URL: equal remote URLs count as one content in the store.
const uploadUrl = (assetId: string): string => `file://upload/${assetId}`;

export function isStoredFileRecord(value: unknown): value is StoredFileRecord {
  if (!value || typeof value !== "object") return false;
  const v = value as Partial<StoredFileRecord>;
  return typeof v.assetId === "string" && v.assetId !== "" && typeof v.name === "string";
}

/** Throws when the asset store cannot keep the bytes. */
export async function saveStoredFile(file: File): Promise<StoredFileRecord> {
  const assetId = `upload_${generateId()}`;
  if (!(await assetStore.saveBlobAsset(assetId, file, uploadUrl(assetId)))) throw new Error(`文件保存失败: ${file.name}`);
  return { assetId, name: file.name, type: file.type, size: file.size };
}

/** A stored record or a live File gives the File; anything else null. */
export async function loadStoredFile(value: unknown): Promise<File | null> {
  if (typeof File !== "undefined" && value instanceof File) return value;
  if (!isStoredFileRecord(value)) return null;
  const blob = await assetStore.getAssetBlob(value.assetId);
  if (!blob) {
    console.warn("[StoredFile] 文件已不在缓存中:", value.assetId, value.name);
    return null;
  }
  return new File([blob], value.name, { type: value.type || blob.type });
}
