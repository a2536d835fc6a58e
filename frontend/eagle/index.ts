// The bridge to the Eagle asset library. Until its client is written every call answers that
// Eagle is not available, so callers take their "Eagle is not running" path.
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

export const EAGLE_NOT_AVAILABLE = "not available";

export function checkEagleAvailable(): Promise<boolean> {
  return Promise.resolve(false);
}

export function getEagleFolders(): Promise<EagleFolder[]> {
  return Promise.reject(new Error(EAGLE_NOT_AVAILABLE));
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

export function getEagleItems(_query: EagleItemQuery = {}): Promise<EagleItem[]> {
  return Promise.reject(new Error(EAGLE_NOT_AVAILABLE));
}

export function getEagleItemThumbnailPath(_itemId: string): Promise<string | undefined> {
  return Promise.resolve(undefined);
}

export function getEagleItemFilePath(_itemId: string): Promise<string | undefined> {
  return Promise.resolve(undefined);
}

export function resetEaglePackagedFallback(): void {
  // Nothing remembered yet: there is no port choice to forget.
}
