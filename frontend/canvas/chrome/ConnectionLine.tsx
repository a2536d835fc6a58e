// One drawn connection, the glow filters of its layer and the dashed line of a connection drag.
import { memo, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { Point } from "../types";
import { connectingLinePath, distanceToCurve, flowHeadColor, flowTailColor, nearestPointOnCurve, parseCurve, registerEdgeElement } from "./edges";

const HOVER_DELAY_MS = 500;
const HOVER_REACH_PX = 14;

export function EdgeGlowFilters() {
  return (
    <defs>
      {([["edge-flow-glow-dark", 3.2], ["edge-flow-glow-light", 2.4]] as const).map(([id, dev]) => (
        <filter key={id} id={id} x="-60%" y="-60%" width="220%" height="220%">
          <feGaussianBlur in="SourceGraphic" stdDeviation={dev} result="blur" />
          <feMerge>
            <feMergeNode in="blur" />
            <feMergeNode in="SourceGraphic" />
          </feMerge>
        </filter>
      ))}
    </defs>
  );
}

export interface ConnectionLineProps {
  id: string;
  pathD: string;
  isDark: boolean;
  /** Touches the selection or is itself selected. */
  highlighted: boolean;
  /** A generation runs along it. */
  flowActive: boolean;
  inputType?: string | undefined;
  /** Scale of the drawing space relative to the screen (the zoom when drawn in canvas units). */
  unitScale?: number;
  /** Changes whenever the view changes; hides the delete button. */
  viewKey?: string;
  onSelect(id: string): void;
  onDelete(id: string): void;
}

function toLocal(el: SVGGraphicsElement, e: { clientX: number; clientY: number }): Point | null {
  const m = el.getScreenCTM?.();
  if (!m) return null;
  const svg = el.ownerSVGElement;
  if (!svg) return null;
  const p = svg.createSVGPoint();
  p.x = e.clientX;
  p.y = e.clientY;
  const q = p.matrixTransform(m.inverse());
  return { x: q.x, y: q.y };
}

function ConnectionLineImpl(p: ConnectionLineProps) {
  const [deleteAt, setDeleteAt] = useState<Point | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pointer = useRef<Point | null>(null);
  const hitRef = useRef<SVGPathElement>(null);
  const mainRef = useRef<SVGPathElement>(null);
  const scale = p.unitScale ?? 1;

  useEffect(() => {
    registerEdgeElement(p.id, mainRef.current);
    return () => registerEdgeElement(p.id, null);
  }, [p.id]);

  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => {
    cancel();
    setDeleteAt(null);
  }, [p.viewKey]);
  useEffect(() => cancel, []);

  const curveNow = () => parseCurve(hitRef.current?.getAttribute("d") ?? p.pathD);

  const onEnter = (e: ReactMouseEvent<SVGPathElement>) => {
    const local = toLocal(e.currentTarget, e);
    const curve = curveNow();
    if (!local || !curve) return;
    pointer.current = local;
    if (distanceToCurve(curve, local) * scale > HOVER_REACH_PX) return;
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      const c = curveNow();
      if (c && pointer.current) setDeleteAt(nearestPointOnCurve(c, pointer.current));
    }, HOVER_DELAY_MS);
  };
  const onMove = (e: ReactMouseEvent<SVGPathElement>) => {
    const local = toLocal(e.currentTarget, e);
    if (!local) return;
    pointer.current = local;
    const c = curveNow();
    if (deleteAt && c) setDeleteAt(nearestPointOnCurve(c, local));
  };
  const leaveUnlessTo = (cls: string) => (e: ReactMouseEvent) => {
    const to = e.relatedTarget;
    if (to instanceof Element && to.closest(cls)) return;
    cancel();
    setDeleteAt(null);
  };

  const head = flowHeadColor(p.inputType, p.isDark);
  const tail = flowTailColor(head, p.isDark);
  const gradient = `edge-flow-gradient-${p.id}`;
  const opacity = p.highlighted ? 1 : p.isDark ? 0.6 : 1;
  const common = { fill: "none", vectorEffect: "non-scaling-stroke" as const, d: p.pathD };

  return (
    <g data-connection-id={p.id} className="connection-group" data-energy={p.flowActive ? "true" : undefined} style={{ opacity, transition: "opacity 0.15s" }}>
      {p.flowActive && (
        <defs>
          <linearGradient id={gradient} gradientUnits="objectBoundingBox" x1="0" y1="0" x2="1" y2="0">
            {[[0, tail, 0.18], [34, tail, 0.18], [44, head, 0.98], [56, head, 0.98], [66, tail, 0.18], [100, tail, 0.18]].map(([o, c, a]) => (
              <stop key={o} offset={`${o}%`} stopColor={c as string} stopOpacity={a as number} />
            ))}
            <animateTransform attributeName="gradientTransform" type="translate" from="-1 0" to="1 0" dur="2.4s" repeatCount="indefinite" />
          </linearGradient>
        </defs>
      )}
      <path
        ref={hitRef}
        className="edge-hit-path"
        {...common}
        stroke="transparent"
        strokeWidth={20}
        strokeLinecap="round"
        style={{ pointerEvents: "stroke", cursor: "pointer" }}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          p.onSelect(p.id);
        }}
        onDoubleClick={(e) => {
          e.stopPropagation();
          p.onDelete(p.id);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          p.onDelete(p.id);
        }}
        onMouseEnter={onEnter}
        onMouseMove={onMove}
        onMouseLeave={leaveUnlessTo(".edge-delete-btn")}
      />
      <path className="edge-bg" {...common} stroke={p.isDark ? "#27272a" : "#e4e4e7"} strokeWidth={2} style={{ pointerEvents: "none" }} />
      <path
        ref={mainRef}
        className="edge-main"
        {...common}
        stroke={p.highlighted ? (p.isDark ? "#ffffff" : "#3b82f6") : p.isDark ? "#52525b" : "rgba(24, 24, 27, 0.85)"}
        strokeWidth={p.highlighted ? 1.5 : 1}
        style={{ pointerEvents: "none" }}
      />
      {p.flowActive && (
        <>
          <path
            className="edge-flow-glow"
            {...common}
            stroke={`url(#${gradient})`}
            strokeWidth={2.6}
            filter={`url(#${p.isDark ? "edge-flow-glow-dark" : "edge-flow-glow-light"})`}
            opacity={p.isDark ? 0.16 : 0.1}
            style={{ pointerEvents: "none" }}
          />
          <path className="edge-flow" {...common} stroke={`url(#${gradient})`} strokeWidth={1.35} opacity={0.95} style={{ pointerEvents: "none" }} />
        </>
      )}
      {deleteAt && (
        <g
          className="edge-delete-btn"
          transform={`translate(${deleteAt.x} ${deleteAt.y}) scale(${1 / scale})`}
          style={{ cursor: "pointer", pointerEvents: "all" }}
          onMouseDown={(e) => e.stopPropagation()}
          onMouseLeave={leaveUnlessTo(".edge-hit-path")}
          onClick={(e) => {
            e.stopPropagation();
            setDeleteAt(null);
            p.onDelete(p.id);
          }}
        >
          <circle r={15} fill="transparent" />
          <circle r={8} fill={p.isDark ? "#27272a" : "#ffffff"} stroke={p.isDark ? "#52525b" : "#18181b"} strokeWidth={1} />
          <text textAnchor="middle" dominantBaseline="central" fontSize={11} fill={p.isDark ? "#e4e4e7" : "#18181b"} style={{ userSelect: "none" }}>
            ×
          </text>
        </g>
      )}
    </g>
  );
}

