// Holding the mouse still in a node's text field drags the node, so a node filled with text
// fields can still be moved. The node frame starts it from every press its content captures
// (bodies also get it as a frame service); the canvas registers the node press it hands the hold to.
import type { MouseEvent as ReactMouseEvent } from "react";

export const HOLD_TO_DRAG_MS = 300;
/** A text node is mostly text field: a slightly longer hold leaves room to start a selection. */
export const TEXT_NODE_HOLD_MS = 380;
/** |dx| + |dy| beyond this cancels the hold. */
export const HOLD_CANCEL_PX = 8;

export interface NodePressTarget {
  press(e: ReactMouseEvent, nodeId: string): void;
  isDragDisabled(nodeId: string): boolean;
}

export type StartHoldToDrag = (e: ReactMouseEvent | MouseEvent, nodeId: string, nodeType: string) => void;

const FIELD_SELECTOR = "textarea, input, [contenteditable='true'], [contenteditable='']";
const TEXT_INPUT_TYPES = new Set(["", "text", "search", "url", "tel", "password", "email"]);

export const holdDelayFor = (nodeType: string): number => (nodeType === "text-node" ? TEXT_NODE_HOLD_MS : HOLD_TO_DRAG_MS);

/** The user has text selected in this field (its own range, or the page's selection inside it). */
export function hasTextSelectionIn(field: Element): boolean {
  const textLike =
    field instanceof HTMLTextAreaElement || (field instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(field.type.toLowerCase()));
  if (textLike) {
    const { selectionStart, selectionEnd } = field;
    if (selectionStart !== null && selectionEnd !== null && selectionStart !== selectionEnd) return true;
  }
  const sel = typeof window.getSelection === "function" ? window.getSelection() : null;
  return Boolean(sel && !sel.isCollapsed && sel.anchorNode && field.contains(sel.anchorNode));
}

let pressTarget: NodePressTarget | null = null;
let cancelRunning: (() => void) | null = null;

/** The canvas hands its node press here while it is mounted; answers the unregister function. */
export function registerNodePress(target: NodePressTarget): () => void {
  pressTarget = target;
  return () => {
    if (pressTarget === target) pressTarget = null;
    cancelRunning?.();
  };
}

export const startHoldToDrag: StartHoldToDrag = (e, nodeId, nodeType) => {
  if (e.button !== 0 || e.shiftKey) return;
  const field = e.target instanceof Element ? e.target.closest(FIELD_SELECTOR) : null;
  const target = pressTarget;
  if (!field || !target || target.isDragDisabled(nodeId)) return;
  cancelRunning?.();
  const start = { x: e.clientX, y: e.clientY };
  const mods = { ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey };

  const onMove = (m: MouseEvent) => {
    if (Math.abs(m.clientX - start.x) + Math.abs(m.clientY - start.y) > HOLD_CANCEL_PX) cancel();
  };
  const cancel = () => {
    clearTimeout(timer);
    window.removeEventListener("mousemove", onMove, true);
    window.removeEventListener("mouseup", cancel, true);
    if (cancelRunning === cancel) cancelRunning = null;
  };
  const timer = setTimeout(() => {
    cancel();
    if (!field.isConnected || hasTextSelectionIn(field)) return;
    const frame = field.closest(".node-wrapper") ?? field.parentElement ?? field;
    // A plain left press on the frame at the press point: the node press then starts a drag.
    const press = {
      ...mods, shiftKey: false, button: 0, buttons: 1, clientX: start.x, clientY: start.y, target: frame, currentTarget: frame,
      nativeEvent: new MouseEvent("mousedown", { button: 0, clientX: start.x, clientY: start.y, ...mods }),
      stopPropagation() {}, preventDefault() {}, isDefaultPrevented: () => false, isPropagationStopped: () => false,
    } as unknown as ReactMouseEvent;
    pressTarget?.press(press, nodeId);
  }, holdDelayFor(nodeType));
  window.addEventListener("mousemove", onMove, true);
  window.addEventListener("mouseup", cancel, true);
  cancelRunning = cancel;
};
