// File names derived from asset ids, shared by the export's temporary files and the import's
// thumbnail files.

/** The id with every character other than A-Z, a-z, 0-9, "_" and "-" replaced by "_". */
export function safeAssetFileName(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/g, "_");
}
