// The canvas surface: wires the core's hooks to the page. The application frame owns the
// document and hands it in through these props.
import { Plus, Redo2, Undo2 } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type DragEvent as ReactDragEvent, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject, type SetStateAction } from "react";
import { generateId } from "../common/ids";
import { useLatest } from "../common/useLatest";
import { isCompactToggleOn } from "./compactToggle";
import { useAutoPan } from "./autoPan";
import { installCanvasAutomation } from "./automation";
import { CanvasGridBackground, gridLayerTransform } from "./CanvasGridBackground";
import { CanvasMinimap } from "./CanvasMinimap";
import { addConnection } from "./connections";
import { ConnectionsLayer, updateConnectionPaths } from "./ConnectionsLayer";
import { dialActivation } from "./batchConnect";
import { BatchConnectButton, ReverseBatchConnectButton, useBatchConnectDial, useReverseBatchConnectDial, useShiftHeld } from "./BatchConnectDials";
import { useConnectionDragReport, useFollowConnectionDrag, type ConnectionDragState } from "./connectionDragSync";
import { cullConnections, needsRecull, OVERSCAN, previewFoldedIds, visibleNodes } from "./culling";
import { useForceIncludeSet } from "./forceInclude";
import type { AddNodeRequest } from "./document";
import { unionRect } from "./geometry";
import { GroupLayer, type GroupActions } from "./GroupLayer";
import {
  addNodesToGroup, collectionEndpoints, executeGroup, expandCollectionNodes, findDropGroup,
  isSelectionInCollection, makeCollection, makeGroup, resizeGroupMembers, updateGroup,
} from "./groups";
import { useHistoryRecording, type Snapshot } from "./history";
import { useCanvasInteraction, type AddMenuRequest, type InteractionKind } from "./interaction";
import { useCanvasKeyboard, usePasteHandler } from "./keyboard";
import { NodeFrame, type NodeFrameHandlers } from "./NodeFrame";
import { publishRenderStats } from "./chrome/renderStats";
import { CollectionBar, CropProgressBar, QuickConnectDial } from "./overlays";
import { HIDDEN_ADD_NODE_MENU, type AddNodeMenuState } from "./contextMenuState";
import { DRAG_LINE_DOT_ID, DragLineDot, dragLineColour } from "./chrome/ConnectionLine";
import { getCachedNodeGeometry } from "./chrome/edges";
import { isCompactType } from "./nodeTypes";
import { getQuickConnectOptions } from "./quickConnect";
import { canvasAction } from "./shortcuts";
import type { AlignmentGuide } from "./snapping";
import { STORAGE_KEYS } from "./storageKeys";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord, Point, QuickConnectOption, Rect } from "./types";
import { useCanvasView } from "./useCanvasView";
import { useLocalStorage, useLocalStorageBoolean } from "./useLocalStorage";
import { canvasClassName, canvasTouchAction, routeMouseDown, type CanvasTool } from "./mouseRouting";
import { upstreamNodeNames } from "./upstreamNames";
import { screenToCanvas, viewTransform } from "./view";
import { useNodeRenderQuality, useThumbnailPreload } from "./chrome/renderQuality";
import { registerNodePress } from "./holdToDrag";
import { useVideoFreeze } from "./videoFreeze";
import type { NodeBorderMode } from "./chrome/zoomMath";
import { useCanvasWheel } from "./wheel";
import { useZoomGesture } from "./zoomGesture";

// The minimap draws every node: it renders only when the document or the committed view changes.
const Minimap = memo(CanvasMinimap);

function ToolbarButton({ title, active, onClick, children, testId }: { title: string; active?: boolean; onClick(button: HTMLButtonElement): void; children: ReactNode; testId?: string }) {
  return (
    <button
      type="button"
      title={title}
      data-testid={testId}
      className={`flex h-8 w-8 items-center justify-center rounded-lg transition-colors ${
        active ? "bg-zinc-100 text-zinc-900" : "text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100"
      }`}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onClick(e.currentTarget);
      }}
    >
      {children}
    </button>
  );
}

type Setter<T> = Dispatch<SetStateAction<T>>;
const NO_NAMES: readonly string[] = [];

