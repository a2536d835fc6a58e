// The minimap: node marks, the viewport frame, and click or drag to move the view.
import { useMemo, useRef, type PointerEvent } from "react";
import { centerViewOn, MINIMAP, minimapMarkNodes, minimapToWorld, minimapViewportFrame, minimapWorldBox, worldToMinimap } from "./minimap";
import type { CanvasView, NodeRecord } from "./types";

interface Props {
  view: CanvasView;
  viewportWidth: number;
  viewportHeight: number;
  nodes: readonly NodeRecord[];
  onViewChange(view: CanvasView): void;
  isDark: boolean;
}

const THEME = {
  dark: { border: "rgba(255,255,255,0.2)", bg: "rgba(9,9,11,0.85)", inner: "rgba(255,255,255,0.06)", mark: "rgba(34,197,94,0.92)", fill: "rgba(255,255,255,0.12)", stroke: "rgba(255,255,255,0.85)" },
  light: { border: "rgba(0,0,0,0.2)", bg: "rgba(244,244,245,0.9)", inner: "rgba(0,0,0,0.06)", mark: "rgba(34,197,94,0.85)", fill: "rgba(59,130,246,0.15)", stroke: "rgba(59,130,246,0.9)" },
} as const;

export function CanvasMinimap({ view, viewportWidth, viewportHeight, nodes, onViewChange, isDark }: Props) {
  const box = useMemo(() => minimapWorldBox(nodes), [nodes]);
  const marks = useMemo(() => minimapMarkNodes(nodes).map((n) => worldToMinimap(box, { x: n.x + (n.width || 200) / 2, y: n.y + (n.height || 120) / 2 })), [nodes, box]);
  const frame = minimapViewportFrame(box, view, viewportWidth, viewportHeight);
  const dragging = useRef(false);
  const viewRef = useRef(view);
  viewRef.current = view;
  const t = isDark ? THEME.dark : THEME.light;

  const centre = (e: PointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const world = minimapToWorld(box, { x: e.clientX - r.left, y: e.clientY - r.top });
    const next = centerViewOn(world, viewRef.current, viewportWidth, viewportHeight);
    viewRef.current = next;
    onViewChange(next);
  };

  return (
    <div
      data-canvas-overlay
      role="button"
      aria-label="画布导航"
      title="画布导航：点击或拖拽可快速定位"
      className="absolute right-3 bottom-3 z-20 cursor-pointer overflow-hidden rounded-lg"
      style={{ width: MINIMAP.width, height: MINIMAP.height, border: `1px solid ${t.border}`, background: t.bg }}
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => {
        e.stopPropagation();
        dragging.current = true;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        centre(e);
      }}
      onPointerMove={(e) => dragging.current && centre(e)}
      onPointerUp={() => (dragging.current = false)}
      onPointerLeave={() => (dragging.current = false)}
    >
      <svg width={MINIMAP.width} height={MINIMAP.height} className="pointer-events-none block">
        <rect x={MINIMAP.padding} y={MINIMAP.padding} width={MINIMAP.width - 2 * MINIMAP.padding} height={MINIMAP.height - 2 * MINIMAP.padding} rx={3} fill={t.inner} />
        {marks.map((m, i) => (
          <rect key={i} x={m.x - MINIMAP.markSize / 2} y={m.y - MINIMAP.markSize / 2} width={MINIMAP.markSize} height={MINIMAP.markSize} fill={t.mark} />
        ))}
        <rect data-testid="minimap-frame" x={frame.x} y={frame.y} width={frame.width} height={frame.height} fill={t.fill} stroke={t.stroke} strokeWidth={1.5} rx={2} />
      </svg>
    </div>
  );
}
