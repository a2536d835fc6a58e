// Focus on one node: Tab and Shift+Tab step through the media nodes with an animated view and a
// ripple; panels jump to the node a history entry belongs to.
import { useCallback, useEffect, useRef, useState, type Dispatch, type ReactNode, type RefObject, type SetStateAction } from "react";
import type { CanvasView, ConnectionRecord, NodeRecord } from "../canvas/types";
import {
  easeInOutCubic, FOCUS_ANIMATION_MS, FOCUS_RIPPLE_MS, findLocateTarget, interpolateView, mediaNodesInOrder, nodeCentre, pickFocusTarget,
  rippleDiameter, viewCentredOn, type LocatableItem,
} from "./nodeFocus";

export interface NodeFocusInput {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  /** The committed view. */
  view: CanvasView;
  setView: Dispatch<SetStateAction<CanvasView>>;
  selectedNodeId: string | null;
  setSelectedNodeId(id: string | null): void;
  setSelectedNodeIds(ids: ReadonlySet<string>): void;
  /** The canvas element, for the viewport size. */
  canvasRef: RefObject<HTMLElement | null>;
}

export interface FocusRipple {
  nodeId: string;
  /** Raised on every start, so the same node's ripple plays again. */
  counter: number;
}

const EDITABLE = '[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]';

function isTypingTarget(t: EventTarget | null): boolean {
  if (!(t instanceof HTMLElement)) return false;
  return t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.tagName === "SELECT" || t.isContentEditable || t.closest(EDITABLE) !== null;
}

function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

export function useNodeFocus(input: NodeFocusInput) {
  const latest = useLatest(input);
  const [ripple, setRipple] = useState<FocusRipple | null>(null);
  const frameRef = useRef(0);
  const rippleTimerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const viewport = useCallback(() => {
    const el = latest.current.canvasRef.current;
    return { width: el?.clientWidth || window.innerWidth, height: el?.clientHeight || window.innerHeight };
  }, [latest]);

  const selectOnly = useCallback((id: string) => {
    latest.current.setSelectedNodeId(id);
    latest.current.setSelectedNodeIds(new Set([id]));
  }, [latest]);

  const cancelAnimation = useCallback(() => {
    if (frameRef.current) cancelAnimationFrame(frameRef.current);
    frameRef.current = 0;
  }, []);

  const animateTo = useCallback((target: CanvasView) => {
    cancelAnimation();
    const from = { ...latest.current.view };
    let start: number | null = null;
    const step = (now: number) => {
      if (start === null) start = now;
      const t = Math.min(1, (now - start) / FOCUS_ANIMATION_MS);
      latest.current.setView(t >= 1 ? target : interpolateView(from, target, easeInOutCubic(t)));
      frameRef.current = t >= 1 ? 0 : requestAnimationFrame(step);
    };
    frameRef.current = requestAnimationFrame(step);
  }, [cancelAnimation, latest]);

  const startRipple = useCallback((nodeId: string) => {
    setRipple((r) => ({ nodeId, counter: (r?.counter ?? 0) + 1 }));
    clearTimeout(rippleTimerRef.current);
    rippleTimerRef.current = setTimeout(() => setRipple(null), FOCUS_RIPPLE_MS);
  }, []);

  /** Moves to the next (or previous) media node; false when there is none. */
  const focusNextMediaNode = useCallback((backwards: boolean): boolean => {
    const { nodes, selectedNodeId, view } = latest.current;
    const target = pickFocusTarget(mediaNodesInOrder(nodes), selectedNodeId, backwards);
    if (!target) return false;
    animateTo(viewCentredOn(target, view, viewport()));
    selectOnly(target.id);
    startRipple(target.id);
    return true;
  }, [animateTo, latest, selectOnly, startRipple, viewport]);

  const onLocateToNode = useCallback((item: LocatableItem) => {
    const { nodes, connections, view, setView } = latest.current;
    const target = findLocateTarget(item, nodes, connections);
    if (!target) return;
    cancelAnimation();
    setView(viewCentredOn(target, view, viewport()));
    selectOnly(target.id);
  }, [cancelAnimation, latest, selectOnly, viewport]);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Tab" || e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
      // Fields keep Tab for themselves.
      if (isTypingTarget(e.target) || isTypingTarget(document.activeElement)) return;
      if (focusNextMediaNode(e.shiftKey)) e.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [focusNextMediaNode]);

  useEffect(() => () => {
    cancelAnimation();
    clearTimeout(rippleTimerRef.current);
  }, [cancelAnimation]);

  const rippleNode = ripple ? input.nodes.find((n) => n.id === ripple.nodeId) : undefined;
  let rippleLayer: ReactNode = null;
  if (ripple && rippleNode) {
    const c = nodeCentre(rippleNode);
    const d = rippleDiameter(rippleNode);
    rippleLayer = (
      <div
        key={ripple.counter}
        className="node-focus-ripple"
        data-testid="node-focus-ripple"
        data-ripple-node-id={ripple.nodeId}
        aria-hidden="true"
        style={{ position: "absolute", left: c.x - d / 2, top: c.y - d / 2, width: d, height: d, pointerEvents: "none" }}
      />
    );
  }

  return { ripple, rippleLayer, onLocateToNode, focusNextMediaNode };
}

export type NodeFocus = ReturnType<typeof useNodeFocus>;
