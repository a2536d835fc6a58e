// The frame every node body sits in: name label with editing, ports, delete button, the five
// resize handles, the glow on connection, and the node's entry in the edge geometry cache.
import { Image as ImageIcon, X } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { observeNodeSize, registerNodeElement, setCachedNodePosition, unobserveNodeSize, unregisterNodeElement } from "./chrome/edges";
import { badgeModelId, generatingBadgeComponent, GENERATING_BADGE_OFFSET, showsGeneratingBadge } from "./chrome/generatingBadge";
import { ModelLogo } from "./chrome/ModelLogo";
import { nameLabelMarks } from "./chrome/modelLogos";
import type { RenderQuality } from "./chrome/renderQuality";
import {
  CONNECTION_FLASH_EVENT, frameBorder, frameImageMarks, frameSize, frameZIndex, inputPointColor, nameLabelScale, nameLabelSizeText, renamed, shownNodeName,
  transparentFrameBackground, type ConnectionFlashDetail, type FrameBorder, type GlowSide,
} from "./chrome/nodeFrameRules";
import { hasInputPoint, hasOutputConnector } from "./connections";
import { startHoldToDrag } from "./holdToDrag";
import { nodeBodyFor } from "./nodeBodies";
import { nodeTypeIcon } from "./nodeIcons";
import { countedBody, useRenderCount } from "./renderCounts";
import type { ResizeDirection } from "./resize";
import type { NodeRecord } from "./types";

export interface NodeFrameHandlers {
  onMouseDown(e: MouseEvent, nodeId: string): void;
  onConnectRelease(e: MouseEvent, nodeId: string, spot: "input" | "output" | "frame"): void;
  onStartResize(e: MouseEvent, nodeId: string, direction: ResizeDirection): void;
  onStartConnectFromOutput(e: MouseEvent, nodeId: string): void;
  onStartConnectFromInput(e: MouseEvent, nodeId: string): void;
  onOutputHover(nodeId: string): void;
  registerElement(nodeId: string, el: HTMLElement | null): void;
  /** Renames write through here; without it the name is read-only. */
  updateNode?(id: string, patch: (n: NodeRecord) => NodeRecord): void;
  onDeleteNode?(id: string): void;
  /** The connection geometry changed size (after the frame's size settled). */
  onEdgeUpdate?(id: string): void;
  /** A double-click on a node whose content is a picture, video or audio address. */
  onNodeDoubleClick?(node: { id: string; content?: string }): void;
}

interface NodeFrameProps {
  node: NodeRecord;
  selected: boolean;
  /** Member of a group folded to previews. */
  folded: boolean;
  /** Drawn cheaply while the canvas moves. */
  lowQuality: boolean;
  /** How finely the body is drawn; by distance from the viewport's centre. */
  renderQuality?: RenderQuality;
  isDark: boolean;
  handlers: NodeFrameHandlers;
  zoom?: number;
  dragging?: boolean;
  /** The node has an incoming connection. */
  isConnected?: boolean;
  /** A connection drag from an output is running. */
  connecting?: boolean;
  hideBorder?: boolean;
  isInGroup?: boolean;
  /** Given while connections are hidden: the names of the nodes feeding this one. */
  upstreamNodeNames?: readonly string[];
  /** A picker inside the node owns the pointer (a crop being chosen): no drag, no resize. */
  dragDisabled?: boolean;
  /** A doodle is being drawn into the node: its side handles would catch the strokes. */
  doodleDrawing?: boolean;
}

// The side handles lie just inside the edge and above the ports, which sit centred on the edges:
// the edge itself resizes, the port's outer part (and the rest of the output circle) connects.
const HANDLES: Array<{ key: string; dir: ResizeDirection; className: string; cursor: string; side?: boolean }> = [
  { key: "r", dir: { horizontal: "right", vertical: "none" }, className: "top-4 right-0 bottom-4 w-1.5 z-30", cursor: "ew-resize", side: true },
  { key: "l", dir: { horizontal: "left", vertical: "none" }, className: "top-4 left-0 bottom-4 w-1.5 z-30", cursor: "ew-resize", side: true },
  { key: "b", dir: { horizontal: "none", vertical: "bottom" }, className: "left-4 right-4 -bottom-1 h-2 z-10", cursor: "ns-resize" },
  { key: "br", dir: { horizontal: "right", vertical: "bottom" }, className: "-right-1 -bottom-1 h-4 w-4 z-10", cursor: "nwse-resize" },
  { key: "bl", dir: { horizontal: "left", vertical: "bottom" }, className: "-left-1 -bottom-1 h-4 w-4 z-10", cursor: "nesw-resize" },
];

