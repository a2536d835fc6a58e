// The wheel over the canvas: scrollable places inside nodes scroll, everything else zooms
// around the pointer.
import { useEffect, useRef, type RefObject } from "react";
import type { CanvasView } from "./types";
import { wheelZoomFactor, zoomAroundPoint } from "./view";

/** What the wheel does over `target`: scroll a box, only stop, or nothing (zoom). */
export type WheelScroll = { kind: "scroll"; el: HTMLElement; clamp: boolean } | { kind: "stop" } | null;

const scrollsY = (el: Element): boolean => {
  const o = getComputedStyle(el).overflowY;
  return o === "auto" || o === "scroll";
};
const hasClass = (el: Element, ...names: string[]): boolean => names.some((n) => el.classList.contains(n));
const isGridList = (el: Element): boolean => el.classList.contains("grid") && hasClass(el, "overflow-y-auto", "custom-scrollbar");
const textareaIn = (el: Element | null): HTMLElement | null => (el ? el.querySelector("textarea") : null);
const scroll = (el: HTMLElement | null, clamp = true): WheelScroll => (el ? { kind: "scroll", el, clamp } : { kind: "stop" });

const CONTAINER_CLASSES = ["video-input-container", "video-analyze-container", "storyboard-container"];
const isStoryboardFrame = (el: Element): boolean => ["flex", "flex-col", "h-full", "rounded-xl", "overflow-hidden"].every((c) => el.classList.contains(c));

function containerScrollBox(container: HTMLElement): HTMLElement | null {
  if (isStoryboardFrame(container) || container.classList.contains("storyboard-container")) {
    const box = container.querySelector<HTMLElement>(".flex-1.overflow-y-auto.custom-scrollbar") ?? container.querySelector<HTMLElement>(".flex-1.overflow-y-auto");
    if (box) return box;
  }
  const grid = Array.from(container.querySelectorAll<HTMLElement>(".grid")).find(isGridList);
  if (grid) return grid;
  const any = container.querySelector<HTMLElement>(".overflow-y-auto, .custom-scrollbar, [class*='overflow-y']");
  if (any) return any;
  return scrollsY(container) ? container : null;
}

export function findWheelScroll(target: Element, canvas: Element): WheelScroll {
  const custom = target.closest(".custom-scrollbar, .rh-scroll-minimal");
  if (custom instanceof HTMLElement && hasClass(custom, "max-h-64", "overflow-y-auto")) return scroll(custom);
  if (target.closest("[data-model-select-area]")) return { kind: "stop" };
  const table = target.closest<HTMLElement>("[data-table-editor-scroll]");
  if (table) return scrollsY(table) ? scroll(table) : { kind: "stop" };
  const code = target.closest("[data-chart-json-code]");
  if (code) return scroll(target instanceof HTMLTextAreaElement ? target : textareaIn(code));
  const dropdown = target.closest<HTMLElement>("[data-chart-style-dropdown]");
  if (dropdown) return scroll(dropdown);
  if (target.closest("[data-chart-cell-area]")) return scroll(target instanceof HTMLTextAreaElement ? target : textareaIn(target.closest("[data-chart-cell]")));
  const prompt = target.closest("[data-table-editor-prompt]");
  if (prompt) return scroll(target instanceof HTMLTextAreaElement ? target : textareaIn(prompt));
  if (target instanceof HTMLTextAreaElement) {
    const inTextNode = target.closest("[data-node-type='text-node'], .text-node-container, [class*='custom-agent']");
    if (target.hasAttribute("data-scrollable") || inTextNode || target.hasAttribute("data-node-id") || target.hasAttribute("data-node-type")) return scroll(target, false);
  }
  if (target instanceof HTMLElement && (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement)) return scroll(target, false);
  const grid = target.closest(".grid");
  if (grid instanceof HTMLElement && isGridList(grid) && (scrollsY(grid) || hasClass(grid, "overflow-y-auto", "custom-scrollbar"))) return scroll(grid);
  for (let el: Element | null = target; el && el !== canvas; el = el.parentElement) {
    if (el instanceof HTMLElement && (hasClass(el, ...CONTAINER_CLASSES) || isStoryboardFrame(el))) {
      const box = containerScrollBox(el);
      if (box) return scroll(box);
      break;
    }
  }
  if (target.closest(".video-frames-grid") || target.closest(".video-input-container .grid")) return { kind: "stop" };
  return null;
}

export function applyWheelScroll(s: Exclude<WheelScroll, null>, deltaY: number): void {
  if (s.kind !== "scroll") return;
  const next = s.el.scrollTop + deltaY;
  s.el.scrollTop = s.clamp ? Math.min(Math.max(0, next), Math.max(0, s.el.scrollHeight - s.el.clientHeight)) : next;
}

export interface CanvasWheelOptions {
  canvasRef: RefObject<HTMLElement | null>;
  getView: () => CanvasView;
  setView: (view: CanvasView) => void;
  isZoomLocked?: boolean;
}

/** One non-passive wheel listener on the canvas element. */
export function useCanvasWheel({ canvasRef, getView, setView, isZoomLocked = false }: CanvasWheelOptions): void {
  const opts = useRef({ getView, setView, isZoomLocked });
  opts.current = { getView, setView, isZoomLocked };
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const onWheel = (e: WheelEvent) => {
      const { getView: get, setView: set, isZoomLocked: locked } = opts.current;
      if (locked) return;
      if (e.target instanceof Element) {
        const s = findWheelScroll(e.target, canvas);
        if (s) {
          e.preventDefault();
          e.stopImmediatePropagation();
          applyWheelScroll(s, e.deltaY);
          return;
        }
      }
      if (e.cancelable) e.preventDefault();
      const rect = canvas.getBoundingClientRect();
      set(zoomAroundPoint(get(), wheelZoomFactor(e.deltaY, e.ctrlKey), { x: e.clientX - rect.left, y: e.clientY - rect.top }));
      window.dispatchEvent(new CustomEvent("canvasActivity"));
    };
    canvas.addEventListener("wheel", onWheel, { passive: false });
    return () => canvas.removeEventListener("wheel", onWheel);
  }, [canvasRef]);
}
