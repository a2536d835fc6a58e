// The crop selection over the picture: a rectangle, circle or pen outline dragged on the node, kept
// in image pixels for the crop-repaint node.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { boxToImage, clientToBox, commitBox, commitPen, coverFit, imageToBox, keepsPenPoint, readSelection, type CropSelection, type CropShape, type Point } from "./cropGeometry";
import type { CropOverlayProps } from "./toolProps";

const BLUE = "rgb(59 130 246)";
const FILL = "rgba(59 130 246 / 0.15)";

const MODES: { mode: CropShape; title: string; hint: string; glyph: string }[] = [
  { mode: "rect", title: "矩形选区", hint: "拖拽框选", glyph: "▭" },
  { mode: "circle", title: "圆形选区", hint: "拖拽绘制圆形", glyph: "◯" },
  { mode: "pen", title: "钢笔自由绘制", hint: "拖拽自由绘制", glyph: "✎" },
];

interface Drag {
  start: Point;
  end: Point;
  path: Point[];
  rect: DOMRect;
}

function Shape({ kind, a, b }: { kind: "rect" | "circle"; a: Point; b: Point }) {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  const w = Math.abs(b.x - a.x);
  const h = Math.abs(b.y - a.y);
  if (kind === "circle") return <circle cx={x + w / 2} cy={y + h / 2} r={Math.min(w, h) / 2} fill={FILL} stroke={BLUE} strokeWidth={2} vectorEffect="non-scaling-stroke" />;
  return <rect x={x} y={y} width={w} height={h} fill={FILL} stroke={BLUE} strokeWidth={2} vectorEffect="non-scaling-stroke" />;
}

function Pen({ points }: { points: Point[] }) {
  return <polyline points={points.map((p) => `${p.x},${p.y}`).join(" ")} fill="none" stroke={BLUE} strokeWidth={2} strokeDasharray="4 2" vectorEffect="non-scaling-stroke" />;
}

export function CropSelectOverlay({ nodeBox, area, naturalSize, selection, viewZoom, onChange }: CropOverlayProps) {
  const [mode, setMode] = useState<CropShape>("rect");
  const [drag, setDrag] = useState<Drag | null>(null);
  const [hover, setHover] = useState<Point | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const W = naturalSize.width;
  const H = naturalSize.height;
  const bw = nodeBox.width || area.width;
  const bh = nodeBox.height || area.height;
  const fit = coverFit(bw, bh, W, H);

  const toImage = (e: ReactPointerEvent, rect: DOMRect) => boxToImage(clientToBox(e.clientX, e.clientY, rect, bw, bh, viewZoom), fit, W, H);
  const toBox = (p: Point) => imageToBox(p, fit);
  const clampBox = (p: Point): Point => ({ x: Math.max(0, Math.min(bw, p.x)), y: Math.max(0, Math.min(bh, p.y)) });

  const setBoth = (d: Drag | null) => {
    dragRef.current = d;
    setDrag(d);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    // The node frame keeps this press from the canvas; the node still hears it and stays selected.
    e.stopPropagation();
    const rect = e.currentTarget.getBoundingClientRect();
    const start = toImage(e, rect);
    setBoth({ start, end: start, path: mode === "pen" ? [start] : [], rect });
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = dragRef.current;
    if (!d) return;
    const end = toImage(e, d.rect);
    const path = mode === "pen" && keepsPenPoint(d.path[d.path.length - 1], end) ? [...d.path, end] : d.path;
    setHover(end);
    setBoth({ ...d, end, path });
  };
  const finish = () => {
    const d = dragRef.current;
    if (!d) return;
    setBoth(null);
    setHover(null);
    const next = mode === "pen" ? commitPen(d.path, W, H) : commitBox(d.start, d.end, W, H, mode);
    if (next) onChange(next);
  };

  const stored: CropSelection | null = readSelection(selection);
  let drawn = null;
  if (drag) {
    if (mode === "pen") drawn = <Pen points={[...drag.path, ...(hover ? [hover] : [])].map(toBox)} />;
    else drawn = <Shape kind={mode} a={clampBox(toBox(drag.start))} b={clampBox(toBox(drag.end))} />;
  } else if (stored && stored.width >= 8 && stored.height >= 8) {
    const path = stored.shape === "pen" ? stored.penPath ?? [] : [];
    if (stored.shape === "pen" && path.length >= 2) drawn = <Pen points={path.map(toBox)} />;
    else {
      const a = toBox({ x: stored.x, y: stored.y });
      const b = toBox({ x: stored.x + stored.width, y: stored.y + stored.height });
      drawn = <Shape kind={stored.shape === "circle" ? "circle" : "rect"} a={a} b={b} />;
    }
  }

  const hint = MODES.find((m) => m.mode === mode)?.hint ?? "";
  return (
    <div
      data-crop-select-overlay=""
      className="absolute inset-0 z-20 cursor-crosshair select-none"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={finish}
      onPointerLeave={finish}
    >
      <svg className="pointer-events-none absolute inset-0 h-full w-full" viewBox={`0 0 ${bw} ${bh}`} preserveAspectRatio="none">
        {drawn}
      </svg>
      <div className="absolute bottom-1 left-1 flex items-center gap-1 rounded bg-black/60 px-1 py-0.5 text-[10px] text-white" onPointerDown={(e) => e.stopPropagation()}>
        {MODES.map((m) => (
          <button
            key={m.mode}
            type="button"
            title={m.title}
            aria-pressed={mode === m.mode}
            className={`h-5 w-5 rounded ${mode === m.mode ? "bg-blue-500" : "hover:bg-white/20"}`}
            onClick={() => setMode(m.mode)}
          >
            {m.glyph}
          </button>
        ))}
        <span className="px-1">{hint}</span>
      </div>
    </div>
  );
}

export default CropSelectOverlay;
