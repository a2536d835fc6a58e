// Numbered marker points over the node's picture: placed, dragged and deleted in marker mode.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from "react";
import { isEditableTarget } from "../../../canvas/shortcuts";
import { generateId as freshId } from "../../../common/ids";
import { useFrameServices } from "../../../editor/context";
import { confirmAction } from "../../../shell/dialog";
import { draggedTo, isDrag, needsDescription, newMarker, percentAt, withoutMarker } from "./markers";
import type { MarkerLayerProps, MarkerRecord } from "./toolProps";

const TAG = "[MarkerPoint]";
const DELETE_ASK = "确定要删除这个标记点吗？";
const PULSE_CSS = "@keyframes marker-pulse{0%{transform:scale(1);opacity:.7}70%{transform:scale(1.9);opacity:0}100%{transform:scale(1.9);opacity:0}}";

const BLUE_LINE = "rgba(59, 130, 246, 0.6)";
const BLUE_FILL = "rgba(59, 130, 246, 0.08)";
const AMBER_LINE = "rgba(251, 191, 36, 0.8)";
const AMBER_FILL = "rgba(251, 191, 36, 0.15)";

// Stacking from the top: tip, dragged point, selected point, other points, labels, areas.
const Z = { area: 1, selectedArea: 2, label: 3, point: 4, selectedPoint: 5, dragged: 6, tip: 7 } as const;

interface PointProps {
  marker: MarkerRecord;
  index: number;
  isEditable: boolean;
  isSelected: boolean;
  imageWidth: number;
  imageHeight: number;
  onMove(x: number, y: number): void;
  onDelete(): void;
  onEdit(): void;
  onClick(): void;
}

function MarkerPointView({ marker, index, isEditable, isSelected, imageWidth, imageHeight, onMove, onDelete, onClick }: PointProps) {
  const [dragging, setDragging] = useState(false);
  const [hover, setHover] = useState(false);
  const gesture = useRef<{ x: number; y: number; startX: number; startY: number; moved: boolean } | null>(null);
  const swallowClick = useRef(false);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!isEditable || e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    gesture.current = { x: marker.x, y: marker.y, startX: e.clientX, startY: e.clientY, moved: false };
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g) return;
    const dx = e.clientX - g.startX;
    const dy = e.clientY - g.startY;
    if (!g.moved && !isDrag(dx, dy)) return;
    if (!g.moved) {
      g.moved = true;
      setDragging(true);
    }
    const next = draggedTo(g, dx, dy, { width: imageWidth, height: imageHeight });
    onMove(next.x, next.y);
  };
  const onPointerUp = () => {
    const g = gesture.current;
    gesture.current = null;
    if (!g) return;
    swallowClick.current = g.moved;
    setDragging(false);
  };

  const area = 2 * (marker.radius ?? 0.05) * Math.min(imageWidth, imageHeight);
  const pos = { left: `${marker.x}%`, top: `${marker.y}%` };
  const described = !marker.isAnalyzing && !needsDescription(marker);
  return (
    <>
      <div
        className="pointer-events-none absolute rounded-full border-2 border-dashed"
        style={{
          ...pos, width: area, height: area, transform: "translate(-50%, -50%)",
          borderColor: isSelected ? AMBER_LINE : BLUE_LINE, background: isSelected ? AMBER_FILL : BLUE_FILL,
          zIndex: isSelected ? Z.selectedArea : Z.area,
        }}
        data-marker-area={marker.id}
      />
      <div
        className="absolute"
        style={{ ...pos, transform: "translate(-50%, -50%)", zIndex: dragging ? Z.dragged : isSelected ? Z.selectedPoint : Z.point, opacity: dragging ? 0.6 : 1 }}
        data-marker-point={marker.id}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onMouseDown={(e) => isEditable && e.stopPropagation()}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        onClick={(e) => {
          e.stopPropagation();
          if (swallowClick.current) {
            swallowClick.current = false;
            return;
          }
          onClick();
        }}
        onContextMenu={(e) => {
          if (!isEditable) return;
          e.preventDefault();
          e.stopPropagation();
          onDelete();
        }}
      >
        {!dragging && <span className="pointer-events-none absolute inset-0 rounded-full border-2 border-sky-400" style={{ animation: "marker-pulse 2s ease-out infinite" }} />}
        <span
          className="relative flex h-4 w-4 select-none items-center justify-center rounded-full text-[9px] font-bold text-white"
          style={{ background: marker.color || "rgba(59, 130, 246, 0.9)", boxShadow: isSelected ? "0 0 0 2px #fbbf24" : "0 0 0 1px #ffffff", cursor: isEditable ? "grab" : "default" }}
        >
          {index + 1}
        </span>
        {hover && !described && (
          <span className="pointer-events-none absolute left-1/2 -translate-x-1/2 whitespace-nowrap rounded bg-black/75 px-1.5 py-0.5 text-[10px] text-white" style={{ bottom: 50 - 8, zIndex: Z.tip }}>
            {marker.isAnalyzing ? "AI 分析中..." : "点击编辑标记"}
          </span>
        )}
      </div>
      {described && (
        <div
          className="pointer-events-none absolute truncate rounded bg-white px-1.5 py-0.5 text-center text-[11px] shadow"
          style={{ left: `${marker.x}%`, top: `calc(${marker.y}% + 24px)`, transform: "translateX(-50%)", color: "#2563eb", minWidth: 80, maxWidth: 200, zIndex: Z.label }}
          data-marker-label={marker.id}
        >
          {marker.label}
        </div>
      )}
    </>
  );
}