const COMMIT_GLOW_MS = 750;

// Presses the frame leaves alone: no effect here, handled by the element itself.
const OWN_EFFECT = "input, textarea, select, button, [contenteditable='true'], [data-crop-select-overlay]";
const LEFT_TO_ELEMENT = "[data-image-reorder-thumb], [data-table-resize-handle], [data-table-editor-controls], [data-table-editor-toolbar]";
// Controls inside a body whose presses must not start a node press or reach the canvas.
const CONTENT_CONTROLS = [
  "input", "button", "[role='button']", "[data-gen-prompt-apply]", ".rh-list-dropdown", ".node-dropdown-button", ".node-dropdown-menu",
  "[data-model-select-area]", "[data-table-editor-controls]", "[data-table-editor-toolbar]",
].join(", ");
// These bodies handle double clicks themselves or through the frame (the media viewer).
const DOUBLE_CLICK_THROUGH = new Set(["input-image", "preview"]);
// Text nodes hold prose in their content; only an address of media opens the viewer.
const MEDIA_CONTENT = /^(data:(image|video|audio)\/|blob:|https?:\/\/|content_ref:)/i;
const TYPING_TARGET = "input, textarea, select, button, [contenteditable='true'], [contenteditable='']";

function borderClasses(border: FrameBorder, isDark: boolean): string {
  switch (border) {
    case "hidden":
    case "transparent":
      return "border border-transparent";
    case "none":
      return "border-0";
    case "selected":
      return "node-selected-border border border-sky-400/80 ring-1 ring-sky-400/40";
    case "normal":
      return isDark ? "border border-zinc-800 hover:border-zinc-700" : "border border-zinc-200 hover:border-zinc-300";
  }
}

function useConnectionGlow(id: string) {
  const [glow, setGlow] = useState<GlowSide | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const onFlash = (e: Event) => {
      const d = (e as CustomEvent<ConnectionFlashDetail>).detail;
      if (!d || d.nodeId !== id) return;
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setGlow(d.side ?? "both");
      if (d.mode === "commit") timer.current = setTimeout(() => setGlow(null), COMMIT_GLOW_MS);
    };
    window.addEventListener(CONNECTION_FLASH_EVENT, onFlash);
    return () => {
      window.removeEventListener(CONNECTION_FLASH_EVENT, onFlash);
      if (timer.current) clearTimeout(timer.current);
    };
  }, [id]);
  return [glow, setGlow] as const;
}

