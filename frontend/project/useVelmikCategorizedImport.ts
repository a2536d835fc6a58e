// Opening a project folder: the backend reads the container, the page loads its asset files into
// the asset store and the cache directory, resolves the "@asset:" references and replaces the
// document in one step.

/** Percent and message of a long project operation. */
export type ProjectProgress = (percent: number, message: string) => void;

export interface ImportOutcome {
  success: boolean;
  nodeCount?: number;
  connectionCount?: number;
  historyCount?: number;
  groupCount?: number;
  message?: string;
  cancelled?: boolean;
  /** What could not be imported (assets, skipped entries), one text each; shown under the result. */
  failures: string[];
}

export interface VelmikImport {
  /** Asks for a folder, then imports it; null when the chooser was cancelled. */
  importFromVelmikFolder(onProgress: ProjectProgress): Promise<ImportOutcome | null>;
  importFromVelmikContainer(containerPath: string, onProgress: ProjectProgress): Promise<ImportOutcome>;
  cancelImport(): void;
}

export function useVelmikCategorizedImport(): VelmikImport {
  const notBuilt = () => Promise.reject(new Error("not built yet"));
  return { importFromVelmikFolder: notBuilt, importFromVelmikContainer: notBuilt, cancelImport: () => {} };
}
