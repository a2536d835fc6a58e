// Native file and folder pickers of the shell's dialog plug-in.
import { invoke } from "./bridge";

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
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
