// Who gets a press on the canvas element: the drawing tools or the ordinary canvas handlers,
// and the classes that show the canvas's current mode.
export const PEN_MOUSE_GUARD_MS = 500;
export const TINY_ZOOM = 0.12;

/** The tool in use; other tools of the frame count as the ordinary canvas. */
export type CanvasTool = "select" | "text-create" | "doodle" | (string & {});

/** "ignore": nobody; "tool": the drawing tool; "canvas": the canvas handler. */
export type MouseDownRoute = "ignore" | "tool" | "canvas";

const NOT_EMPTY_CANVAS = ".node-wrapper, [data-node-id], .connector, .input-point, button, input, textarea, select, [contenteditable='true'], .node-dropdown-menu";

export interface MouseDownFacts {
  tool: CanvasTool;
  button: number;
  /** The press fell on the canvas element itself, not on anything inside it. */
  onCanvasElement: boolean;
  target: Element | null;
  /** The press comes from a pen's pointer event. */
  fromPen: boolean;
  now: number;
  lastPenDownAt: number;
}

export function routeMouseDown(f: MouseDownFacts): MouseDownRoute {
  // A pen's press is followed by a made-up mouse press, which must not draw twice.
  if (f.tool === "doodle" && !f.fromPen && f.now - f.lastPenDownAt < PEN_MOUSE_GUARD_MS) return "ignore";
  if (f.button !== 0) return "canvas";
  if (f.tool === "doodle") {
    const empty = f.onCanvasElement || !f.target?.closest(NOT_EMPTY_CANVAS);
    return empty ? "tool" : "canvas";
  }
  if (f.tool === "text-create") return f.onCanvasElement ? "tool" : "ignore";
  return "canvas";
}

export interface CanvasClassFacts {
  panning: boolean;
  nodeDragging: boolean;
  textDragging: boolean;
  tool: CanvasTool;
  doodleBrush: boolean;
  zoom: number;
}

export function canvasClassName(f: CanvasClassFacts): string {
  const classes = ["canvas-custom-cursor"];
  if (f.panning) classes.push("canvas-panning");
  if (f.nodeDragging) classes.push("canvas-node-dragging");
  if (f.textDragging) classes.push("canvas-text-dragging");
  if (f.tool === "text-create") classes.push("canvas-text-create-cursor");
  if (f.tool === "doodle" && f.doodleBrush) classes.push("canvas-doodle-cursor");
  if (f.zoom <= TINY_ZOOM) classes.push("zoom-tiny");
  return classes.join(" ");
}

export const canvasTouchAction = (tool: CanvasTool): "none" | "auto" => (tool === "doodle" ? "none" : "auto");
