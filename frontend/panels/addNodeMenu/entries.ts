// The add-node menu as data: its entries in menu order, which of them a source node allows, and
// the media tests that tell what an input or preview node holds.
import type { NodeRecord } from "../../canvas/types";

export interface AddNodeChoice {
  type: string;
  label: string;
}
export interface AddNodeEntry extends AddNodeChoice {
  /** A submenu parent is an entry only, not a node type. */
  children?: readonly AddNodeChoice[];
}
export interface AddNodeEntries {
  entries: AddNodeEntry[];
  /** The "导演模式" submenu is shown. */
  director: boolean;
}

const STORYBOARD_CHILDREN: readonly AddNodeChoice[] = [
  { type: "storyboard-node", label: "分镜视表" },
  { type: "storyboard-chart-node", label: "分镜图表" },
];

export const ADD_NODE_ENTRIES: readonly AddNodeEntry[] = [
  { type: "input-image", label: "图片" },
  { type: "text-node", label: "文字" },
  { type: "video-input", label: "视频抽帧" },
  { type: "video-analyze", label: "视频拆解" },
  { type: "storyboard-menu", label: "分镜表", children: STORYBOARD_CHILDREN },
  { type: "table-editor-node", label: "表格编辑" },
  { type: "doodle-canvas", label: "涂鸦画板" },
  { type: "gen-image", label: "绘画" },
  { type: "gen-video", label: "视频" },
  { type: "gen-music", label: "音乐" },
  { type: "custom-agent", label: "Agent" },
  { type: "comfy-ui", label: "Comfy UI", children: [{ type: "rh-app", label: "RH 应用" }, { type: "rh-comfy", label: "RH ComfyUI" }] },
  { type: "image-compare", label: "对比" },
  { type: "inpaint-menu", label: "局部重绘", children: [{ type: "inpaint-crop", label: "裁剪局部重绘" }, { type: "inpaint-stitch", label: "无缝拼回" }] },
  { type: "inpaint-stitch", label: "无缝拼回" },
  { type: "jimeng-super-resolution", label: "智能超清" },
  { type: "motion-control", label: "动作迁移" },
  { type: "preview", label: "预览" },
  { type: "local-save", label: "保存" },
];

export const DIRECTOR_MODE: AddNodeEntry = {
  type: "director-menu",
  label: "导演模式",
  children: [{ type: "camera-movement", label: "镜头运镜" }, { type: "professional-camera", label: "专业摄影机" }],
};

/** Entries the plain create menu leaves out. */
const NOT_IN_CREATE_MENU: ReadonlySet<string> = new Set(["inpaint-stitch"]);

export type SourceKind =
  | "image" | "video" | "audio" | "empty-preview" | "text-node" | "video-input" | "video-analyze" | "storyboard-node" | "storyboard-chart-node"
  | "gen-image" | "motion-control" | "gen-video" | "custom-agent" | "rh" | "jimeng-super-resolution" | "inpaint-crop" | "inpaint-stitch";

const OFFERED: Readonly<Record<SourceKind, readonly string[]>> = {
  image: ["文字", "分镜表", "绘画", "视频", "Agent", "Comfy UI", "对比", "局部重绘", "智能超清", "动作迁移", "预览", "保存"],
  video: ["文字", "视频抽帧", "视频拆解", "Agent", "Comfy UI", "动作迁移", "保存"],
  audio: ["音乐", "Comfy UI", "保存"],
  "text-node": ["分镜表", "表格编辑", "绘画", "视频", "Agent", "Comfy UI", "动作迁移"],
  "video-input": ["视频拆解"],
  "video-analyze": ["分镜表"],
  "storyboard-node": ["绘画", "视频", "动作迁移"],
  "storyboard-chart-node": ["预览"],
  "gen-image": ["无缝拼回", "动作迁移", "预览"],
  "motion-control": ["预览"],
  "gen-video": ["动作迁移", "预览"],
  "custom-agent": ["分镜表", "绘画", "视频", "Agent"],
  rh: ["无缝拼回", "预览"],
  "jimeng-super-resolution": ["预览"],
  "inpaint-crop": ["绘画"],
  "inpaint-stitch": ["预览", "保存"],
  "empty-preview": ["绘画", "视频", "无缝拼回", "动作迁移", "保存"],
};

const AUDIO_WORDS = [".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac"] as const;

/** A data URL's kind is its MIME prefix: its payload may spell anything. */
function dataUrlKind(content: string): "image" | "video" | "audio" | null {
  if (!content.startsWith("data:")) return null;
  if (content.startsWith("data:video")) return "video";
  if (content.startsWith("data:audio")) return "audio";
  return "image";
}

