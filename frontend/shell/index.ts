export type { CorvalendixShell, ShellEvent } from "./bridge";
export {
  asBytes,
  currentWindowLabel,
  emit,
  errorText,
  invoke,
  isDesktop,
  listen,
  SHELL_UNAVAILABLE,
} from "./bridge";
export { getIdentifier, getName, getShellVersion, getVersion } from "./app";
export { deleteSecret, getSecret, setSecret } from "./credentials";
export type { BaseDirectory, DirEntry, FsOptions, MkdirOptions, RemoveOptions, WriteOptions } from "./fs";
export { bytesToBase64, exists, mkdir, readDir, readFile, readTextFile, remove, writeFile, writeTextFile } from "./fs";
export type { DialogFilter, MessageDialogOptions, OpenDialogOptions, SaveDialogOptions } from "./dialog";
export { ask as askDialog, confirmAction, DELETE_QUESTION, open as openDialog, save as saveDialog } from "./dialog";
export type { SaveFileFilter } from "./saveFile";
export { saveFileAs } from "./saveFile";
export { join as joinPath, resolveDirectory } from "./path";
export { CLOSE_REQUESTED_EVENT, destroyCurrentWindow, onCloseRequested, setWindowTitle } from "./window";