export const ConnectionLine = memo(ConnectionLineImpl);

export interface ConnectingLineProps {
  fromX: number;
  fromY: number;
  toX: number;
  toY: number;
  isDark: boolean;
  isReverse: boolean;
  groupRef?: React.Ref<SVGGElement>;
}

/** Drag lines are white on the dark canvas and black on the light one. */
export const dragLineColour = (isDark: boolean) => (isDark ? "#ffffff" : "#000000");
export const DRAG_LINE_DOT_ID = "drag-line-dot";

/** The dot that ends the lines drawn straight into the DOM (the drag line, the batch lines), as a marker. */
export function DragLineDot({ isDark }: { isDark: boolean }) {
  return (
    <defs>
      <marker id={DRAG_LINE_DOT_ID} markerUnits="userSpaceOnUse" viewBox="0 0 10 10" refX={5} refY={5} markerWidth={10} markerHeight={10} overflow="visible">
        <circle cx={5} cy={5} r={4} fill={dragLineColour(isDark)} />
      </marker>
    </defs>
  );
}

export function ConnectingLine({ fromX, fromY, toX, toY, isDark, isReverse, groupRef }: ConnectingLineProps) {
  const colour = dragLineColour(isDark);
  return (
    <g ref={groupRef} data-is-reverse={isReverse ? "true" : "false"} style={{ pointerEvents: "none" }}>
      <path d={connectingLinePath(fromX, fromY, toX, toY, isReverse)} fill="none" stroke={colour} strokeWidth={1.5} strokeDasharray="8,4" opacity={0.9} />
      <circle cx={toX} cy={toY} r={4} fill={colour} opacity={0.9} />
    </g>
  );
}

/** Moves a drawn drag line without re-rendering it. */
export function updateConnectingLineDOM(group: SVGGElement | null, fromX: number, fromY: number, toX: number, toY: number): void {
  if (!group) return;
  const d = connectingLinePath(fromX, fromY, toX, toY, group.getAttribute("data-is-reverse") === "true");
  group.querySelectorAll("path").forEach((p) => p.setAttribute("d", d));
  const dot = group.querySelector("circle");
  dot?.setAttribute("cx", String(toX));
  dot?.setAttribute("cy", String(toY));
}
