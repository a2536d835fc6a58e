// Work that should happen at most once a frame: before the next frame is drawn, or after a short
// timer when the window draws none (hidden or not composited), so it is never held back for good.

export const FRAME_FALLBACK_MS = 100;

export function nextFrame(f: () => void, fallbackMs = FRAME_FALLBACK_MS): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    f();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, fallbackMs);
}
