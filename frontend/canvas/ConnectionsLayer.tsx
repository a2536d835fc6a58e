// The connections layer. Drawn either in canvas units inside the moving content layer (no `view`:
// a pan never redraws it), or in screen pixels over the canvas when a `view` is given.
import { memo, useMemo } from "react";
import { ConnectionLine, EdgeGlowFilters } from "./chrome/ConnectionLine";
import { curvePath, isFlowActive, renderedEdgePath } from "./chrome/edges";
import type { CanvasView, ConnectionRecord, NodeRecord, Point, Rect } from "./types";

export { curvePath };
export type Endpoints = ReadonlyMap<string, { output: Point; input: Point }>;

export function connectionPath(c: ConnectionRecord, box: (id: string) => Rect | undefined, endpoints?: Endpoints): string | null {
  const out = endpoints?.get(c.from)?.output;
  const inp = endpoints?.get(c.to)?.input;
  const a = out ? null : box(c.from);
  const b = inp ? null : box(c.to);
  const start = out ?? (a ? { x: a.x + a.width, y: a.y + a.height / 2 } : null);
  const end = inp ?? (b ? { x: b.x, y: b.y + b.height / 2 } : null);
  return start && end ? curvePath(start.x, start.y, end.x, end.y) : null;
}

/** Rewrites the paths of `connections` with the moving boxes in `moving` (canvas units). */
export function updateConnectionPaths(
  svg: SVGSVGElement | null,
  connections: readonly ConnectionRecord[],
  nodesById: ReadonlyMap<string, NodeRecord>,
  moving: ReadonlyMap<string, Rect>,
  endpoints?: Endpoints,
): void {
  if (!svg) return;
  for (const c of connections) {
    const d = connectionPath(c, (id) => moving.get(id) ?? nodesById.get(id), endpoints);
    if (!d) continue;
    const group = svg.querySelector(`[data-connection-id="${CSS.escape(c.id)}"]`);
    group?.querySelectorAll("path").forEach((p) => p.setAttribute("d", d));
  }
}

export interface ConnectionsLayerProps {
  svgRef?: React.Ref<SVGSVGElement>;
  connections: readonly ConnectionRecord[];
  /** Either list works; the map is used when both are given. */
  nodes?: readonly NodeRecord[];
  nodesById?: ReadonlyMap<string, NodeRecord>;
  /** Given: paths in screen pixels. Absent: canvas units inside the content layer. */
  view?: CanvasView;
  /** The zoom of the content layer in canvas-unit mode (sizes the delete button). */
  zoom?: number;
  viewportWidth?: number;
  viewportHeight?: number;
  selectedNodeId?: string | null;
  selectedNodeIds: ReadonlySet<string> | readonly string[];
  selectedConnectionId: string | null;
  onSelectConnection(id: string): void;
  onDeleteConnection(id: string): void;
  isDark?: boolean;
  endpoints?: Endpoints;
  collectionEndpoints?: Endpoints;
}

const IDENTITY: CanvasView = { x: 0, y: 0, zoom: 1 };

function ConnectionsLayerImpl(p: ConnectionsLayerProps) {
  const byId = useMemo(() => p.nodesById ?? new Map((p.nodes ?? []).map((n) => [n.id, n])), [p.nodesById, p.nodes]);
  const selected = useMemo(() => (p.selectedNodeIds instanceof Set ? p.selectedNodeIds : new Set(p.selectedNodeIds)), [p.selectedNodeIds]);
  const endpoints = p.collectionEndpoints ?? p.endpoints;
  const isDark = p.isDark ?? true;
  const view = p.view ?? IDENTITY;
  const unitScale = p.view ? 1 : (p.zoom ?? 1);
  const viewKey = `${view.x},${view.y},${view.zoom},${p.zoom ?? ""}`;
  const screenMode = Boolean(p.view);
  return (
    <svg
      ref={p.svgRef}
      className={`connections-layer pointer-events-none absolute top-0 left-0 overflow-visible ${screenMode ? "h-full w-full" : ""}`}
      width={screenMode ? undefined : 1}
      height={screenMode ? undefined : 1}
    >
      <EdgeGlowFilters />
      {p.connections.map((c) => {
        const a = byId.get(c.from);
        const b = byId.get(c.to);
        const d = renderedEdgePath(a, b, view, endpoints?.get(c.from)?.output, endpoints?.get(c.to)?.input);
        if (!d) return null;
        const highlighted = c.id === p.selectedConnectionId || selected.has(c.from) || selected.has(c.to) || p.selectedNodeId === c.from || p.selectedNodeId === c.to;
        return (
          <ConnectionLine
            key={c.id}
            id={c.id}
            pathD={d}
            isDark={isDark}
            highlighted={highlighted}
            flowActive={isFlowActive(c, p.connections, byId)}
            inputType={c.inputType}
            unitScale={unitScale}
            viewKey={viewKey}
            onSelect={p.onSelectConnection}
            onDelete={p.onDeleteConnection}
          />
        );
      })}
    </svg>
  );
}

export const ConnectionsLayer = memo(ConnectionsLayerImpl);
