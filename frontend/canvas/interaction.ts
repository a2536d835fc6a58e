// The pointer state machine of the canvas: pan, box selection, Alt-box grouping, node drag
// with snapping, resize, connection drags and batch connection drags. Gesture state lives in refs; element styles are
// written directly at most once per animation frame, and records are committed on a short
// timer and on mouse up.
import { useCallback, useEffect, useMemo, useRef, type Dispatch, type MutableRefObject, type RefObject, type SetStateAction } from "react";
import { batchConnectionsTo, batchLineAnchors, type BatchDrag } from "./batchConnect";
import { drawBatchLines } from "./batchLines";
import { connectionLineOptimizer, getDragEdgeThrottle, getNodePositionCommitDelay } from "./chrome/performance";
import { duplicateNodes } from "./clipboard";
import { addConnection, connectionForDrop, flashNode, withPreviewLink, type ConnectionDrag, type DropSpot } from "./connections";
import { nodesInRect, selectionBoxToCanvas, selectionRect, type SelectionBox } from "./geometry";
import { computeResize, parseImageSizeRatio, type ResizeDirection } from "./resize";
import { snapGroupPositions, snapNodePosition, type AlignmentGuide } from "./snapping";
import type { CanvasView, ConnectionRecord, NodeRecord, Point, Rect } from "./types";
import { screenToCanvas } from "./view";

export const PAN_THRESHOLD_SQ = 16;
export const INTERACTING_CLASS = "canvas-interacting";

export type InteractionKind = "panning" | "selecting" | "dragging" | "resizing" | "connecting" | null;

export interface AddMenuRequest {
  /** Client position of the menu. */
  screen: Point;
  /** The button the menu opened from: the menu sits beside it. */
  anchor?: Element;
  /** Canvas position where a new node goes. */
  canvas: Point;
  sourceNodeId?: string;
  /** Every source of a batch drag dropped on the empty canvas. */
  sourceNodeIds?: string[];
  targetNodeId?: string;
  inputType?: string;
}

export interface ViewController {
  liveRef: MutableRefObject<CanvasView>;
  setView(view: CanvasView): void;
  flushView(view: CanvasView): void;
}

export interface CanvasInteractionOptions {
  canvasRef: RefObject<HTMLElement | null>;
  view: ViewController;
  /** The committed view, for gestures that start from it. */
  getCommittedView(): CanvasView;
  commitView(view: CanvasView): void;
  nodesRef: MutableRefObject<NodeRecord[]>;
  connectionsRef: MutableRefObject<ConnectionRecord[]>;
  setNodes: Dispatch<SetStateAction<NodeRecord[]>>;
  setConnections: Dispatch<SetStateAction<ConnectionRecord[]>>;
  selectedNodeIdsRef: MutableRefObject<ReadonlySet<string>>;
  setSelection(single: string | null, all: ReadonlySet<string>): void;
  setSelectedConnectionId(id: string | null): void;
  snapEnabledRef: MutableRefObject<boolean>;
  nodeElements: ReadonlyMap<string, HTMLElement>;
  pointerRef: MutableRefObject<Point>;
  selectionRectRef: RefObject<HTMLElement | null>;
  altBoxRef: RefObject<HTMLElement | null>;
  dragLineRef: RefObject<SVGPathElement | null>;
  isDraggingGroupRef: MutableRefObject<boolean>;
  generateId(): string;
  onNodesMoving(boxes: ReadonlyMap<string, Rect>): void;
  onGuides(guides: AlignmentGuide[]): void;
  onBoxSelectComplete(ids: string[]): void;
  onAltBoxComplete(ids: string[]): void;
  onDropNodeOntoGroup(x: number, y: number, ids: string[]): void;
  onOpenAddMenu(request: AddMenuRequest): void;
  onInteraction(kind: InteractionKind): void;
  /** Fixed position commit delay; the active render preset's otherwise. */
  commitDelayMs?: number;
  /** Videos stop while the canvas pans or a box is drawn, and play again on mouse up. */
  freezeAllVideos?(): void;
  unfreezeVideos?(): void;
  /** The lines of a batch drag are drawn into this group (screen pixels). */
  batchLinesRef?: RefObject<SVGGElement | null>;
  /** A single connection drag started (its drag) or ended (null). */
  onConnectingChange?(drag: ConnectionDrag | null): void;
  /** Pointer position in canvas units while a connection or batch drag runs. */
  onConnectingPointer?(p: Point): void;
}