export function inputMediaKind(node: Pick<NodeRecord, "content" | "settings">): "image" | "video" | "audio" | null {
  const content = typeof node.content === "string" ? node.content : "";
  if (!content) return null;
  const given = node.settings?.mediaType;
  if (given === "image" || given === "video" || given === "audio") return given;
  const fromData = dataUrlKind(content);
  if (fromData) return fromData;
  const lower = content.toLowerCase();
  if (lower.includes("video") || lower.includes(".mp4")) return "video";
  if ([...AUDIO_WORDS, "audio"].some((w) => lower.includes(w))) return "audio";
  return "image";
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string" && s !== "") : []);

export function previewMediaKind(node: NodeRecord): "image" | "video" | "audio" | "empty" {
  const type = (node as { previewType?: string }).previewType;
  const content = typeof node.content === "string" ? node.content : "";
  const gridImages = strings(node.previewMjImages);
  const gridVideos = strings((node as { previewMjVideos?: unknown }).previewMjVideos);
  const data = dataUrlKind(content);
  const lower = content.toLowerCase();
  const videoContent =
    data !== null
      ? data === "video"
      : /\.(mp4|webm|mov|m4v)$/.test(lower.split(/[?#]/, 1)[0] ?? "") || lower.includes("force_video_display=true") || lower.includes("/video/") ||
        (lower.includes("video") && !lower.includes("preview"));
  if (type === "video" || gridVideos.length > 0 || (gridImages.length === 0 && videoContent)) return "video";
  const bare = (content.split("?", 1)[0] ?? "").toLowerCase();
  const audioContent = data !== null ? data === "audio" : AUDIO_WORDS.some((e) => bare.endsWith(e));
  if (type === "audio" || audioContent) return "audio";
  if (type === "image" || gridImages.length > 0 || content !== "") return "image";
  return "empty";
}

export function sourceKind(source: NodeRecord | undefined): SourceKind | null {
  if (!source) return null;
  switch (source.type) {
    case "input-image":
      return inputMediaKind(source);
    case "preview": {
      const kind = previewMediaKind(source);
      return kind === "empty" ? "empty-preview" : kind;
    }
    case "rh-app":
    case "rh-comfy":
      return "rh";
    default:
      return source.type in OFFERED ? (source.type as SourceKind) : null;
  }
}

/**
 * The menu for a source node (the connection's source), or for none. `plain` marks the create
 * menu, opened with no connection at all.
 */
export function addNodeEntries(source: NodeRecord | undefined, plain = source === undefined): AddNodeEntries {
  const kind = sourceKind(source);
  if (kind === null) {
    const entries = ADD_NODE_ENTRIES.filter((e) => !(plain && NOT_IN_CREATE_MENU.has(e.type)));
    return { entries: [...entries], director: true };
  }
  const labels = new Set(OFFERED[kind]);
  const entries = ADD_NODE_ENTRIES.filter((e) => labels.has(e.label)).map((e) =>
    kind === "video-analyze" && e.type === "storyboard-menu" ? { ...e, children: STORYBOARD_CHILDREN.slice(0, 1) } : e,
  );
  return { entries, director: false };
}

export const MENU_WIDTH = 144;
export const MENU_MARGIN = 10;
export const ENTRY_HEIGHT = 32;
export const DIRECTOR_HEIGHT = 42;
export const MENU_MAX_HEIGHT = 520;
export const CREATE_MENU_SHIFT = 8;

export interface MenuPlacementInput {
  x: number;
  y: number;
  entries: number;
  director: boolean;
  /** A create menu, opened on the canvas itself. */
  create: boolean;
  win: { width: number; height: number };
}

export function addNodeMenuHeight(entries: number, director: boolean): number {
  return Math.min(entries * ENTRY_HEIGHT + (director ? DIRECTOR_HEIGHT : 0) + 16, MENU_MAX_HEIGHT);
}

/** The menu's top-left corner and size: beside the pointer, flipped left near the right edge, kept 10 px inside. */
export function addNodeMenuPlacement({ x, y, entries, director, create, win }: MenuPlacementInput): { left: number; top: number; width: number; height: number } {
  const width = MENU_WIDTH;
  const height = addNodeMenuHeight(entries, director);
  const shift = create ? CREATE_MENU_SHIFT : 0;
  let left = x + shift;
  if (left + width > win.width - MENU_MARGIN) left = x - width - shift;
  left = Math.min(Math.max(left, MENU_MARGIN), win.width - MENU_MARGIN - width);
  const top = Math.min(Math.max(y, MENU_MARGIN), win.height - MENU_MARGIN - height);
  return { left: Math.max(MENU_MARGIN, left), top: Math.max(MENU_MARGIN, top), width, height };
}
