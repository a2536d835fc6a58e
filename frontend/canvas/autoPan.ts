// Moving the view while a drag nears a window edge.
import { useEffect, useRef } from "react";

export const AUTO_PAN_BAND = 50;

function speed(d: number): number {
  return d < AUTO_PAN_BAND ? 3 + 12 * (1 - d / AUTO_PAN_BAND) : 0;
}

/** View movement for one frame; left wins over right and top over bottom. */
export function autoPanDelta(pointer: { x: number; y: number }, width: number, height: number): { dx: number; dy: number } {
  const left = speed(pointer.x);
  const right = speed(width - pointer.x);
  const top = speed(pointer.y);
  const bottom = speed(height - pointer.y);
  return { dx: left > 0 ? left : right > 0 ? -right : 0, dy: top > 0 ? top : bottom > 0 ? -bottom : 0 };
}

/** While `active`, calls `pan` every animation frame with the movement the pointer asks for. */
export function useAutoPan(active: boolean, pan: (dx: number, dy: number) => void): void {
  const panRef = useRef(pan);
  panRef.current = pan;
  useEffect(() => {
    if (!active) return;
    let pointer: { x: number; y: number } | null = null;
    let frame = 0;
    const onMove = (e: MouseEvent) => {
      pointer = { x: e.clientX, y: e.clientY };
    };
    const tick = () => {
      if (pointer) {
        const { dx, dy } = autoPanDelta(pointer, window.innerWidth, window.innerHeight);
        if (dx !== 0 || dy !== 0) panRef.current(dx, dy);
      }
      frame = requestAnimationFrame(tick);
    };
    window.addEventListener("mousemove", onMove);
    frame = requestAnimationFrame(tick);
    return () => {
      window.removeEventListener("mousemove", onMove);
      cancelAnimationFrame(frame);
    };
  }, [active]);
}
