// The canvas colour with its dot grid. The dots sit on their own layer that a pan only shifts
// (by the view offset modulo the spacing), so a pan frame never repaints them.
import { memo } from "react";
import type { CanvasView } from "./types";
import { canvasBackgroundColor, GRID_DOT_RADIUS, GRID_SPACING, gridDotColor, gridOpacity } from "./view";

interface Props {
  view: CanvasView;
  isDark: boolean;
  isPanning: boolean;
  showGrid: boolean;
  backgroundColor?: string;
}

/** Transform of the dot layer that puts the dots where a background at (x, y) would have them. */
export function gridLayerTransform(view: Pick<CanvasView, "x" | "y">): string {
  const m = (v: number) => ((v % GRID_SPACING) + GRID_SPACING) % GRID_SPACING;
  return `translate3d(${m(view.x)}px, ${m(view.y)}px, 0)`;
}

function CanvasGridBackgroundImpl({ view, isDark, isPanning, showGrid, backgroundColor }: Props) {
  const a = gridOpacity(view.zoom);
  const dots = showGrid && a > 0;
  return (
    <div
      data-canvas-bg="true"
      className="pointer-events-none absolute inset-0 overflow-hidden"
      style={{ backgroundColor: canvasBackgroundColor(backgroundColor, isDark), cursor: isPanning ? "grabbing" : "default" }}
    >
      {dots && (
        <div
          data-canvas-grid="true"
          className="absolute"
          style={{
            left: -GRID_SPACING,
            top: -GRID_SPACING,
            width: `calc(100% + ${2 * GRID_SPACING}px)`,
            height: `calc(100% + ${2 * GRID_SPACING}px)`,
            backgroundImage: `radial-gradient(circle, ${gridDotColor(isDark, a)} ${GRID_DOT_RADIUS}px, transparent ${GRID_DOT_RADIUS}px)`,
            backgroundSize: `${GRID_SPACING}px ${GRID_SPACING}px`,
            transform: gridLayerTransform(view),
            willChange: "transform",
          }}
        />
      )}
    </div>
  );
}

export const CanvasGridBackground = memo(
  CanvasGridBackgroundImpl,
  (a, b) =>
    a.view.x === b.view.x &&
    a.view.y === b.view.y &&
    a.view.zoom === b.view.zoom &&
    a.isDark === b.isDark &&
    a.isPanning === b.isPanning &&
    a.showGrid === b.showGrid &&
    a.backgroundColor === b.backgroundColor,
);
