// Saving bytes the page made under a name the user picks. The webview has no save-file picker,
// so in the shell the save dialog picks the path; in a plain browser the file is a download.
import { isDesktop } from "./bridge";
import { save } from "./dialog";
import { writeFile } from "./fs";

export interface SaveFileFilter {
  /** The file type's name as the picker lists it, e.g. "JSON 工作流文件". */
  name: string;
  mimeType: string;
  /** With the dot, e.g. ".json". */
  extension: string;
}

/**
 * Offers the bytes under `name`. Resolves true once written (or handed to the browser as a
 * download), false when the user cancelled the dialog; a write failure rejects.
 */
export async function saveFileAs(name: string, bytes: Uint8Array, filter: SaveFileFilter): Promise<boolean> {
  if (!isDesktop()) {
    downloadBytes(name, bytes, filter.mimeType);
    return true;
  }
  const path = await save({ defaultPath: name, filters: [{ name: filter.name, extensions: [filter.extension.replace(/^\./, "")] }] });
  if (path === null) return false;
  await writeFile(path, bytes);
  return true;
}

function downloadBytes(name: string, bytes: Uint8Array, mimeType: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
  // The click has started the download; the address is no longer needed after this turn.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