export interface CanvasPageProps {
  nodes: NodeRecord[];
  setNodes: Setter<NodeRecord[]>;
  connections: ConnectionRecord[];
  setConnections: Setter<ConnectionRecord[]>;
  groups: GroupRecord[];
  setGroups: Setter<GroupRecord[]>;
  /** The committed view. */
  view: CanvasView;
  setView: Setter<CanvasView>;
  selectedNodeId: string | null;
  setSelectedNodeId: Setter<string | null>;
  selectedNodeIds: ReadonlySet<string>;
  setSelectedNodeIds: Setter<ReadonlySet<string>>;
  selectedConnectionId: string | null;
  setSelectedConnectionId: Setter<string | null>;
  addNode(req: AddNodeRequest): string;
  deleteNode(id: string): void;
  deleteNodes(ids: ReadonlySet<string>): void;
  deleteConnection(id: string): void;
  /** A drop onto the canvas, with the drop point in canvas units. */
  onCanvasDrop?(e: ReactDragEvent, at: Point): void;
  /** Display settings the frame holds; without them the canvas keeps its own stored ones. */
  display?: CanvasDisplay;
  /** The canvas element, shared with the frame's node bodies and tools. */
  canvasRef?: RefObject<HTMLDivElement>;
  /** Runs before the canvas's own gestures; true when a frame tool took the press. */
  onSurfaceMouseDown?(e: ReactMouseEvent): boolean;
  /** Drawn in canvas units above the connections and below the nodes. */
  contentLayer?: ReactNode;
  /** More of the frame's document for the automation hook to report. */
  automationExtras?(): Record<string, unknown>;
  /** The frame's connection-drag state, shared with node bodies. */
  connectionDrag?: ConnectionDragState;
  /** The frame's tool; decides who gets a press on the canvas. */
  activeTool?: CanvasTool;
  /** The doodle tool has its brush in hand. */
  doodleBrush?: boolean;
  textBoxDragging?: boolean;
  /** Nodes shown reduced; only the compact types among them are drawn. */
  compactModeIds?: ReadonlySet<string>;
  /** While open, the set of always-drawn nodes is not rebuilt. */
  lightboxOpen?: boolean;
  /** The batch management dialog covers the canvas: hidden and not taking the pointer. */
  batchManagementOpen?: boolean;
  /** The collection bar's compact switch: adds the ids to compact mode or takes them out. */
  onToggleCompactModeForSelection?(ids: string[], enabled: boolean): void;
  /** Runs a group's nodes in order (the group tool bar's run button). */
  onGroupExecute?(groupId: string): void;
  /** Saves a group as a workflow file (group tool bar). */
  onGroupExportWorkflow?(groupId: string): void;
  /** Drawn over the canvas while it holds no nodes; a double-click on the canvas dismisses it. */
  emptyCanvasOverlay?: ReactNode;
  onEmptyCanvasDismiss?(): void;
  /** A double-click on a node showing media: opens it in the viewer. */
  onNodeDoubleClick?(node: { id: string; content?: string }): void;
  /** Ctrl+S. */
  onSave?(): void;
  /** The node whose body is picking a crop: it neither moves nor resizes meanwhile. */
  dragDisabledNodeId?: string | null;
  /** The doodle board node being drawn into. */
  doodleDrawingNodeId?: string | null;
  /** Wheel and pinch zoom are off. */
  isZoomLocked?: boolean;
  /**
   * Registers something still showing media a deleted node had (undo snapshots, the copied
   * nodes), so freeing that node's blob addresses spares them; answers the unregister function.
   */
  registerHeldMedia?(holder: () => unknown): () => void;
  /** A right click on the canvas while nodes are selected, at the pointer in window pixels. */
  onSelectionContextMenu?(at: { x: number; y: number }): void;
  /** A press on the canvas outside the nodes' drop-downs: the frame closes its context menus. */
  onBackgroundClick?(): void;
  /** The node whose picture is being cropped; a progress bar stands above it. */
  croppingNodeId?: string | null;
  /** Files pasted from the system clipboard with no media node selected, and the pointer in canvas units. */
  onFilesPasted?(files: File[], at: Point): void;
  /** Panning started or stopped. */
  onPanningChange?(panning: boolean): void;
  /** Ctrl or Cmd + Shift + S. */
  onQuickSave?(): void | Promise<void>;
  /** Opens (or hides) the frame's add-node menu. */
  setContextMenu?(menu: AddNodeMenuState): void;
}

function addMenuState(req: AddMenuRequest): AddNodeMenuState {
  const m: AddNodeMenuState = { visible: true, x: req.screen.x, y: req.screen.y, worldX: req.canvas.x, worldY: req.canvas.y };
  if (req.sourceNodeId) m.sourceNodeId = req.sourceNodeId;
  if (req.sourceNodeIds?.length) m.sourceNodeIds = [...req.sourceNodeIds];
  if (req.targetNodeId) m.targetNodeId = req.targetNodeId;
  if (req.inputType) m.targetInputType = req.inputType;
  return m;
}

// Presses inside these keep the frame's menus open: they belong to a node's own drop-down.
const KEEPS_MENUS = ".node-wrapper, [data-canvas-overlay], .node-dropdown-menu, .node-dropdown-button, [data-model-select-area]";

export interface CanvasDisplay {
  isDark: boolean;
  showGrid: boolean;
  showSnap: boolean;
  showMinimap: boolean;
  backgroundColor: string;
  hideConnections: boolean;
  /** Node borders: always, never, or not while the canvas pans. */
  borderMode?: NodeBorderMode;
}

