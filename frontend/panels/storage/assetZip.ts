// The asset store as one ZIP archive: one entry per record with a blob, read one at a time and
// stored as they are (media are compressed already; deflating them again costs time, not space).
import JSZip from "jszip";
import type { AssetRecord } from "../../media/assetStore";
import { uniqueNamer } from "../downloads/naming";
import { TAG, zipEntryName } from "./storageRules";

export type ReadRecord = (id: string) => Promise<Pick<AssetRecord, "blob" | "mimeType"> | null>;

export async function buildAssetZip(ids: readonly string[], read: ReadRecord, onProgress?: (current: number, total: number) => void): Promise<{ blob: Blob; written: number }> {
  const zip = new JSZip();
  const unique = uniqueNamer();
  let written = 0;
  for (const id of ids) {
    try {
      const record = await read(id);
      if (!record?.blob) continue;
      zip.file(unique(zipEntryName(id, record.mimeType || record.blob.type)), record.blob, { binary: true, compression: "STORE" });
      written++;
      onProgress?.(written, ids.length);
    } catch (e) {
      console.error(`${TAG} Failed to export asset ${id}:`, e);
    }
  }
  const blob = await zip.generateAsync({ type: "blob", compression: "STORE" });
  return { blob, written };
}
