// Zoom by wheel and pan by drag for the lightbox image. Input is gathered per animation frame
// and written straight to the element's transform; state is committed after the gesture.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { clampZoom, ZOOM_COMMIT_MS, ZOOM_STEP } from "./viewerState";

export interface ZoomPan {
  zoom: number;
  offset: { x: number; y: number };
  onMouseDown(e: ReactMouseEvent): void;
}

export function useZoomPan(imageRef: RefObject<HTMLImageElement>, resetKey: string): ZoomPan {
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const live = useRef({ zoom: 1, x: 0, y: 0, pending: 0, frame: 0, commit: 0 as ReturnType<typeof setTimeout> | 0 });

  const write = useCallback(() => {
    const el = imageRef.current;
    const l = live.current;
    if (el) el.style.transform = `scale(${l.zoom}) translate(${l.x / l.zoom}px, ${l.y / l.zoom}px)`;
  }, [imageRef]);

  // A new image or view starts at 1x, centred.
  useEffect(() => {
    const l = live.current;
    cancelAnimationFrame(l.frame);
    if (l.commit) clearTimeout(l.commit);
    Object.assign(l, { zoom: 1, x: 0, y: 0, pending: 0, frame: 0, commit: 0 });
    setZoom(1);
    setOffset({ x: 0, y: 0 });
    write();
  }, [resetKey, write]);

  useEffect(() => {
    const el = imageRef.current?.parentElement;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const l = live.current;
      l.pending += e.deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP;
      if (!l.frame) {
        l.frame = requestAnimationFrame(() => {
          l.frame = 0;
          l.zoom = clampZoom(l.zoom + l.pending);
          l.pending = 0;
          write();
        });
      }
      if (l.commit) clearTimeout(l.commit);
      l.commit = setTimeout(() => {
        l.commit = 0;
        setZoom(l.zoom);
      }, ZOOM_COMMIT_MS);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [imageRef, write, resetKey]);

  useEffect(
    () => () => {
      const l = live.current;
      cancelAnimationFrame(l.frame);
      if (l.commit) clearTimeout(l.commit);
    },
    [],
  );

  const onMouseDown = useCallback(
    (e: ReactMouseEvent) => {
      if (e.button !== 0 && e.button !== 1) return;
      if (e.button === 1) e.preventDefault();
      e.stopPropagation();
      const l = live.current;
      const start = { x: e.clientX, y: e.clientY, ox: l.x, oy: l.y };
      let moved: { x: number; y: number } | null = null;
      let frame = 0;
      const onMove = (ev: MouseEvent) => {
        moved = { x: ev.clientX, y: ev.clientY };
        if (frame) return;
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (!moved) return;
          l.x = start.ox + moved.x - start.x;
          l.y = start.oy + moved.y - start.y;
          write();
        });
      };
      const onUp = () => {
        window.removeEventListener("mousemove", onMove);
        window.removeEventListener("mouseup", onUp);
        cancelAnimationFrame(frame);
        if (moved) {
          l.x = start.ox + moved.x - start.x;
          l.y = start.oy + moved.y - start.y;
          write();
        }
        setOffset({ x: l.x, y: l.y });
      };
      window.addEventListener("mousemove", onMove);
      window.addEventListener("mouseup", onUp);
    },
    [write],
  );

  return { zoom, offset, onMouseDown };
}
