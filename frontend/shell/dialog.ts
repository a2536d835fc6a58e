// Native file and folder pickers of the shell's dialog plug-in.
import { invoke, isDesktop } from "./bridge";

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

/** The question the shell asks before a deletion, unless the caller names its own. */
export const DELETE_QUESTION: MessageDialogOptions = { kind: "warning", title: "确认删除", okLabel: "删除", cancelLabel: "取消" };

/**
 * Asks the user to confirm; resolves to the answer. The shell's question dialog asks when there
 * is one, else (or when it fails) the page's own confirmation, which the shell may answer as a promise.
 */
export async function confirmAction(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  if (isDesktop()) {
    try {
      return (await ask(message, { ...DELETE_QUESTION, ...options })) === true;
    } catch (e) {
      console.warn("[dialog] 外壳确认对话框失败，改用页面确认:", e);
    }
  }
  if (typeof window === "undefined" || typeof window.confirm !== "function") return false;
  return (await (window.confirm(message) as boolean | Promise<boolean>)) === true;
}
