// An uploaded file kept by a node or dialog: its bytes live in the asset store, the node keeps
// this record (never a File or an object URL). (Outline: the bodies come with the upload work.)

export interface StoredFileRecord {
  assetId: string;
  name: string;
  type: string;
  size: number;
}

export function saveStoredFile(file: File): Promise<StoredFileRecord> {
  return Promise.reject(new Error(`saveStoredFile(${file.name}) is not built yet`));
}
/** A stored record or a live File gives the File; anything else null. */
export function loadStoredFile(value: unknown): Promise<File | null> {
  return Promise.reject(new Error(`loadStoredFile(${typeof value}) is not built yet`));
}