interface DragState {
  nodeId: string;
  mouseStart: Point;
  viewStart: CanvasView;
  /** Start positions and sizes of every node that moves. */
  starts: Map<string, Rect>;
  pending: Map<string, Rect> | null;
}

interface ResizeState {
  nodeId: string;
  direction: ResizeDirection;
  start: Rect;
  ratio: number | null;
  last: Rect | null;
}

type Gesture =
  | { kind: "pending-pan"; start: Point; last: Point }
  | { kind: "panning"; last: Point }
  | { kind: "selecting"; box: SelectionBox }
  | { kind: "altbox"; start: Point; end: Point }
  | { kind: "dragging"; drag: DragState }
  | { kind: "resizing"; resize: ResizeState }
  | { kind: "connecting"; drag: ConnectionDrag; lastClient: Point }
  | { kind: "batch"; drag: BatchDrag; lastClient: Point }
  | null;

const sameDrag = (a: ConnectionDrag | null, b: ConnectionDrag | null): boolean =>
  a === b || (a !== null && b !== null && a.kind === b.kind && a.nodeId === b.nodeId && (a.kind === "target" ? a.inputType : undefined) === (b.kind === "target" ? b.inputType : undefined));

const BLOCKING_SELECTOR = [
  "button", "input", "img", "textarea", "select", "video", "[contenteditable='true']",
  ".clickable-area", ".edge-hit-path", ".edge-delete-btn", ".mj-grid-quadrant", ".node-dropdown-button", ".node-dropdown-menu",
  "[data-chart-row-col]", ".node-wrapper", ".connector", ".input-point", "[data-image-reorder-thumb]", "[data-canvas-overlay]",
].join(",");

const boxOf = (n: NodeRecord): Rect => ({ x: n.x, y: n.y, width: n.width, height: n.height });

function setBodyInteracting(on: boolean): void {
  document.body.classList.toggle(INTERACTING_CLASS, on);
}

export function writeNodeBox(el: HTMLElement | undefined, box: Rect, withSize = false): void {
  if (!el) return;
  el.style.transform = `translate3d(${box.x}px, ${box.y}px, 0)`;
  if (withSize) {
    el.style.width = `${box.width}px`;
    el.style.height = `${box.height}px`;
  }
}

