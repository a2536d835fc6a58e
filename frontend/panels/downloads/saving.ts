// Writing downloaded files: into the download folder through the shell's file system, else as
// a download the user places (the shell's save dialog, or a browser download).
import { errorText, exists, isDesktop, joinPath, mkdir, openDialog, resolveDirectory, saveFileAs, writeFile } from "../../shell";

export const DEFAULT_DOWNLOAD_FOLDER = "Corvalendix_Media";
/** Written by the storage dialog: an absolute folder, or one relative to Documents. */
export const DOWNLOAD_DIRECTORY_KEY = "corvalendix_download_directory";
const DOCUMENTS = { baseDir: "Document" } as const;

/** Begins with "/" or a drive letter and a colon. */
export function isAbsoluteFolder(folder: string): boolean {
  return folder.startsWith("/") || /^[A-Za-z]:/.test(folder);
}

export function storedDownloadFolder(storage: Pick<Storage, "getItem"> = window.localStorage): string | null {
  try {
    return storage.getItem(DOWNLOAD_DIRECTORY_KEY) || null;
  } catch (e) {
    console.error("[App] 读取下载目录失败:", e);
    return null;
  }
}

/** The download folder's absolute path, for pre-filling the save dialog; null when unknown. */
async function downloadFolderPath(): Promise<string | null> {
  const folder = storedDownloadFolder() || DEFAULT_DOWNLOAD_FOLDER;
  if (isAbsoluteFolder(folder)) return folder;
  try {
    return await resolveDirectory("Document", folder);
  } catch (e) {
    console.warn("[download] 无法解析文档文件夹:", errorText(e));
    return null;
  }
}

async function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

/** Writes into the folder (creating it) and returns the folder's absolute path when known. */
async function writeIntoFolder(blob: Blob, name: string, folder: string): Promise<string> {
  const bytes = await blobBytes(blob);
  if (isAbsoluteFolder(folder)) {
    if (!(await exists(folder))) await mkdir(folder, { recursive: true });
    await writeFile(await joinPath(folder, name), bytes);
    return folder;
  }
  if (!(await exists(folder, DOCUMENTS))) await mkdir(folder, { ...DOCUMENTS, recursive: true });
  await writeFile(`${folder}/${name}`, bytes, DOCUMENTS);
  try {
    return await resolveDirectory("Document", folder);
  } catch (e) {
    console.warn("[download] 无法解析文档文件夹:", errorText(e));
    return `Documents/${folder}`;
  }
}

/**
 * Offers the file for the user to place: in the shell the save dialog opened on `folder` + name
 * (the webview tells the page nothing of its own downloads), else a browser download. False when
 * the user cancelled the dialog. The dialog opens on the download folder unless told another.
 */
export async function offerFile(blob: Blob, name: string, folder?: string): Promise<boolean> {
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot) : "";
  const where = isDesktop() ? (folder ?? (await downloadFolderPath())) : null;
  const defaultPath = where ? `${where.replace(/[\\/]+$/, "")}/${name}` : name;
  return saveFileAs(defaultPath, await blobBytes(blob), { name: ext ? `${ext.slice(1).toUpperCase()} 文件` : "文件", mimeType: blob.type || "application/octet-stream", extension: ext || ".bin" });
}

/** The folder written, or empty text after the file was offered as a download instead. */
export async function saveToDownloadFolder(blob: Blob, name: string, folderSetting: string | null): Promise<string> {
  try {
    return await writeIntoFolder(blob, name, folderSetting || DEFAULT_DOWNLOAD_FOLDER);
  } catch (e) {
    console.warn("[download] 写入下载目录失败，改为浏览器下载:", errorText(e));
    await offerFile(blob, name);
    return "";
  }
}

export type SaveOutcome = { saved: true; folder: string } | { saved: false };

/**
 * The saver of one batch. When the download folder fails, the shell asks once for another
 * folder and the rest of the batch goes there; without one each file is offered by itself.
 */
export function createBatchSaver(folderSetting: string | null): (blob: Blob, name: string) => Promise<SaveOutcome> {
  let picked: string | null | undefined;
  let folderFailed = false;
  return async (blob, name) => {
    if (!folderFailed) {
      try {
        return { saved: true, folder: await writeIntoFolder(blob, name, folderSetting || DEFAULT_DOWNLOAD_FOLDER) };
      } catch (e) {
        console.warn("[download] 写入下载目录失败:", errorText(e));
        folderFailed = true;
      }
    }
    if (isDesktop() && picked === undefined) {
      try {
        picked = await openDialog({ directory: true, title: "选择保存文件夹" });
      } catch (e) {
        console.warn("[download] 无法选择文件夹:", errorText(e));
        picked = null;
      }
    }
    if (picked) {
      try {
        return { saved: true, folder: await writeIntoFolder(blob, name, picked) };
      } catch (e) {
        console.warn("[download] 写入所选文件夹失败:", errorText(e));
        picked = null;
      }
    }
    return (await offerFile(blob, name)) ? { saved: true, folder: "" } : { saved: false };
  };
}