export function CanvasPage(props: CanvasPageProps) {
  const {
    nodes, setNodes, connections, setConnections, groups, setGroups, view, setView: setViewState,
    selectedNodeId, setSelectedNodeId, selectedNodeIds, setSelectedNodeIds, selectedConnectionId, setSelectedConnectionId,
    deleteNode, deleteNodes, deleteConnection, onGroupExecute, onGroupExportWorkflow,
  } = props;
  const [cullView, setCullView] = useState<CanvasView>(view);
  const [interaction, setInteraction] = useState<InteractionKind>(null);
  // The add-node menu is the frame's: the canvas only says where it opens and what it connects.
  const setContextMenuRef = useLatest(props.setContextMenu);
  const setAddMenu = useCallback((req: AddMenuRequest | null) => setContextMenuRef.current?.(req ? addMenuState(req) : HIDDEN_ADD_NODE_MENU), [setContextMenuRef]);
  const [dial, setDial] = useState<{ nodeId: string; options: readonly QuickConnectOption[] } | null>(null);
  const [guides, setGuides] = useState<AlignmentGuide[]>([]);
  const [collectionBar, setCollectionBar] = useState(false);
  const [viewport, setViewport] = useState({ width: window.innerWidth, height: window.innerHeight });

  const [storedGrid] = useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_GRID, true);
  const [storedSnap] = useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_SNAP, false);
  const [storedMinimap] = useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_MINIMAP, true);
  const [storedColor] = useLocalStorage<string>(STORAGE_KEYS.CANVAS_BG_COLOR_DARK, "#09090b");
  const display = props.display;
  const IS_DARK = display?.isDark ?? true;
  const showGrid = display?.showGrid ?? storedGrid;
  const showSnap = display?.showSnap ?? storedSnap;
  const showMinimap = display?.showMinimap ?? storedMinimap;
  const canvasColor = display?.backgroundColor ?? storedColor;

  const ownCanvasRef = useRef<HTMLDivElement>(null);
  const canvasRef = props.canvasRef ?? ownCanvasRef;
  const contentRef = useRef<HTMLDivElement>(null);
  const svgRef = useRef<SVGSVGElement>(null);
  const dragLineRef = useRef<SVGPathElement>(null);
  const selectionRectRef = useRef<HTMLDivElement>(null);
  const altBoxRef = useRef<HTMLDivElement>(null);
  const isDraggingGroupRef = useRef(false);
  const pointerRef = useRef({ x: 0, y: 0 });
  const nodeElements = useRef(new Map<string, HTMLElement>()).current;

  const nodesRef = useLatest(nodes);
  const connectionsRef = useLatest(connections);
  const groupsRef = useLatest(groups);
  const viewStateRef = useLatest(view);
  const selectedNodeIdRef = useLatest(selectedNodeId);
  const selectedNodeIdsRef = useLatest(selectedNodeIds);
  const selectedConnectionIdRef = useLatest(selectedConnectionId);
  const snapEnabledRef = useLatest(showSnap);
  const cullViewRef = useLatest(cullView);
  const viewportRef = useLatest(viewport);
  const overscanRef = useRef<number>(OVERSCAN.idle);
  const batchLinesRef = useRef<SVGGElement>(null);
  const dialLayerRef = useRef<HTMLDivElement>(null);
  const penDownAtRef = useRef(0);

  const nodesById = useMemo(() => new Map(nodes.map((n) => [n.id, n])), [nodes]);
  const endpoints = useMemo(() => collectionEndpoints(groups), [groups]);

  // ---- view ------------------------------------------------------------------
  const onLiveViewChange = useCallback((live: CanvasView) => {
    const grid = canvasRef.current?.querySelector<HTMLElement>("[data-canvas-grid]");
    if (grid) grid.style.transform = gridLayerTransform(live);
    // The dials sit in screen pixels placed for the committed view; a pan or zoom moves them with the content.
    const committed = viewStateRef.current;
    const s = live.zoom / committed.zoom;
    if (dialLayerRef.current) {
      dialLayerRef.current.style.transform = s === 1
        ? `translate(${live.x - committed.x}px, ${live.y - committed.y}px)`
        : `translate(${live.x - committed.x * s}px, ${live.y - committed.y * s}px) scale(${s})`;
    }
    // Re-cull once the pan or zoom-out has used up half of the drawn margin.
    if (needsRecull(cullViewRef.current, live, viewportRef.current, overscanRef.current)) setCullView({ ...live });
  }, [canvasRef, cullViewRef, viewStateRef, viewportRef]);
  const viewHook = useCanvasView({ contentRef, onViewChange: onLiveViewChange });
  const { syncFromExternal } = viewHook;

  const commitView = useCallback(
    (next: CanvasView) => {
      syncFromExternal(next);
      // Gestures starting before the frame re-renders read the committed view from here.
      viewStateRef.current = next;
      setViewState(next);
      setCullView(next);
    },
    [syncFromExternal, setViewState, viewStateRef],
  );
  const zoomGesture = useZoomGesture({ contentRef, liveRef: viewHook.liveRef, flushView: viewHook.flushView, commit: commitView });

  // A view committed from outside (the top bar's zoom, a project load) becomes the live view,
  // unless a pan is writing the live view itself.
  const panningRef = useRef(false);
  useEffect(() => {
    if (panningRef.current) return;
    const live = viewHook.liveRef.current;
    if (Math.abs(live.x - view.x) > 1 || Math.abs(live.y - view.y) > 1 || Math.abs(live.zoom - view.zoom) > 0.001) {
      zoomGesture.cancel();
      syncFromExternal(view);
      setCullView(view);
    }
  }, [view, syncFromExternal, viewHook.liveRef, zoomGesture]);

  useCanvasWheel({ canvasRef, getView: () => viewHook.liveRef.current, setView: zoomGesture.step, isZoomLocked: props.isZoomLocked ?? false });

  useLayoutEffect(() => {
    const el = canvasRef.current;
    if (!el) return;
    const measure = () => setViewport({ width: el.clientWidth || window.innerWidth, height: el.clientHeight || window.innerHeight });
    measure();
    // The canvas fills the window, so the window's size changes are its own.
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [canvasRef]);

  // ---- selection -----------------------------------------------------------------
  const setSelection = useCallback((single: string | null, all: ReadonlySet<string>) => {
    setSelectedNodeId(single);
    setSelectedNodeIds(all);
    if (all.size === 0) setCollectionBar(false);
  }, [setSelectedNodeId, setSelectedNodeIds]);

  useEffect(() => {
    setDial((d) => (d && (selectedNodeId === d.nodeId || selectedNodeIds.has(d.nodeId)) ? d : null));
  }, [selectedNodeId, selectedNodeIds]);

  // ---- document operations ------------------------------------------------------------
  const addNodeToFrame = props.addNode;
  const addNode = useCallback((req: AddNodeRequest) => {
    const id = addNodeToFrame(req);
    setCollectionBar(false);
    setAddMenu(null);
    return id;
  }, [addNodeToFrame, setAddMenu]);

  // ---- undo -----------------------------------------------------------------------
  const replaceDocument = useCallback((s: Snapshot) => {
    setNodes(s.nodes);
    setConnections(s.connections);
  }, [setNodes, setConnections]);
  const history = useHistoryRecording(nodes, connections, replaceDocument);

  // ---- groups ------------------------------------------------------------------------
  const onDropNodeOntoGroup = useCallback((x: number, y: number, ids: string[]) => {
    if (ids.length === 0) return;
    const byId = new Map(nodesRef.current.map((n) => [n.id, n]));
    const target = findDropGroup(groupsRef.current, byId, x, y);
    if (target) setGroups((gs) => addNodesToGroup(gs, target.id, ids));
  }, [nodesRef, groupsRef, setGroups]);

  const groupActions: GroupActions = useMemo(() => ({
    onDragStart(groupId, e) {
      e.stopPropagation();
      const group = groupsRef.current.find((g) => g.id === groupId);
      if (!group) {
        isDraggingGroupRef.current = false;
        return;
      }
      isDraggingGroupRef.current = true;
      const zoom = viewStateRef.current.zoom;
      const start = { x: e.clientX, y: e.clientY };
      const members = new Set(group.nodeIds);
      const starts = new Map(nodesRef.current.filter((n) => members.has(n.id)).map((n) => [n.id, { x: n.x, y: n.y }]));
      let frame = 0;
      document.body.classList.add("canvas-interacting");
      const onMove = (m: MouseEvent) => {
        const dx = (m.clientX - start.x) / zoom;
        const dy = (m.clientY - start.y) / zoom;
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(() =>
          setNodes((ns) => ns.map((n) => {
            const s = starts.get(n.id);
            return s ? { ...n, x: s.x + dx, y: s.y + dy } : n;
          })),
        );
      };
      const onUp = (u: MouseEvent) => {
        u.stopPropagation();
        cancelAnimationFrame(frame);
        window.removeEventListener("mousemove", onMove);
        window.removeEventListener("mouseup", onUp, true);
        document.body.classList.remove("canvas-interacting");
        setTimeout(() => (isDraggingGroupRef.current = false), 50);
        onMove(u);
      };
      window.addEventListener("mousemove", onMove);
      window.addEventListener("mouseup", onUp, true);
    },
    onResize(groupId, rect) {
      const group = groupsRef.current.find((g) => g.id === groupId);
      if (group) setNodes((ns) => resizeGroupMembers(group, ns, rect));
    },
    onRename: (id, name) => setGroups((gs) => updateGroup(gs, id, { name })),
    onColor: (id, color) => setGroups((gs) => updateGroup(gs, id, { color })),
    onTogglePreviewCollapsed: (id) => setGroups((gs) => gs.map((g) => (g.id === id ? { ...g, previewCollapsed: !g.previewCollapsed, updatedAt: Date.now() } : g))),
    onExecute(id) {
      // The frame runs the nodes; a canvas on its own has nothing to run them with.
      if (onGroupExecute) onGroupExecute(id);
      else void executeGroup(groupsRef.current.find((g) => g.id === id), id, nodesRef.current, {});
    },
    onUngroup: (id) => setGroups((gs) => gs.filter((g) => g.id !== id)),
    onExpandCollection(id) {
      const group = groupsRef.current.find((g) => g.id === id);
      if (!group) return;
      console.log("[expandCollection] 展开收纳并解组:", group.name);
      setNodes((ns) => expandCollectionNodes(group, ns));
      setGroups((gs) => gs.filter((g) => g.id !== id));
    },
    onMoveCollection: (id, x, y) => setGroups((gs) => updateGroup(gs, id, { collapsedX: x, collapsedY: y })),
    ...(onGroupExportWorkflow ? { onExportWorkflow: onGroupExportWorkflow } : {}),
  }), [groupsRef, nodesRef, viewStateRef, onGroupExecute, onGroupExportWorkflow, setNodes, setGroups]);

  // ---- interaction ---------------------------------------------------------------------
  const onPanningChange = props.onPanningChange;
  const onInteraction = useCallback((kind: InteractionKind) => {
    if ((kind === "panning") !== panningRef.current) onPanningChange?.(kind === "panning");
    panningRef.current = kind === "panning";
    setInteraction(kind);
    if (kind === null) {
      // A drag that auto-panned leaves the live view ahead of the committed one.
      const live = viewHook.liveRef.current;
      const committed = viewStateRef.current;
      if (live.x !== committed.x || live.y !== committed.y || live.zoom !== committed.zoom) commitView({ ...live });
    }
  }, [viewHook.liveRef, viewStateRef, commitView, onPanningChange]);

  // A drag frame touches only the moving nodes' own connections, whatever the document's size.
  const connectionsByNode = useMemo(() => {
    const index = new Map<string, ConnectionRecord[]>();
    const add = (id: string, c: ConnectionRecord) => {
      const list = index.get(id);
      if (list) list.push(c);
      else index.set(id, [c]);
    };
    for (const c of connections) {
      add(c.from, c);
      if (c.to !== c.from) add(c.to, c);
    }
    return index;
  }, [connections]);
  const connectionsByNodeRef = useLatest(connectionsByNode);
  const nodesByIdRef = useLatest(nodesById);
  const endpointsRef = useLatest(endpoints);
  const onNodesMoving = useCallback((boxes: ReadonlyMap<string, { x: number; y: number; width: number; height: number }>) => {
    const touching = new Set<ConnectionRecord>();
    for (const id of boxes.keys()) for (const c of connectionsByNodeRef.current.get(id) ?? []) touching.add(c);
    updateConnectionPaths(svgRef.current, [...touching], nodesByIdRef.current, boxes, endpointsRef.current);
  }, [connectionsByNodeRef, nodesByIdRef, endpointsRef]);

  const dragReport = useConnectionDragReport(props.connectionDrag);
  const { freezeAllVideos, unfreezeVideos } = useVideoFreeze(canvasRef, true);
  const gestures = useCanvasInteraction({
    ...dragReport,
    batchLinesRef,
    canvasRef,
    view: viewHook,
    getCommittedView: () => viewStateRef.current,
    commitView,
    nodesRef,
    connectionsRef,
    setNodes,
    setConnections,
    selectedNodeIdsRef,
    setSelection,
    setSelectedConnectionId,
    snapEnabledRef,
    nodeElements,
    pointerRef,
    selectionRectRef,
    altBoxRef,
    dragLineRef,
    isDraggingGroupRef,
    generateId,
    onNodesMoving,
    onGuides: setGuides,
    onBoxSelectComplete: () => setCollectionBar(true),
    onAltBoxComplete: (ids) => {
      console.log("[App] Alt+框选创建分组，节点:", ids);
      const group = makeGroup(ids, groupsRef.current);
      if (group) setGroups((gs) => [...gs, group]);
    },
    onDropNodeOntoGroup,
    onOpenAddMenu: setAddMenu,
    onInteraction,
    freezeAllVideos,
    unfreezeVideos,
  });

  useFollowConnectionDrag(props.connectionDrag, gestures.followExternalDrag);

  useAutoPan(interaction === "dragging" || (interaction === "connecting" && gestures.connectingDrag()?.kind === "source"), (dx, dy) => {
    gestures.panBy(dx, dy);
    gestures.onViewPanned();
  });

  const nodeDoubleClickRef = useLatest(props.onNodeDoubleClick);
  const nodeHandlers: NodeFrameHandlers = useMemo(() => ({
    onNodeDoubleClick: (node) => nodeDoubleClickRef.current?.(node),
    onMouseDown: (e, id) => {
      setAddMenu(null);
      setCollectionBar(false);
      gestures.onNodeMouseDown(e, id);
    },
    onConnectRelease: gestures.onConnectRelease,
    onStartResize: gestures.onStartResize,
    onStartConnectFromOutput: (e, id) => {
      setDial(null);
      gestures.onStartConnectFromOutput(e, id);
    },
    onStartConnectFromInput: (e, id) => gestures.onStartConnectFromInput(e, id),
    onOutputHover: (id) => {
      if (gestures.gestureKind()) return;
      const node = nodesRef.current.find((n) => n.id === id);
      const options = node ? getQuickConnectOptions(node.type, "output") : [];
      if (options.length) setDial({ nodeId: id, options });
    },
    registerElement: (id, el) => {
      if (el) nodeElements.set(id, el);
      else nodeElements.delete(id);
    },
    updateNode: (id, patch) => setNodes((ns) => ns.map((n) => (n.id === id ? patch(n) : n))),
    onDeleteNode: deleteNode,
    // A body that grows or shrinks by itself moves its ports: redraw its connections from the measured sizes.
    onEdgeUpdate: (id) => {
      const touching = connectionsByNodeRef.current.get(id) ?? [];
      const boxes = new Map<string, Rect>();
      for (const c of touching) {
        for (const end of [c.from, c.to]) {
          const g = getCachedNodeGeometry(end);
          const n = nodesByIdRef.current.get(end);
          if (g && n) boxes.set(end, { x: n.x, y: n.y, width: g.width, height: g.height });
        }
      }
      updateConnectionPaths(svgRef.current, touching, nodesByIdRef.current, boxes, endpointsRef.current);
    },
  }), [gestures, nodesRef, nodeElements, setNodes, deleteNode, connectionsByNodeRef, nodesByIdRef, endpointsRef, nodeDoubleClickRef, setAddMenu]);
  // A hold in a body's text field ends in the same node press as a press on the frame.
  const dragDisabledIdRef = useLatest(props.dragDisabledNodeId);
  useEffect(
    () => registerNodePress({ press: nodeHandlers.onMouseDown, isDragDisabled: (id) => id === dragDisabledIdRef.current }),
    [nodeHandlers, dragDisabledIdRef],
  );

  // ---- keyboard, copy and paste ----------------------------------------------------------
  const clipboardRef = useCanvasKeyboard({
    nodesRef,
    connectionsRef,
    selectedNodeIdRef,
    selectedNodeIdsRef,
    selectedConnectionIdRef,
    pointerRef,
    liveSize: (n) => {
      const el = nodeElements.get(n.id);
      const w = el ? parseFloat(el.style.width) : NaN;
      const h = el ? parseFloat(el.style.height) : NaN;
      return Number.isFinite(w) && Number.isFinite(h) ? { width: w, height: h } : null;
    },
    deleteNode,
    deleteNodes,
    deleteConnection,
    setSelection,
    setSelectedConnectionId,
    appendNodes: (ns, cs) => {
      setNodes((prev) => [...prev, ...ns]);
      setConnections((prev) => cs.reduce(addConnection, prev));
    },
    onQuickSave: props.onQuickSave,
    onUndo: history.undo,
    onRedo: history.redo,
    onSave: props.onSave,
  });
  const registerHeldMedia = props.registerHeldMedia;
  const { heldSnapshots } = history;
  useEffect(() => registerHeldMedia?.(() => [heldSnapshots(), clipboardRef.current]), [registerHeldMedia, heldSnapshots, clipboardRef]);

  // A picture or video pasted from the system clipboard fills the selected media node.
  usePasteHandler({
    selectedNodeIdRef,
    nodesRef,
    updateNode: (id, patch) => setNodes((ns) => ns.map((n) => (n.id === id ? patch(n) : n))),
    onFilesPasted: props.onFilesPasted && ((files) => props.onFilesPasted?.(files, { ...pointerRef.current })),
  });

  const automationExtrasRef = useLatest(props.automationExtras);
  useEffect(
    () =>
      installCanvasAutomation({
        getDocument: () => ({ ...automationExtrasRef.current?.(), nodes: nodesRef.current, connections: connectionsRef.current, groups: groupsRef.current, view: viewStateRef.current }),
        loadDocument: (doc) => {
          setNodes(doc.nodes);
          setConnections(doc.connections);
          setGroups(doc.groups ?? []);
          if (doc.view) commitView(doc.view);
        },
      }),
    [automationExtrasRef, nodesRef, connectionsRef, groupsRef, viewStateRef, commitView, setNodes, setConnections, setGroups],
  );

  // ---- what is drawn -------------------------------------------------------------------------
  // Fewer frames are drawn while the canvas moves: every drawn node costs paint time per frame.
  const overscan = interaction === "panning" || interaction === "dragging" ? OVERSCAN.moving : OVERSCAN.idle;
  overscanRef.current = overscan;
  const selectedSet = useMemo(() => {
    const s = new Set(selectedNodeIds);
    if (selectedNodeId) s.add(selectedNodeId);
    return s;
  }, [selectedNodeId, selectedNodeIds]);
  const forceInclude = useForceIncludeSet({ nodesRef, selectedIdsRef: selectedNodeIdsRef, activeGestureNodes: gestures.activeGestureNodes, lightboxOpen: props.lightboxOpen });
  const compactModeIds = props.compactModeIds;
  const shown = useMemo(
    () => visibleNodes({ nodes, groups, view: cullView, viewport, overscan, forceInclude, compactModeIds }),
    [nodes, groups, cullView, viewport, overscan, forceInclude, compactModeIds],
  );
  const folded = useMemo(() => previewFoldedIds(groups, compactModeIds), [groups, compactModeIds]);
  const { nodeQualityMap } = useNodeRenderQuality(shown, view, viewport.width, viewport.height, overscan, forceInclude, interaction === "panning");
  useEffect(() => publishRenderStats(shown.length, nodeQualityMap));
  useThumbnailPreload(nodes, view, interaction !== null, viewport.width, viewport.height);
  const groupMemberIds = useMemo(() => new Set(groups.filter((g) => !g.collapsed).flatMap((g) => g.nodeIds)), [groups]);
  const borderMode = display?.borderMode ?? "visible";
  const hideBorders = borderMode === "hidden" || (borderMode === "hide-on-pan" && interaction === "panning");
  const shownConnections = useMemo(
    () => cullConnections({ connections, nodesById, visibleIds: new Set(shown.map((n) => n.id)), groups, endpoints, view: cullView, viewport, compactModeIds }),
    [shown, groups, connections, nodesById, endpoints, cullView, viewport, compactModeIds],
  );
  const connectedIds = useMemo(() => new Set(connections.map((c) => c.to)), [connections]);
  const upstreamNames = useMemo(() => (display?.hideConnections ? upstreamNodeNames(connections, nodesById) : null), [display?.hideConnections, connections, nodesById]);

  // ---- batch-connect dials --------------------------------------------------------------------
  const shiftHeld = useShiftHeld();
  const batchDial = useBatchConnectDial(nodes, selectedNodeIds);
  const reverseDial = useReverseBatchConnectDial(nodes, selectedNodeIds);
  const dials = dialActivation(shiftHeld, interaction === "selecting", selectedNodeIds.size, batchDial);
  useEffect(() => {
    if (!shiftHeld || selectedNodeIds.size === 0) gestures.cancelBatchConnect();
  }, [shiftHeld, selectedNodeIds.size, gestures]);
  useLayoutEffect(() => {
    if (dialLayerRef.current) dialLayerRef.current.style.transform = "";
  }, [view]);
  const setDragPointer = props.connectionDrag?.setMousePos;
  const dialPointerMove = (e: ReactMouseEvent) => {
    const r = canvasRef.current?.getBoundingClientRect();
    setDragPointer?.(screenToCanvas(viewHook.liveRef.current, { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) }));
  };

  const selectedList = useMemo(() => nodes.filter((n) => selectedNodeIds.has(n.id)), [nodes, selectedNodeIds]);
  const selectionBounds = useMemo(() => unionRect(selectedList), [selectedList]);
  const showCollectionBar =
    collectionBar && interaction !== "selecting" && selectedList.length > 0 && !isSelectionInCollection([...selectedNodeIds], groups) && selectionBounds;

  const dialNode = dial ? nodesById.get(dial.nodeId) : undefined;
  const connectingFromOutput = interaction === "connecting" && gestures.connectingDrag()?.kind === "source";

  const openAddMenuAtCentre = (button: HTMLButtonElement) => {
    const r = button.getBoundingClientRect();
    const cx = viewport.width / 2;
    const cy = viewport.height / 2;
    const at = screenToCanvas(view, { x: cx, y: cy });
    setAddMenu({ screen: { x: r.left, y: r.top }, canvas: { x: Math.round(at.x - 150), y: Math.round(at.y - 120) } });
  };

  const onDoubleClick = (e: ReactMouseEvent) => {
    if (gestures.gestureKind() || e.target !== e.currentTarget && (e.target as Element).closest("[data-canvas-overlay], .node-wrapper, button, input, textarea")) return;
    const r = canvasRef.current?.getBoundingClientRect();
    const at = screenToCanvas(view, { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) });
    props.onEmptyCanvasDismiss?.();
    setAddMenu({ screen: { x: e.clientX, y: e.clientY }, canvas: at });
  };


  const undoAction = canvasAction("undo");
  const redoAction = canvasAction("redo");

  const tool: CanvasTool = props.activeTool ?? "select";
  const onSurfaceMouseDown = (e: ReactMouseEvent) => {
    const route = routeMouseDown({
      tool, button: e.button, onCanvasElement: e.target === e.currentTarget, target: e.target instanceof Element ? e.target : null,
      fromPen: (e.nativeEvent as Partial<PointerEvent>).pointerType === "pen", now: Date.now(), lastPenDownAt: penDownAtRef.current,
    });
    if (route === "ignore") return;
    setAddMenu(null);
    if (!(e.target instanceof Element && e.target.closest(KEEPS_MENUS))) props.onBackgroundClick?.();
    if (route === "tool") {
      props.onSurfaceMouseDown?.(e);
      return;
    }
    if (props.onSurfaceMouseDown?.(e)) return;
    gestures.onCanvasMouseDown(e);
  };
  const canvasClasses = canvasClassName({
    panning: interaction === "panning", nodeDragging: interaction === "dragging", textDragging: Boolean(props.textBoxDragging),
    tool, doodleBrush: Boolean(props.doodleBrush), zoom: view.zoom,
  });
  const hiddenSurface = props.batchManagementOpen ? { opacity: 0, pointerEvents: "none" as const } : undefined;

  return (
    <div className={`relative h-full w-full overflow-hidden ${nodes.length > 50 ? "perf-mode" : ""} ${interaction ? "interacting" : ""}`} style={hiddenSurface}>
      <div
        id="canvas-bg"
        ref={canvasRef}
        data-testid="canvas"
        className={`${canvasClasses} absolute inset-0 select-none`}
        style={{ touchAction: canvasTouchAction(tool) }}
        onPointerDown={(e) => {
          if (tool !== "doodle" || e.pointerType !== "pen") return;
          // The pen draws from its own press; the mouse press made up after it is then ignored.
          penDownAtRef.current = Date.now();
          e.stopPropagation();
          e.preventDefault();
          onSurfaceMouseDown(e);
        }}
        onMouseDown={onSurfaceMouseDown}
        onMouseLeave={gestures.onCanvasMouseLeave}
        onDoubleClick={onDoubleClick}
        onContextMenu={(e) => {
          e.preventDefault();
          if (selectedNodeIds.size > 0) props.onSelectionContextMenu?.({ x: e.clientX, y: e.clientY });
        }}
        onDragOver={(e) => {
          if (props.onCanvasDrop) e.preventDefault();
        }}
        onDrop={(e) => {
          if (!props.onCanvasDrop) return;
          const r = canvasRef.current?.getBoundingClientRect();
          props.onCanvasDrop(e, screenToCanvas(viewHook.liveRef.current, { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) }));
        }}
      >
        <CanvasGridBackground view={view} isDark={IS_DARK} isPanning={interaction === "panning"} showGrid={showGrid} backgroundColor={canvasColor} />
        {nodes.length === 0 && props.emptyCanvasOverlay}
        <div
          ref={contentRef}
          data-testid="canvas-content"
          className="absolute top-0 left-0 origin-top-left"
          style={{ transform: viewTransform(view), willChange: interaction === "panning" ? "transform" : undefined }}
        >
          <GroupLayer groups={groups} nodesById={nodesById} zoom={view.zoom} viewY={view.y} isDark={IS_DARK} actions={groupActions} />
          {!display?.hideConnections && <ConnectionsLayer
            svgRef={svgRef}
            connections={shownConnections}
            nodesById={nodesById}
            endpoints={endpoints}
            selectedConnectionId={selectedConnectionId}
            selectedNodeIds={selectedSet}
            onSelectConnection={setSelectedConnectionId}
            onDeleteConnection={deleteConnection}
            zoom={view.zoom}
            isDark={IS_DARK}
          />}
          {props.contentLayer}
          {props.croppingNodeId && <CropProgressBar node={nodesById.get(props.croppingNodeId)} isDark={IS_DARK} />}
          {shown.map((n) => (
            <NodeFrame
              key={n.id}
              node={n}
              selected={selectedSet.has(n.id)}
              folded={folded.has(n.id)}
              lowQuality={interaction === "panning" || folded.has(n.id)}
              renderQuality={interaction === "panning" || folded.has(n.id) ? "low" : (nodeQualityMap.get(n.id) ?? "low")}
              isDark={IS_DARK}
              handlers={nodeHandlers}
              zoom={view.zoom}
              dragging={interaction === "dragging" && selectedSet.has(n.id)}
              isConnected={connectedIds.has(n.id)}
              connecting={connectingFromOutput}
              upstreamNodeNames={upstreamNames ? (upstreamNames.get(n.id) ?? NO_NAMES) : undefined}
              hideBorder={hideBorders}
              isInGroup={groupMemberIds.has(n.id)}
              dragDisabled={n.id === props.dragDisabledNodeId}
              doodleDrawing={n.id === props.doodleDrawingNodeId}
            />
          ))}
          {dialNode && dial && (
            <div className="absolute" style={{ left: dialNode.x + dialNode.width, top: dialNode.y + dialNode.height / 2, transform: `scale(${1 / view.zoom})`, transformOrigin: "0 0" }}>
              <QuickConnectDial
                anchor={{ x: 16, y: 0 }}
                compact={Boolean(compactModeIds?.has(dialNode.id) && isCompactType(dialNode.type))}
                options={dial.options}
                onLeave={() => undefined}
                onPick={(opt) => {
                  const source = nodesById.get(dial.nodeId);
                  addNode({ type: opt.type, x: source ? source.x + (source.width || 320) + 80 : 200, y: source ? source.y : 200, sourceNodeId: dial.nodeId });
                  setDial(null);
                }}
              />
            </div>
          )}
          {showCollectionBar && selectionBounds && (
            <div className="absolute" style={{ left: selectionBounds.x + selectionBounds.width / 2, top: selectionBounds.y - 60 / view.zoom, transform: `scale(${1 / view.zoom})`, transformOrigin: "0 0" }}>
              <CollectionBar
                x={0}
                y={0}
                count={selectedList.length}
                compactOn={isCompactToggleOn(selectedNodeIds, compactModeIds ?? new Set())}
                onToggleCompact={props.onToggleCompactModeForSelection && (() =>
                  props.onToggleCompactModeForSelection?.([...selectedNodeIds], !isCompactToggleOn(selectedNodeIds, compactModeIds ?? new Set())))}
                onCollect={(name) => {
                  const centre = { x: selectionBounds.x + selectionBounds.width / 2, y: selectionBounds.y + selectionBounds.height / 2 };
                  const c = makeCollection([...selectedNodeIds], groupsRef.current, name, centre);
                  if (c) setGroups((gs) => [...gs, c]);
                  setSelection(null, new Set());
                }}
              />
            </div>
          )}
        </div>
        <svg className="pointer-events-none absolute inset-0 h-full w-full overflow-visible">
          <DragLineDot isDark={IS_DARK} />
          <g ref={batchLinesRef} data-testid="batch-lines" stroke={dragLineColour(IS_DARK)} markerEnd={`url(#${DRAG_LINE_DOT_ID})`} />
          <path
            ref={dragLineRef} d="" fill="none" stroke={dragLineColour(IS_DARK)} strokeWidth={1.5} strokeDasharray="8,4" opacity={0.9}
            markerEnd={`url(#${DRAG_LINE_DOT_ID})`} style={{ display: "none" }}
          />
          {guides.map((g, i) =>
            g.orientation === "vertical" ? (
              <line key={i} x1={g.x} x2={g.x} y1={g.y1} y2={g.y2} stroke={IS_DARK ? "#3b82f6" : "#2563eb"} strokeWidth={1} strokeDasharray="4 4" opacity={0.8} />
            ) : (
              <line key={i} x1={g.x1} x2={g.x2} y1={g.y} y2={g.y} stroke={IS_DARK ? "#3b82f6" : "#2563eb"} strokeWidth={1} strokeDasharray="4 4" opacity={0.8} />
            ),
          )}
        </svg>
        <div ref={dialLayerRef} className="pointer-events-none absolute inset-0 [&>*]:pointer-events-auto">
          {dials.batch && batchDial && (
            <BatchConnectButton
              dial={batchDial}
              view={view}
              isDark={IS_DARK}
              onPointerMove={dialPointerMove}
              onStart={(e) => {
                setDragPointer?.(batchDial.position);
                gestures.startBatchConnect(e, { kind: "sources", ids: batchDial.ids });
              }}
            />
          )}
          {dials.reverse && reverseDial && (
            <ReverseBatchConnectButton
              dial={reverseDial}
              view={view}
              isDark={IS_DARK}
              onPointerMove={dialPointerMove}
              onStart={(e) => {
                setDragPointer?.(reverseDial.position);
                gestures.startBatchConnect(e, { kind: "targets", ids: reverseDial.ids });
              }}
            />
          )}
        </div>
        <div ref={selectionRectRef} data-testid="selection-rect" className="pointer-events-none absolute hidden rounded-sm border border-sky-400/80 bg-sky-400/10" />
      </div>
      <div
        ref={altBoxRef}
        data-selection-box="true"
        className="alt-selection-box pointer-events-none fixed z-[1000] hidden rounded"
        style={{ border: "3px solid #22c55e", background: "rgba(34, 197, 94, 0.2)" }}
      />

      <div
        className={`absolute bottom-3 left-3 z-40 flex items-center gap-0.5 rounded-lg border p-0.5 text-xs shadow-xl ${IS_DARK ? "border-zinc-800 bg-zinc-900/90 text-zinc-300" : "border-zinc-200 bg-[#f6f6f6] text-zinc-700"}`}
        data-canvas-overlay="true"
        data-canvas-bottom-bar="true"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <ToolbarButton title="添加节点" testId="add-node" onClick={openAddMenuAtCentre}>
          <Plus size={16} />
        </ToolbarButton>
        <ToolbarButton title={`${undoAction.label} (${undoAction.shortcut})`} testId="undo" onClick={history.undo}>
          <Undo2 size={16} className={history.canUndo ? "" : "opacity-40"} />
        </ToolbarButton>
        <ToolbarButton title={`${redoAction.label} (${redoAction.shortcut})`} testId="redo" onClick={history.redo}>
          <Redo2 size={16} className={history.canRedo ? "" : "opacity-40"} />
        </ToolbarButton>
        <span className="px-2 text-zinc-500" data-testid="node-count">
          {nodes.length} 个节点 · {connections.length} 条连线
        </span>
      </div>

      {showMinimap && <Minimap view={view} viewportWidth={viewport.width} viewportHeight={viewport.height} nodes={nodes} onViewChange={commitView} isDark={IS_DARK} />}
    </div>
  );
}
