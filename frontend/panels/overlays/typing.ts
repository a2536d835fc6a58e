// Single-key shortcuts of the overlays must not fire while the user types.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT" || target.isContentEditable || target.closest("[contenteditable='true'], [contenteditable='']") !== null;
}
