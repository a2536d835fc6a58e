// Native file and folder pickers of the shell's dialog plug-in.
import { invoke } from "./bridge";

/** One entry of a picker's file-type list; extensions without the dot ("json"). */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A file name, or a path whose folder the dialog opens in. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/**
 * Shows the open dialog. Resolves to the picked path (a list with `multiple`), or null when
 * the user cancels. A picked path joins the file-system scope.
 */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { ...options });
}

/**
 * Shows the save dialog. Resolves to the chosen path, or null when the user cancels; the path
 * joins the file-system scope, so the page may write it.
 */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { ...options });
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** Asks a question; resolves to true when the user picks the ok button. */
export function ask(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|ask", { message, ...options });
}