function NodeFrameImpl({ node, selected, folded, lowQuality, renderQuality, isDark, handlers, zoom = 1, dragging = false, isConnected = false, connecting = false, hideBorder = false, isInGroup = false, upstreamNodeNames, dragDisabled = false, doodleDrawing = false }: NodeFrameProps) {
  const Body = countedBody(nodeBodyFor(node.type));
  const Icon = nodeTypeIcon(node.type);
  const id = node.id;
  useRenderCount("frame", id);
  const { width, height } = frameSize(node);
  const elRef = useRef<HTMLDivElement | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [glow, setGlow] = useConnectionGlow(id);
  const onEdgeUpdate = handlers.onEdgeUpdate;

  const ref = useCallback((el: HTMLDivElement | null) => {
    elRef.current = el;
    handlers.registerElement(id, el);
  }, [handlers, id]);

  useEffect(() => {
    const el = elRef.current;
    if (!el) return;
    registerNodeElement(id, el, zoom);
    setCachedNodePosition(id, node.x, node.y);
    observeNodeSize(el, id, (nid) => onEdgeUpdate?.(nid));
    return () => {
      unobserveNodeSize(el);
      unregisterNodeElement(id);
    };
  }, [id, node.x, node.y, zoom, onEdgeUpdate]);

  const commitName = (text: string) => {
    setEditing(null);
    handlers.updateNode?.(id, (n) => renamed(n, text));
  };

  const label = nameLabelScale(zoom, width);
  const quality: RenderQuality = lowQuality ? "low" : (renderQuality ?? "high");
  const border = borderClasses(frameBorder(node, selected, hideBorder, zoom), isDark);
  const background = transparentFrameBackground(node, zoom) ? "bg-transparent" : isDark ? "bg-[#18181b]" : "bg-white";
  const sizeText = nameLabelSizeText(node);
  const Badge = showsGeneratingBadge(node) ? generatingBadgeComponent() : null;
  return (
    <div
      ref={ref}
      className={`node-wrapper node-move-cursor render-quality-${quality} group/node absolute top-0 left-0 rounded-xl shadow-lg ${isDark ? "shadow-black/40" : "shadow-zinc-400/30"} ${background} ${border} ${
        folded ? "group-preview-collapsed" : ""
      } ${dragging ? "node-move-cursor-dragging" : ""} ${glow ? "node-connect-edge-glow" : ""}`}
      data-node-id={id}
      data-node-type={node.type}
      data-render-quality={quality}
      data-preview-collapsed={folded ? "true" : undefined}
      data-hide-border={hideBorder ? "true" : undefined}
      data-connect-glow-side={glow ?? undefined}
      {...frameImageMarks(node, zoom)}
      style={{
        transform: `translate3d(${node.x}px, ${node.y}px, 0)`,
        width,
        height,
        zIndex: frameZIndex(dragging, selected),
        willChange: dragging ? "transform" : undefined,
        // Paint containment would clip the badge standing above the node.
        contain: lowQuality && hideBorder && !Badge ? "layout style paint" : "layout style",
        boxShadow: glow ? `0 0 0 1px rgba(56,189,248,0.7), 0 0 18px rgba(56,189,248,${glow === "both" ? 0.45 : 0.3})` : undefined,
      }}
      onMouseDown={(e) => {
        const t = e.target as HTMLElement;
        if (t.closest(LEFT_TO_ELEMENT)) return;
        if (t.closest(OWN_EFFECT)) {
          e.stopPropagation();
          return;
        }
        if (t.closest("[data-node-name-label]") && !(e.ctrlKey || e.metaKey)) {
          e.stopPropagation();
          return;
        }
        if (dragDisabled) return;
        handlers.onMouseDown(e, id);
      }}
      onMouseUp={(e) => handlers.onConnectRelease(e, id, "frame")}
      onMouseEnter={() => {
        if (connecting) setGlow("both");
      }}
      onMouseLeave={() => {
        if (connecting) setGlow(null);
      }}
    >
      {!isInGroup && !hideBorder && (
        <div
          // An opaque chip in the canvas colour: labels of nodes stacked close together cover each
          // other instead of running into one unreadable strip.
          className={`absolute left-0 flex w-max items-center gap-1.5 rounded-sm pr-1 text-xs ${isDark ? "bg-[#09090b] text-zinc-400" : "bg-[#dfdfdf] text-zinc-600"}`}
          style={{
            bottom: "100%", marginBottom: 6, transform: `scale(${label.scale})`, transformOrigin: "bottom left", maxWidth: label.maxWidth,
            pointerEvents: dragDisabled ? "none" : undefined,
          }}
          data-testid="node-name"
        >
          {!lowQuality && <Icon size={12} className="shrink-0 text-zinc-500" />}
          {sizeText && <span data-testid="node-image-size" className="shrink-0 tabular-nums">{sizeText}</span>}
          {nameLabelMarks(node, isDark).map((m, i) =>
            m.kind === "logo" ? (
              <span key={i} title={m.title} className="inline-flex shrink-0"><ModelLogo mark={m.mark} isDark={isDark} /></span>
            ) : m.kind === "text" ? (
              <span key={i} className="shrink-0 tabular-nums">{m.text}</span>
            ) : (
              <ImageIcon key={i} size={12} className="shrink-0 text-zinc-500" />
            ),
          )}
          {editing === null ? (
            <span
              data-node-name-label="true"
              title={shownNodeName(node)}
              className={`min-w-0 truncate ${handlers.updateNode ? "cursor-text" : ""}`}
              onClick={(e) => {
                if (!handlers.updateNode || e.ctrlKey || e.metaKey) return;
                e.stopPropagation();
                setEditing(node.nodeName);
              }}
            >
              {shownNodeName(node)}
            </span>
          ) : (
            <input
              autoFocus
              value={editing}
              data-testid="node-name-input"
              className={`w-40 rounded border px-1 text-xs outline-none ${isDark ? "border-zinc-700 bg-zinc-950 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900"}`}
              onChange={(e) => setEditing(e.target.value)}
              onBlur={(e) => commitName(e.target.value)}
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === "Enter") commitName(e.currentTarget.value);
                else if (e.key === "Escape") setEditing(null);
              }}
            />
          )}
          {upstreamNodeNames?.map((name, i) => (
            <span
              key={i}
              data-testid="upstream-name"
              className={`max-w-[8rem] truncate rounded px-1.5 py-0.5 text-[10px] ${isDark ? "bg-zinc-800 text-zinc-300" : "bg-zinc-200 text-zinc-700"}`}
            >
              {name}
            </span>
          ))}
        </div>
      )}
      <div
        className="h-full w-full overflow-hidden rounded-xl"
        // Before the body sees the press: holding still in any of its text fields drags the node.
        onMouseDownCapture={(e) => startHoldToDrag(e, id, node.type)}
        onMouseDown={(e) => {
          if (e.target instanceof Element && e.target.closest(CONTENT_CONTROLS)) e.stopPropagation();
        }}
        onDoubleClick={(e) => {
          if (DOUBLE_CLICK_THROUGH.has(node.type)) return;
          e.stopPropagation();
          const onTyping = e.target instanceof Element && e.target.closest(TYPING_TARGET);
          if (!onTyping && !e.defaultPrevented && MEDIA_CONTENT.test(node.content ?? "")) handlers.onNodeDoubleClick?.({ id, content: node.content });
        }}
      >
        <Body node={node} isDark={isDark} renderQuality={quality} />
      </div>
      {Badge && (
        <div className="pointer-events-none absolute left-1/2 z-30 -translate-x-1/2" style={{ top: -GENERATING_BADGE_OFFSET }} data-testid="generating-badge-slot">
          <Badge isGenerating isDark={isDark} nodeId={id} modelId={badgeModelId(node)} />
        </div>
      )}
      {handlers.onDeleteNode && (
        <button
          type="button"
          title="删除节点"
          className={`absolute -top-2.5 -right-2.5 z-30 hidden h-5 w-5 items-center justify-center rounded-full border group-hover/node:flex ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-400 hover:text-red-400" : "border-zinc-300 bg-white text-zinc-500 hover:text-red-500"}`}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            handlers.onDeleteNode?.(id);
          }}
        >
          <X size={12} />
        </button>
      )}
      {hasInputPoint(node.type) && (
        <div
          className={`input-point absolute z-20 top-1/2 -left-[0.3rem] h-[0.6rem] w-[0.6rem] -translate-y-1/2 cursor-crosshair rounded-full ${isConnected ? "connected" : ""} ${connecting ? "active ring-2 ring-sky-400/50" : ""}`}
          style={{ background: inputPointColor(isConnected, isDark) }}
          data-input-type="default"
          title="输入"
          onMouseDown={(e) => handlers.onStartConnectFromInput(e, id)}
          onMouseUp={(e) => handlers.onConnectRelease(e, id, "input")}
        >
          {/* The dot's inner half belongs to the resize edge: a wider pad outside keeps it easy to take. */}
          <span className="absolute -top-1.5 -bottom-1.5 -left-3 right-1/2" />
        </div>
      )}
      {hasOutputConnector(node.type) && (
        <div
          className={`connector connector-right absolute z-20 top-1/2 -right-5 flex h-10 w-10 -translate-y-1/2 cursor-crosshair items-center justify-center rounded-full border text-base leading-none opacity-0 transition-opacity group-hover/node:opacity-100 ${
            isDark ? "border-white/30 bg-transparent text-white/70" : "border-[#d4d4d8] bg-white text-zinc-600"
          } ${selected ? "opacity-100" : ""}`}
          title="输出"
          onMouseDown={(e) => handlers.onStartConnectFromOutput(e, id)}
          onMouseUp={(e) => handlers.onConnectRelease(e, id, "output")}
          onMouseEnter={() => handlers.onOutputHover(id)}
        >
          +
        </div>
      )}
      {!lowQuality && !node.settings.isCollapsed && !dragDisabled && HANDLES.filter((h) => !(doodleDrawing && h.side)).map((h) => (
        <div
          key={h.key}
          data-resize-handle={h.key}
          className={`absolute ${h.className}`}
          style={{ cursor: h.cursor }}
          onMouseDown={(e) => handlers.onStartResize(e, id, h.dir)}
        />
      ))}
    </div>
  );
}

export const NodeFrame = memo(NodeFrameImpl);
