// A plain frame around a node body: title, ports and the five resize handles.
import { memo, useCallback, type MouseEvent } from "react";
import { hasInputPoint, hasOutputConnector } from "./connections";
import { nodeBodyFor } from "./nodeBodies";
import { nodeTypeIcon } from "./nodeIcons";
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
}

interface NodeFrameProps {
  node: NodeRecord;
  selected: boolean;
  /** Member of a group folded to previews. */
  folded: boolean;
  /** Drawn cheaply while the canvas moves. */
  lowQuality: boolean;
  isDark: boolean;
  handlers: NodeFrameHandlers;
}

const HANDLES: Array<{ key: string; dir: ResizeDirection; className: string; cursor: string }> = [
  { key: "r", dir: { horizontal: "right", vertical: "none" }, className: "top-3 -right-1 bottom-3 w-2", cursor: "ew-resize" },
  { key: "l", dir: { horizontal: "left", vertical: "none" }, className: "top-3 -left-1 bottom-3 w-2", cursor: "ew-resize" },
  { key: "b", dir: { horizontal: "none", vertical: "bottom" }, className: "left-3 right-3 -bottom-1 h-2", cursor: "ns-resize" },
  { key: "br", dir: { horizontal: "right", vertical: "bottom" }, className: "-right-1 -bottom-1 h-3 w-3", cursor: "nwse-resize" },
  { key: "bl", dir: { horizontal: "left", vertical: "bottom" }, className: "-left-1 -bottom-1 h-3 w-3", cursor: "nesw-resize" },
];

function NodeFrameImpl({ node, selected, folded, lowQuality, isDark, handlers }: NodeFrameProps) {
  const Body = nodeBodyFor(node.type);
  const Icon = nodeTypeIcon(node.type);
  const id = node.id;
  const ref = useCallback((el: HTMLDivElement | null) => handlers.registerElement(id, el), [handlers, id]);
  return (
    <div
      ref={ref}
      className={`node-wrapper group/node absolute top-0 left-0 rounded-xl border bg-zinc-900/95 shadow-lg shadow-black/40 ${
        selected ? "border-sky-400/80 ring-1 ring-sky-400/40" : "border-zinc-800 hover:border-zinc-700"
      } ${folded ? "group-preview-collapsed" : ""}`}
      data-node-id={id}
      data-node-type={node.type}
      style={{ transform: `translate3d(${node.x}px, ${node.y}px, 0)`, width: node.width, height: node.height }}
      onMouseDown={(e) => handlers.onMouseDown(e, id)}
      onMouseUp={(e) => handlers.onConnectRelease(e, id, "frame")}
    >
      <div className="pointer-events-none absolute -top-6 left-1 flex max-w-full items-center gap-1.5 truncate text-xs text-zinc-400" data-testid="node-name">
        {!lowQuality && <Icon size={12} className="shrink-0 text-zinc-500" />}
        <span className="truncate">{node.nodeName}</span>
      </div>
      <div className="h-full w-full overflow-hidden rounded-xl">
        <Body node={node} isDark={isDark} renderQuality={lowQuality ? "low" : "high"} />
      </div>
      {hasInputPoint(node.type) && (
        <div
          className="input-point absolute z-20 top-1/2 -left-2 h-4 w-4 -translate-y-1/2 cursor-crosshair rounded-full border-2 border-zinc-500 bg-zinc-900 hover:border-sky-400"
          data-input-type="default"
          title="输入"
          onMouseDown={(e) => handlers.onStartConnectFromInput(e, id)}
          onMouseUp={(e) => handlers.onConnectRelease(e, id, "input")}
        />
      )}
      {hasOutputConnector(node.type) && (
        <div
          className="connector absolute z-20 top-1/2 -right-2 h-4 w-4 -translate-y-1/2 cursor-crosshair rounded-full border-2 border-zinc-500 bg-zinc-900 hover:border-sky-400"
          title="输出"
          onMouseDown={(e) => handlers.onStartConnectFromOutput(e, id)}
          onMouseUp={(e) => handlers.onConnectRelease(e, id, "output")}
          onMouseEnter={() => handlers.onOutputHover(id)}
        />
      )}
      {!lowQuality && HANDLES.map((h) => (
        <div
          key={h.key}
          data-resize-handle={h.key}
          className={`absolute z-10 ${h.className}`}
          style={{ cursor: h.cursor }}
          onMouseDown={(e) => handlers.onStartResize(e, id, h.dir)}
        />
      ))}
    </div>
  );
}

export const NodeFrame = memo(NodeFrameImpl);
