// Marker points on a picture: their creation values, the placing and dragging maths, the
// renumbering after a deletion and the level a marker shows. Pure; the layer and panel wire them.
import type { MarkerLevel, MarkerRecord } from "./toolProps";

export const UNANALYSED = "未分析";
export const MARKER_COLOR = "#3b82f6";
export const MARKER_RADIUS = 0.05;
/** Pointer travel (px, either axis) beyond which a press on a point is a drag, not a click. */
export const DRAG_THRESHOLD = 3;

export function newMarker(id: string, x: number, y: number, mainLabel: string | undefined, now: number): MarkerRecord {
  return {
    id, x, y,
    label: UNANALYSED,
    color: MARKER_COLOR,
    createdAt: now,
    radius: MARKER_RADIUS,
    activeLevel: "detail",
    mainLabel: mainLabel || "图片",
    partLabel: "部件",
    detailLabel: UNANALYSED,
    isAnalyzing: false,
  };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a press lands on the layer, in percent; null off the layer or on an empty box. */
export function percentAt(clientX: number, clientY: number, box: Box): { x: number; y: number } | null {
  if (box.width <= 0 || box.height <= 0) return null;
  const x = ((clientX - box.left) / box.width) * 100;
  const y = ((clientY - box.top) / box.height) * 100;
  return x < 0 || x > 100 || y < 0 || y > 100 ? null : { x, y };
}

const clamp100 = (v: number) => Math.min(100, Math.max(0, v));

/** A dragged point: its start plus the pointer's travel, kept on the picture. */
export function draggedTo(start: { x: number; y: number }, dx: number, dy: number, box: Pick<Box, "width" | "height">): { x: number; y: number } {
  return {
    x: clamp100(start.x + (box.width > 0 ? (dx / box.width) * 100 : 0)),
    y: clamp100(start.y + (box.height > 0 ? (dy / box.height) * 100 : 0)),
  };
}

export const isDrag = (dx: number, dy: number): boolean => Math.abs(dx) > DRAG_THRESHOLD || Math.abs(dy) > DRAG_THRESHOLD;

/** The list without the marker; the others are numbered again from 1. */
export function withoutMarker(markers: readonly MarkerRecord[], id: string): MarkerRecord[] {
  return markers.filter((m) => m.id !== id).map((m, i) => ({ ...m, label: String(i + 1) }));
}

export interface LevelTexts {
  main: string;
  part: string;
  detail: string;
}

const LEVEL_FALLBACK: Readonly<Record<MarkerLevel, string>> = { main: "图片", part: "部件", detail: "细节" };
const OWN_TEXT: Readonly<Record<MarkerLevel, keyof MarkerRecord>> = { main: "mainLabel", part: "partLabel", detail: "detailLabel" };

/** The marker saved at a level with the panel's three texts; the label is that level's text. */
export function atLevel(marker: MarkerRecord, level: MarkerLevel, texts: LevelTexts): MarkerRecord {
  const own = marker[OWN_TEXT[level]];
  return {
    ...marker,
    activeLevel: level,
    mainLabel: texts.main,
    partLabel: texts.part,
    detailLabel: texts.detail,
    label: texts[level] || (typeof own === "string" && own) || LEVEL_FALLBACK[level],
  };
}

/** One field edited: its level text replaced, and the label too when that level is shown. */
export function withLevelText(marker: MarkerRecord, level: MarkerLevel, text: string): MarkerRecord {
  const next: MarkerRecord = { ...marker, [OWN_TEXT[level]]: text };
  if ((marker.activeLevel ?? "detail") === level) next.label = text;
  return next;
}

/** Whether the marker still waits for a description (it shows the edit hint). */
export const needsDescription = (m: MarkerRecord): boolean => !m.label || m.label === UNANALYSED;
