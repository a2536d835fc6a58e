// Connections drawn in canvas units inside the moving content layer, so a pan never redraws
// them; during a drag only the paths of the moving nodes are rewritten.
import { memo } from "react";
import type { ConnectionRecord, NodeRecord, Point, Rect } from "./types";

export type Endpoints = ReadonlyMap<string, { output: Point; input: Point }>;

export function curvePath(sx: number, sy: number, ex: number, ey: number): string {
  const o = Math.max(Math.abs(ex - sx) * 0.5, 50);
  return `M ${sx} ${sy} C ${sx + o} ${sy}, ${ex - o} ${ey}, ${ex} ${ey}`;
}

export function connectionPath(c: ConnectionRecord, box: (id: string) => Rect | undefined, endpoints?: Endpoints): string | null {
  const out = endpoints?.get(c.from)?.output;
  const inp = endpoints?.get(c.to)?.input;
  const a = out ? null : box(c.from);
  const b = inp ? null : box(c.to);
  const start = out ?? (a ? { x: a.x + a.width, y: a.y + a.height / 2 } : null);
  const end = inp ?? (b ? { x: b.x, y: b.y + b.height / 2 } : null);
  return start && end ? curvePath(start.x, start.y, end.x, end.y) : null;
}

/** Rewrites the paths of `connections` with the moving boxes in `moving`. */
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

interface ConnectionsLayerProps {
  svgRef: React.Ref<SVGSVGElement>;
  connections: readonly ConnectionRecord[];
  nodesById: ReadonlyMap<string, NodeRecord>;
  endpoints: Endpoints;
  selectedConnectionId: string | null;
  selectedNodeIds: ReadonlySet<string>;
  onSelectConnection(id: string): void;
  onDeleteConnection(id: string): void;
}

function ConnectionsLayerImpl(p: ConnectionsLayerProps) {
  return (
    <svg ref={p.svgRef} className="connections-layer pointer-events-none absolute top-0 left-0 overflow-visible" width={1} height={1}>
      {p.connections.map((c) => {
        const d = connectionPath(c, (id) => p.nodesById.get(id), p.endpoints);
        if (!d) return null;
        const hot = c.id === p.selectedConnectionId || p.selectedNodeIds.has(c.from) || p.selectedNodeIds.has(c.to);
        return (
          <g key={c.id} data-connection-id={c.id} className="connection-group" opacity={hot ? 1 : 0.6}>
            <path
              className="edge-hit-path pointer-events-auto cursor-pointer"
              d={d}
              fill="none"
              stroke="transparent"
              strokeWidth={20}
              strokeLinecap="round"
              vectorEffect="non-scaling-stroke"
              onMouseDown={(e) => {
                e.stopPropagation();
                p.onSelectConnection(c.id);
              }}
              onDoubleClick={(e) => {
                e.stopPropagation();
                p.onDeleteConnection(c.id);
              }}
            />
            <path className="edge-bg" d={d} fill="none" stroke="#27272a" strokeWidth={2} vectorEffect="non-scaling-stroke" />
            <path
              className="edge-main"
              d={d}
              fill="none"
              stroke={hot ? "#ffffff" : "#52525b"}
              strokeWidth={hot ? 1.5 : 1}
              vectorEffect="non-scaling-stroke"
            />
          </g>
        );
      })}
    </svg>
  );
}

export const ConnectionsLayer = memo(ConnectionsLayerImpl);
