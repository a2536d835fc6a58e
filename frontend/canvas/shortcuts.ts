// Canvas shortcuts as data: one table read by the keyboard hook and by the buttons that show
// the same actions, so a key and its button never disagree.

export type CanvasActionId = "save" | "quickSave" | "undo" | "redo" | "delete" | "copy" | "paste";

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey?: boolean;
}

export interface CanvasAction {
  id: CanvasActionId;
  label: string;
  shortcut: string;
  matches(e: KeyLike): boolean;
}

const mod = (e: KeyLike): boolean => e.ctrlKey || e.metaKey;
// Letters are compared case-insensitively: Shift and Caps Lock deliver capitals.
const letter = (e: KeyLike, l: string): boolean => e.key.toLowerCase() === l;

export const CANVAS_ACTIONS: readonly CanvasAction[] = [
  { id: "quickSave", label: "快速保存", shortcut: "Ctrl+Shift+S", matches: (e) => mod(e) && e.shiftKey && letter(e, "s") },
  { id: "save", label: "保存项目", shortcut: "Ctrl+S", matches: (e) => mod(e) && !e.shiftKey && letter(e, "s") },
  { id: "undo", label: "撤销", shortcut: "Ctrl+Z", matches: (e) => mod(e) && !e.shiftKey && letter(e, "z") },
  { id: "redo", label: "重做", shortcut: "Ctrl+Y", matches: (e) => mod(e) && (letter(e, "y") || (e.shiftKey && letter(e, "z"))) },
  { id: "copy", label: "复制", shortcut: "Ctrl+C", matches: (e) => mod(e) && letter(e, "c") },
  { id: "paste", label: "粘贴", shortcut: "Ctrl+V", matches: (e) => mod(e) && letter(e, "v") },
  { id: "delete", label: "删除", shortcut: "Delete", matches: (e) => ["Delete", "Backspace", "Del"].includes(e.key) || e.code === "Delete" },
];

export function matchCanvasAction(e: KeyLike): CanvasAction | undefined {
  return CANVAS_ACTIONS.find((a) => a.matches(e));
}

export function canvasAction(id: CanvasActionId): CanvasAction {
  const a = CANVAS_ACTIONS.find((x) => x.id === id);
  if (!a) throw new Error(`[shortcuts] unknown action ${id}`);
  return a;
}

/** Text fields keep their own keys. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable;
}