export function useCanvasInteraction(options: CanvasInteractionOptions) {
  const o = useRef(options);
  o.current = options;
  const gesture = useRef<Gesture>(null);
  const rectRef = useRef<DOMRect | null>(null);
  const frameRef = useRef(0);
  const commitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastMouse = useRef<Point>({ x: 0, y: 0 });

  const canvasRect = (): DOMRect => {
    if (!rectRef.current) rectRef.current = o.current.canvasRef.current?.getBoundingClientRect() ?? new DOMRect();
    return rectRef.current;
  };
  // Helpers that read only refs stay plain; those built on other helpers are memoised once, so the handlers keep one identity.
  const toCanvas = useCallback((clientX: number, clientY: number): Point => {
    const r = canvasRect();
    return screenToCanvas(o.current.view.liveRef.current, { x: clientX - r.left, y: clientY - r.top });
  }, []);

  const guidesShown = useRef(false);
  const reportGuides = (guides: AlignmentGuide[]) => {
    if (!guides.length && !guidesShown.current) return;
    guidesShown.current = guides.length > 0;
    o.current.onGuides(guides);
  };

  const reportedDrag = useRef<ConnectionDrag | null>(null);
  const setGesture = (g: Gesture) => {
    gesture.current = g;
    const kind: InteractionKind =
      g === null || g.kind === "pending-pan" || g.kind === "altbox" ? null : g.kind === "batch" ? "connecting" : g.kind;
    o.current.onInteraction(kind);
    setBodyInteracting(kind === "panning" || kind === "selecting" || kind === "dragging" || kind === "resizing");
    const drag = g?.kind === "connecting" ? g.drag : null;
    if (!sameDrag(drag, reportedDrag.current)) {
      reportedDrag.current = drag;
      o.current.onConnectingChange?.(drag);
    }
  };

  const schedule = (fn: () => void) => {
    if (frameRef.current) return;
    frameRef.current = requestAnimationFrame(() => {
      frameRef.current = 0;
      fn();
    });
  };

  // ---- pan ---------------------------------------------------------------
  const panBy = useCallback((dx: number, dy: number, now = false) => {
    const v = o.current.view.liveRef.current;
    const next = { ...v, x: v.x + dx, y: v.y + dy };
    if (now) o.current.view.flushView(next);
    else o.current.view.setView(next);
  }, []);

  // ---- node drag -----------------------------------------------------------
  // Connection redraws during a drag are throttled; the last boxes are drawn when the wait is over.
  const edgeRef = useRef<{ lastAt: number; timer: ReturnType<typeof setTimeout> | null; boxes: ReadonlyMap<string, Rect> | null }>({ lastAt: -Infinity, timer: null, boxes: null });
  const flushEdges = useCallback(() => {
    const edge = edgeRef.current;
    if (edge.timer) clearTimeout(edge.timer);
    edge.timer = null;
    const boxes = edge.boxes;
    edge.boxes = null;
    if (!boxes) return;
    edge.lastAt = performance.now();
    o.current.onNodesMoving(boxes);
  }, []);
  const redrawEdges = useCallback((boxes: ReadonlyMap<string, Rect>) => {
    const edge = edgeRef.current;
    edge.boxes = boxes;
    const wait = edge.lastAt + getDragEdgeThrottle() - performance.now();
    if (wait <= 0) flushEdges();
    else if (!edge.timer) edge.timer = setTimeout(flushEdges, wait);
  }, [flushEdges]);

  const commitPositions = useCallback((positions: ReadonlyMap<string, Rect>) => {
    if (positions.size === 0) return;
    o.current.setNodes((nodes) =>
      nodes.map((n) => {
        const p = positions.get(n.id);
        return p && (p.x !== n.x || p.y !== n.y) ? { ...n, x: p.x, y: p.y } : n;
      }),
    );
  }, []);

  const flushDragCommit = useCallback(() => {
    if (commitTimer.current) clearTimeout(commitTimer.current);
    commitTimer.current = null;
    const g = gesture.current;
    if (g?.kind === "dragging" && g.drag.pending) {
      commitPositions(g.drag.pending);
      g.drag.pending = null;
    }
  }, [commitPositions]);

  const moveDrag = useCallback((drag: DragState, client: Point) => {
    const { view, snapEnabledRef, nodesRef, nodeElements } = o.current;
    const live = view.liveRef.current;
    // The view may move under a still pointer (auto-pan): keep the node under the pointer.
    const dx = (client.x - drag.mouseStart.x - (live.x - drag.viewStart.x)) / live.zoom;
    const dy = (client.y - drag.mouseStart.y - (live.y - drag.viewStart.y)) / live.zoom;
    const targets = new Map<string, Rect>();
    for (const [id, s] of drag.starts) targets.set(id, { ...s, x: s.x + dx, y: s.y + dy });
    let guides: AlignmentGuide[] = [];
    if (snapEnabledRef.current) {
      const others = nodesRef.current.filter((n) => !drag.starts.has(n.id)).map(boxOf);
      if (targets.size > 1) {
        const snapped = snapGroupPositions(targets, others, live);
        for (const [id, p] of snapped.positions) {
          const t = targets.get(id);
          if (t) targets.set(id, { ...t, ...p });
        }
        guides = snapped.guides;
      } else {
        const t = targets.get(drag.nodeId);
        if (t) {
          const s = snapNodePosition(t.x, t.y, t.width, t.height, others, live);
          targets.set(drag.nodeId, { ...t, x: s.x, y: s.y });
          guides = s.guides;
        }
      }
    }
    for (const [id, box] of targets) writeNodeBox(nodeElements.get(id), box);
    drag.pending = targets;
    schedule(() => {
      redrawEdges(targets);
      reportGuides(guides);
    });
    if (commitTimer.current) clearTimeout(commitTimer.current);
    commitTimer.current = setTimeout(() => {
      commitTimer.current = null;
      if (drag.pending) commitPositions(drag.pending);
      drag.pending = null;
    }, o.current.commitDelayMs ?? getNodePositionCommitDelay());
  }, [commitPositions, redrawEdges]);

  // ---- drawn lines ---------------------------------------------------------------
  const drawBatch = useCallback((drag: BatchDrag, client: Point) => {
    const group = o.current.batchLinesRef?.current;
    if (!group) return;
    const r = canvasRect();
    const byId = new Map(o.current.nodesRef.current.map((n) => [n.id, n]));
    drawBatchLines(group, batchLineAnchors(drag, byId, o.current.view.liveRef.current), { x: client.x - r.left, y: client.y - r.top }, drag.kind === "targets");
  }, []);

  const hideBatchLines = () => {
    const group = o.current.batchLinesRef?.current;
    if (group) drawBatchLines(group, [], { x: 0, y: 0 }, false);
  };

  const drawDragLine = useCallback((drag: ConnectionDrag, client: Point) => {
    const path = o.current.dragLineRef.current;
    const node = o.current.nodesRef.current.find((n) => n.id === drag.nodeId);
    if (!path || !node) return;
    const r = canvasRect();
    const v = o.current.view.liveRef.current;
    const p = { x: client.x - r.left, y: client.y - r.top };
    const anchor =
      drag.kind === "source"
        ? { x: (node.x + node.width) * v.zoom + v.x, y: (node.y + node.height / 2) * v.zoom + v.y }
        : { x: node.x * v.zoom + v.x, y: (node.y + node.height / 2) * v.zoom + v.y };
    const [from, to] = drag.kind === "source" ? [anchor, p] : [p, anchor];
    const off = Math.max(Math.abs(to.x - from.x) * 0.5, 50);
    path.setAttribute("d", `M ${from.x} ${from.y} C ${from.x + off} ${from.y}, ${to.x - off} ${to.y}, ${to.x} ${to.y}`);
    path.style.display = "";
  }, []);

  const hideDragLine = () => {
    const path = o.current.dragLineRef.current;
    if (path) path.style.display = "none";
  };

  // ---- window move / up --------------------------------------------------------
  const onMove = useCallback((e: MouseEvent) => {
    const client = { x: e.clientX, y: e.clientY };
    lastMouse.current = client;
    const g = gesture.current;
    if (!g) {
      const c = o.current.canvasRef.current;
      if (c) {
        const r = c.getBoundingClientRect();
        o.current.pointerRef.current = screenToCanvas(o.current.view.liveRef.current, { x: client.x - r.left, y: client.y - r.top });
      }
      return;
    }
    o.current.pointerRef.current = toCanvas(client.x, client.y);
    switch (g.kind) {
      case "pending-pan": {
        const dx = client.x - g.start.x;
        const dy = client.y - g.start.y;
        if (dx * dx + dy * dy >= PAN_THRESHOLD_SQ) {
          setGesture({ kind: "panning", last: client });
          panBy(dx, dy, true);
          o.current.freezeAllVideos?.();
          connectionLineOptimizer.pauseConnectionAnimations();
        }
        return;
      }
      case "panning":
        panBy(client.x - g.last.x, client.y - g.last.y);
        g.last = client;
        return;
      case "selecting": {
        const r = canvasRect();
        g.box.endX = client.x - r.left;
        g.box.endY = client.y - r.top;
        schedule(() => {
          const el = o.current.selectionRectRef.current;
          const s = selectionRect(g.box);
          if (el) Object.assign(el.style, { display: "block", left: `${s.x}px`, top: `${s.y}px`, width: `${s.width}px`, height: `${s.height}px` });
        });
        return;
      }
      case "altbox": {
        g.end = client;
        const el = o.current.altBoxRef.current;
        if (el) {
          const s = selectionRect({ startX: g.start.x, startY: g.start.y, endX: client.x, endY: client.y });
          Object.assign(el.style, { display: "block", left: `${s.x}px`, top: `${s.y}px`, width: `${s.width}px`, height: `${s.height}px` });
        }
        return;
      }
      case "dragging":
        moveDrag(g.drag, client);
        return;
      case "resizing": {
        const r = g.resize;
        const box = computeResize(r.start, r.direction, o.current.pointerRef.current, r.ratio);
        const rounded = { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) };
        r.last = rounded;
        writeNodeBox(o.current.nodeElements.get(r.nodeId), rounded, true);
        schedule(() => o.current.onNodesMoving(new Map([[r.nodeId, rounded]])));
        return;
      }
      case "connecting": {
        g.lastClient = client;
        drawDragLine(g.drag, client);
        o.current.onConnectingPointer?.(o.current.pointerRef.current);
        return;
      }
      case "batch": {
        g.lastClient = client;
        drawBatch(g.drag, client);
        o.current.onConnectingPointer?.(o.current.pointerRef.current);
        return;
      }
    }
  }, [drawBatch, drawDragLine, moveDrag, panBy, toCanvas]);

  const connect = useCallback((intent: { from: string; to: string; inputType?: string; flash?: { nodeId: string; side: "left" | "right" } }) => {
    const { setConnections, setNodes, generateId } = o.current;
    setConnections((cs) => addConnection(cs, { id: generateId(), from: intent.from, to: intent.to, inputType: intent.inputType }));
    setNodes((ns) => withPreviewLink(ns, intent.from, intent.to));
    if (intent.flash) flashNode(intent.flash.nodeId, intent.flash.side);
  }, []);

  const connectBatch = useCallback((drag: BatchDrag, nodeId: string) => {
    for (const c of batchConnectionsTo(drag, nodeId)) connect(c);
  }, [connect]);

  const onUp = useCallback((e: MouseEvent | null) => {
    if (frameRef.current) {
      cancelAnimationFrame(frameRef.current);
      frameRef.current = 0;
    }
    const g = gesture.current;
    const client = e ? { x: e.clientX, y: e.clientY } : lastMouse.current;
    // Only releases that belong to the canvas: a click on a panel leaves videos and preset alone.
    const onCanvas = e?.target instanceof Node && Boolean(o.current.canvasRef.current?.contains(e.target));
    if (g || onCanvas) {
      o.current.unfreezeVideos?.();
      connectionLineOptimizer.resumeConnectionAnimations();
    }
    switch (g?.kind) {
      case "pending-pan":
        break;
      case "panning": {
        const v = o.current.view.liveRef.current;
        o.current.view.flushView(v);
        o.current.commitView({ ...v });
        break;
      }
      case "selecting": {
        const el = o.current.selectionRectRef.current;
        if (el) el.style.display = "none";
        const rect = selectionBoxToCanvas(g.box, o.current.view.liveRef.current);
        const ids = nodesInRect(o.current.nodesRef.current, rect);
        if (ids.length) {
          o.current.setSelection(ids.length === 1 ? (ids[0] ?? null) : null, new Set(ids));
          o.current.onBoxSelectComplete(ids);
        }
        break;
      }
      case "altbox": {
        const el = o.current.altBoxRef.current;
        if (el) el.style.display = "none";
        const r = canvasRect();
        const rect = selectionBoxToCanvas(
          { startX: g.start.x - r.left, startY: g.start.y - r.top, endX: g.end.x - r.left, endY: g.end.y - r.top },
          o.current.view.liveRef.current,
        );
        const ids = nodesInRect(o.current.nodesRef.current, rect, true);
        if (ids.length) o.current.onAltBoxComplete(ids);
        break;
      }
      case "dragging": {
        flushDragCommit();
        flushEdges();
        const drag = g.drag;
        const moved = [...drag.starts.keys()];
        if (!o.current.isDraggingGroupRef.current) {
          const p = toCanvas(client.x, client.y);
          o.current.onDropNodeOntoGroup(p.x, p.y, moved);
        }
        break;
      }
      case "resizing": {
        const r = g.resize;
        const box = r.last;
        if (box) {
          o.current.setNodes((nodes) =>
            nodes.map((n) =>
              n.id === r.nodeId
                ? { ...n, ...box, settings: { ...n.settings, hasCustomSize: true, savedNodeWidth: box.width, savedNodeHeight: box.height } }
                : n,
            ),
          );
        }
        break;
      }
      case "connecting": {
        hideDragLine();
        // A node body's own port finishes a drag from an output itself.
        if (g.drag.kind === "source" && e?.target instanceof Element && e.target.closest("[data-input-type]")) break;
        // Nothing on a node took the release: find a node frame under it, else offer the add menu.
        const under = e?.target instanceof Element ? e.target.closest<HTMLElement>("[data-node-id]") : null;
        const nodeId = under?.getAttribute("data-node-id");
        if (nodeId) {
          const intent = connectionForDrop(g.drag, nodeId, "frame");
          if (intent) connect(intent);
        } else if (e?.target instanceof Element && o.current.canvasRef.current?.contains(e.target)) {
          const r = canvasRect();
          const screen = { x: client.x, y: client.y };
          const canvas = screenToCanvas(o.current.view.liveRef.current, { x: client.x - r.left, y: client.y - r.top });
          o.current.onOpenAddMenu(
            g.drag.kind === "source"
              ? { screen, canvas, sourceNodeId: g.drag.nodeId }
              : { screen, canvas, targetNodeId: g.drag.nodeId, inputType: g.drag.inputType },
          );
        }
        break;
      }
      case "batch": {
        hideBatchLines();
        const under = e?.target instanceof Element ? e.target.closest<HTMLElement>("[data-node-id]") : null;
        const nodeId = under?.getAttribute("data-node-id");
        if (nodeId) {
          if (g.drag.kind === "sources") console.log("[handleCanvasMouseUp] multi-connect to node:", nodeId);
          connectBatch(g.drag, nodeId);
        } else if (g.drag.kind === "sources" && e?.target instanceof Element && o.current.canvasRef.current?.contains(e.target)) {
          console.log("[handleCanvasMouseUp] multi-connect to blank, showing menu");
          const r = canvasRect();
          const ids = [...g.drag.ids];
          o.current.onOpenAddMenu({
            screen: { x: client.x, y: client.y },
            canvas: screenToCanvas(o.current.view.liveRef.current, { x: client.x - r.left, y: client.y - r.top }),
            sourceNodeIds: ids,
            ...(ids[0] !== undefined ? { sourceNodeId: ids[0] } : {}),
          });
        }
        // A reverse batch released off every node makes nothing; its targets are let go.
        break;
      }
      default:
        break;
    }
    rectRef.current = null;
    reportGuides([]);
    if (g) setGesture(null);
  }, [connect, connectBatch, flushDragCommit, flushEdges, toCanvas]);

  useEffect(() => {
    const edge = edgeRef.current;
    const move = (e: MouseEvent) => onMove(e);
    const up = (e: MouseEvent) => onUp(e);
    // A middle-button press pans from anywhere, also over nodes.
    const middle = (e: MouseEvent) => {
      if (e.button !== 1) return;
      e.preventDefault();
      e.stopPropagation();
      window.dispatchEvent(new CustomEvent("canvasActivity"));
      o.current.view.liveRef.current = { ...o.current.getCommittedView() };
      lastMouse.current = { x: e.clientX, y: e.clientY };
      setGesture({ kind: "panning", last: { x: e.clientX, y: e.clientY } });
      o.current.freezeAllVideos?.();
      connectionLineOptimizer.pauseConnectionAnimations();
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    window.addEventListener("mousedown", middle, true);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      window.removeEventListener("mousedown", middle, true);
      if (commitTimer.current) clearTimeout(commitTimer.current);
      if (edge.timer) clearTimeout(edge.timer);
      cancelAnimationFrame(frameRef.current);
      setBodyInteracting(false);
    };
  }, [onMove, onUp]);

  // ---- canvas press ---------------------------------------------------------
  const onCanvasMouseDown = useCallback((e: React.MouseEvent) => {
    if (e.button !== 0) return;
    window.dispatchEvent(new CustomEvent("canvasActivity"));
    const target = e.target as Element;
    const inFrame = Boolean(target.closest(".node-wrapper"));
    if (!inFrame) {
      const active = document.activeElement;
      if (active instanceof HTMLElement && active !== document.body && active.closest(".node-wrapper")) active.blur();
    }
    const sel = window.getSelection();
    if (sel && !sel.isCollapsed && sel.toString() !== "") {
      // A press inside a node frame while text is selected belongs to that selection.
      if (inFrame) return;
      sel.removeAllRanges();
    }
    if (target.closest(BLOCKING_SELECTOR)) return;
    const { view, getCommittedView, setSelection, setSelectedConnectionId, isDraggingGroupRef } = o.current;
    rectRef.current = null;
    view.liveRef.current = { ...getCommittedView() };
    const client = { x: e.clientX, y: e.clientY };
    if (e.altKey) {
      e.preventDefault();
      e.stopPropagation();
      setGesture({ kind: "altbox", start: client, end: client });
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      const r = canvasRect();
      const p = { x: client.x - r.left, y: client.y - r.top };
      setSelection(null, new Set());
      setSelectedConnectionId(null);
      setGesture({ kind: "selecting", box: { startX: p.x, startY: p.y, endX: p.x, endY: p.y } });
      o.current.freezeAllVideos?.();
      return;
    }
    if (isDraggingGroupRef.current) return;
    e.preventDefault();
    setSelection(null, new Set());
    setSelectedConnectionId(null);
    setGesture({ kind: "pending-pan", start: client, last: client });
  }, []);

  // ---- node press -----------------------------------------------------------
  const onNodeMouseDown = useCallback((e: React.MouseEvent, nodeId: string) => {
    if (e.button !== 0) return;
    const target = e.target as Element;
    if (target.closest("input, textarea, select, button, .connector, .input-point, [data-resize-handle]")) return;
    e.stopPropagation();
    const { nodesRef, connectionsRef, selectedNodeIdsRef, setSelection, setSelectedConnectionId, view, getCommittedView } = o.current;
    setSelectedConnectionId(null);
    const selected = selectedNodeIdsRef.current;
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(selected);
      if (next.has(nodeId)) next.delete(nodeId);
      else next.add(nodeId);
      setSelection(next.size === 1 ? ([...next][0] ?? null) : null, next);
      return;
    }
    const inMulti = selected.size > 1 && selected.has(nodeId);
    let moving = inMulti ? [...selected] : [nodeId];
    let dragId = nodeId;
    let sourceNodes = nodesRef.current;
    if (e.altKey) {
      const dup = duplicateNodes(nodesRef.current, connectionsRef.current, moving, o.current.generateId);
      sourceNodes = [...nodesRef.current, ...dup.nodes];
      o.current.setNodes((ns) => [...ns, ...dup.nodes]);
      o.current.setConnections((cs) => [...cs, ...dup.connections]);
      moving = dup.nodes.map((n) => n.id);
      dragId = dup.idMap.get(nodeId) ?? nodeId;
      setSelection(dragId, new Set(moving));
    } else if (inMulti) {
      setSelection(nodeId, selected);
    } else {
      setSelection(nodeId, new Set([nodeId]));
    }
    view.liveRef.current = { ...getCommittedView() };
    const starts = new Map<string, Rect>();
    for (const n of sourceNodes) if (moving.includes(n.id)) starts.set(n.id, boxOf(n));
    rectRef.current = null;
    setGesture({
      kind: "dragging",
      drag: { nodeId: dragId, mouseStart: { x: e.clientX, y: e.clientY }, viewStart: { ...view.liveRef.current }, starts, pending: null },
    });
  }, []);

  const onStartResize = useCallback((e: React.MouseEvent, nodeId: string, direction: ResizeDirection) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    const node = o.current.nodesRef.current.find((n) => n.id === nodeId);
    if (!node) return;
    o.current.view.liveRef.current = { ...o.current.getCommittedView() };
    rectRef.current = null;
    const ratio = node.type === "input-image" ? parseImageSizeRatio(node.settings.imageSize) : null;
    setGesture({ kind: "resizing", resize: { nodeId, direction, start: boxOf(node), ratio, last: null } });
  }, []);

  // ---- connections ------------------------------------------------------------
  /** A left press that starts a line drag: the view is frozen under it; null for other buttons. */
  const claimLinePress = (e: React.MouseEvent): Point | null => {
    if (e.button !== 0) return null;
    e.stopPropagation();
    e.preventDefault();
    o.current.view.liveRef.current = { ...o.current.getCommittedView() };
    rectRef.current = null;
    return { x: e.clientX, y: e.clientY };
  };

  const startConnect = useCallback((e: React.MouseEvent, drag: ConnectionDrag) => {
    const client = claimLinePress(e);
    if (!client) return;
    setGesture({ kind: "connecting", drag, lastClient: client });
    drawDragLine(drag, client);
  }, [drawDragLine]);

  const onStartConnectFromOutput = useCallback((e: React.MouseEvent, nodeId: string) => startConnect(e, { kind: "source", nodeId }), [startConnect]);
  const onStartConnectFromInput = useCallback(
    (e: React.MouseEvent, nodeId: string, inputType?: string) => startConnect(e, { kind: "target", nodeId, inputType }),
    [startConnect],
  );

  /** A release on a node: its input point, its output connector or its frame. */
  const onConnectRelease = useCallback((e: React.MouseEvent, nodeId: string, spot: DropSpot) => {
    const g = gesture.current;
    if (g?.kind === "batch") {
      e.stopPropagation();
      hideBatchLines();
      connectBatch(g.drag, nodeId);
      setGesture(null);
      return;
    }
    if (g?.kind !== "connecting") return;
    e.stopPropagation();
    hideDragLine();
    const intent = connectionForDrop(g.drag, nodeId, spot);
    if (intent) connect(intent);
    setGesture(null);
  }, [connect, connectBatch]);

  /** Starts a batch drag from a dial; the lines start at once at the press point. */
  const startBatchConnect = useCallback((e: React.MouseEvent, drag: BatchDrag) => {
    const client = claimLinePress(e);
    if (!client) return;
    lastMouse.current = client;
    setGesture({ kind: "batch", drag, lastClient: client });
    drawBatch(drag, client);
  }, [drawBatch]);

  /** Lets a batch drag go without connecting anything (Shift released, selection emptied). */
  const cancelBatchConnect = useCallback(() => {
    if (gesture.current?.kind !== "batch") return;
    hideBatchLines();
    setGesture(null);
  }, []);

  /**
   * Follows a connection drag a node body started or ended through the frame's drag state: the
   * canvas then draws its line and finishes it on release as if it had started at that port.
   */
  const followExternalDrag = useCallback((drag: ConnectionDrag | null) => {
    const g = gesture.current;
    reportedDrag.current = drag;
    if (drag === null) {
      if (g?.kind === "connecting") {
        hideDragLine();
        setGesture(null);
      }
      return;
    }
    if (g?.kind === "connecting") {
      if (!sameDrag(g.drag, drag)) {
        g.drag = drag;
        drawDragLine(drag, g.lastClient);
      }
      return;
    }
    if (g !== null && g.kind !== "pending-pan") {
      console.warn("[useCanvasInteraction] 连线拖拽与进行中的操作冲突，已忽略:", g.kind);
      return;
    }
    o.current.view.liveRef.current = { ...o.current.getCommittedView() };
    rectRef.current = null;
    setGesture({ kind: "connecting", drag, lastClient: lastMouse.current });
    drawDragLine(drag, lastMouse.current);
  }, [drawDragLine]);

  /**
   * The pointer left the canvas element: everything but a connection drag, a node drag and a pan
   * stops. A box selection ends with what it covers; a resize keeps the size it reached, since its
   * element already shows it; an Alt-box is dropped.
   */
  const onCanvasMouseLeave = useCallback(() => {
    const g = gesture.current;
    if (g?.kind === "connecting" || g?.kind === "batch" || g?.kind === "dragging" || g?.kind === "panning") return;
    if (g?.kind === "selecting" || g?.kind === "resizing") {
      onUp(null);
      return;
    }
    if (g?.kind === "altbox") {
      const el = o.current.altBoxRef.current;
      if (el) el.style.display = "none";
    }
    if (frameRef.current) {
      cancelAnimationFrame(frameRef.current);
      frameRef.current = 0;
    }
    rectRef.current = null;
    if (g) setGesture(null);
    setBodyInteracting(false);
  }, [onUp]);

  const activeGestureNodes = useCallback(() => {
    const g = gesture.current;
    return { dragNodeId: g?.kind === "dragging" ? g.drag.nodeId : null, resizingNodeId: g?.kind === "resizing" ? g.resize.nodeId : null };
  }, []);

  const connectingDrag = useCallback((): ConnectionDrag | null => (gesture.current?.kind === "connecting" ? gesture.current.drag : null), []);
  const gestureKind = useCallback(() => gesture.current?.kind ?? null, []);

  /** Re-applies the drag after the view moved under a still pointer. */
  const onViewPanned = useCallback(() => {
    const g = gesture.current;
    if (g?.kind === "dragging") moveDrag(g.drag, lastMouse.current);
  }, [moveDrag]);

  // One object for the page's whole life, so node frames never re-render for it.
  return useMemo(
    () => ({
      onCanvasMouseDown,
      onNodeMouseDown,
      onStartResize,
      onStartConnectFromOutput,
      onStartConnectFromInput,
      onConnectRelease,
      connectingDrag,
      onViewPanned,
      panBy,
      gestureKind,
      startBatchConnect,
      cancelBatchConnect,
      followExternalDrag,
      onCanvasMouseLeave,
      activeGestureNodes,
    }),
    [
      onCanvasMouseDown, onNodeMouseDown, onStartResize, onStartConnectFromOutput, onStartConnectFromInput, onConnectRelease, connectingDrag,
      onViewPanned, panBy, gestureKind, startBatchConnect, cancelBatchConnect, followExternalDrag, onCanvasMouseLeave, activeGestureNodes,
    ],
  );
}
