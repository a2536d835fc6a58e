// A doodle selection made into a picture: its layout, the painting, and the image node it becomes.
import { createNode } from "../canvas/nodeFactory";
import type { NodeRecord } from "../canvas/types";
import type { DoodleStroke } from "../editor/types";
import { selectionBounds } from "./doodleStrokes";
import type { MediaStore } from "./placement";

export interface ArtboardLayout {
  /** Canvas position of the picture's top left corner. */
  x: number;
  y: number;
  width: number;
  height: number;
  /** The selected strokes, moved so the picture's top left corner is the origin. */
  strokes: DoodleStroke[];
}

/** The picture a doodle selection becomes: its grown bounds, whole pixels, at least 1 by 1. */
export function artboardLayout(strokes: readonly DoodleStroke[], ids: ReadonlySet<string>): ArtboardLayout | null {
  const b = selectionBounds(strokes, ids);
  if (!b) return null;
  return {
    x: b.minX, y: b.minY,
    width: Math.max(1, Math.ceil(b.maxX - b.minX)), height: Math.max(1, Math.ceil(b.maxY - b.minY)),
    strokes: strokes.filter((s) => ids.has(s.id)).map((s) => ({ ...s, points: s.points.map((p) => ({ x: p.x - b.minX, y: p.y - b.minY })) })),
  };
}

type ArtboardContext = Pick<CanvasRenderingContext2D, "fillStyle" | "strokeStyle" | "lineWidth" | "lineCap" | "lineJoin" | "fillRect" | "beginPath" | "moveTo" | "lineTo" | "quadraticCurveTo" | "arc" | "fill" | "stroke">;

/** Paints the layout on a light ground, each stroke as its SVG path is drawn on the canvas. */
export function paintArtboard(ctx: ArtboardContext, layout: ArtboardLayout): void {
  ctx.fillStyle = "#F5F5F5";
  ctx.fillRect(0, 0, layout.width, layout.height);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const s of layout.strokes) {
    const pts = s.points;
    const f = pts[0];
    if (!f) continue;
    ctx.beginPath();
    if (pts.length === 1) {
      ctx.fillStyle = s.color;
      ctx.arc(f.x, f.y, Math.max(s.width / 2, 0.5), 0, Math.PI * 2);
      ctx.fill();
      continue;
    }
    ctx.strokeStyle = s.color;
    ctx.lineWidth = s.width;
    ctx.moveTo(f.x, f.y);
    for (let i = 1; i < pts.length - 1; i++) {
      const p = pts[i]!;
      const q = pts[i + 1]!;
      ctx.quadraticCurveTo(p.x, p.y, (p.x + q.x) / 2, (p.y + q.y) / 2);
    }
    const l = pts[pts.length - 1]!;
    ctx.lineTo(l.x, l.y);
    ctx.stroke();
  }
}

/** The PNG of the layout; null where the page cannot draw or encode it. */
export function renderArtboardPng(layout: ArtboardLayout): Promise<Blob | null> {
  const canvas = document.createElement("canvas");
  canvas.width = layout.width;
  canvas.height = layout.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return Promise.resolve(null);
  paintArtboard(ctx, layout);
  return new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
}

export interface ArtboardDeps {
  store: MediaStore;
  appendNodes(added: readonly NodeRecord[]): void;
  setSelectedNodeId(id: string | null): void;
  generateId(): string;
  success(message: string): void;
  now?: () => number;
  renderPng?: (layout: ArtboardLayout) => Promise<Blob | null>;
}

async function storedAddress(png: Blob, assetId: string, store: MediaStore): Promise<string> {
  try {
    if (await store.saveBlobAsset(assetId, png, "")) {
      const url = await store.getAssetUrl(assetId);
      if (url) return url;
    }
    console.warn("[Doodle] 画板图片未能存入 assetStore，使用临时地址:", assetId);
  } catch (e) {
    console.warn("[Doodle] 画板图片存入 assetStore 失败，使用临时地址:", e);
  }
  return URL.createObjectURL(png);
}

/** Makes the selected strokes an image node at their place; answers the node, or null when no picture could be made. */
export async function createDoodleArtboard(strokes: readonly DoodleStroke[], ids: ReadonlySet<string>, deps: ArtboardDeps): Promise<NodeRecord | null> {
  const layout = artboardLayout(strokes, ids);
  if (!layout) return null;
  const png = await (deps.renderPng ?? renderArtboardPng)(layout);
  if (!png) {
    console.warn("[Doodle] 画板图片生成失败");
    return null;
  }
  const content = await storedAddress(png, `doodle_board_${(deps.now ?? Date.now)()}`, deps.store);
  const node: NodeRecord = { ...createNode(deps.generateId(), "input-image", layout.x, layout.y, "涂鸦画板"), content, width: layout.width, height: layout.height };
  deps.appendNodes([node]);
  deps.setSelectedNodeId(node.id);
  deps.success("已创建画板图片节点");
  return node;
}