export default function MarkerLayer({ markers, area, markerMode, mainLabel, onChange, onEditMarker }: MarkerLayerProps) {
  const services = useFrameServices();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const current = useRef(markers);
  current.current = markers;

  // Delete or Backspace removes the selected marker, except while typing in a field.
  useEffect(() => {
    if (!markerMode || !selectedId) return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.key !== "Delete" && e.key !== "Backspace") || isEditableTarget(e.target)) return;
      e.preventDefault();
      onChange(withoutMarker(current.current, selectedId));
      setSelectedId(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [markerMode, selectedId, onChange]);

  if (!area.width || !area.height) return null;

  const place = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (!markerMode || e.target !== e.currentTarget || e.button !== 0) return;
    const at = percentAt(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());
    if (!at) return;
    e.stopPropagation();
    const marker = newMarker((services?.generateId ?? freshId)(), at.x, at.y, mainLabel, Date.now());
    onChange([...current.current, marker]);
    setSelectedId(marker.id);
    onEditMarker(marker);
  };
  const move = (id: string, x: number, y: number) => onChange(current.current.map((m) => (m.id === id ? { ...m, x, y } : m)));
  const askDelete = async (id: string) => {
    let yes = false;
    try {
      yes = await confirmAction(DELETE_ASK, { title: "确认删除", okLabel: "删除", cancelLabel: "取消" });
    } catch (e) {
      console.warn(`${TAG} 删除确认失败:`, e);
    }
    if (!yes) return;
    onChange(withoutMarker(current.current, id));
    setSelectedId((s) => (s === id ? null : s));
  };

  return (
    <div
      ref={layerRef}
      className="absolute inset-0"
      style={{ pointerEvents: markerMode ? "auto" : "none", cursor: markerMode ? "crosshair" : undefined, zIndex: 5 }}
      data-testid="marker-layer"
      onMouseDown={(e) => markerMode && e.target === e.currentTarget && e.stopPropagation()}
      onClick={place}
    >
      <style>{PULSE_CSS}</style>
      {markers.map((m, i) => (
          <MarkerPointView
            key={m.id}
            marker={m}
            index={i}
            isEditable={markerMode}
            isSelected={m.id === selectedId}
            imageWidth={area.width}
            imageHeight={area.height}
            onMove={(x, y) => move(m.id, x, y)}
            onDelete={() => void askDelete(m.id)}
            onEdit={() => onEditMarker(m)}
            onClick={() => {
              setSelectedId(m.id);
              onEditMarker(m);
            }}
          />
      ))}
    </div>
  );
}
