// Settings a new generation node starts with: the remembered settings of the selected image or
// video model. The model catalog supplies the reader; without one, new nodes start without them.
import type { NodeSettings } from "../canvas/types";

export type ModelKind = "Image" | "Video";
/** Answers the remembered settings of the selected model of that kind, or nothing; may throw. */
export type CurrentModelSettingsReader = (kind: ModelKind) => NodeSettings | null | undefined;

const IMAGE_NODE_TYPES: ReadonlySet<string> = new Set(["gen-image", "generate-character-image", "generate-scene-image"]);
const VIDEO_NODE_TYPES: ReadonlySet<string> = new Set(["gen-video", "generate-character-video", "generate-scene-video"]);

export function modelKindOfNodeType(type: string): ModelKind | null {
  if (IMAGE_NODE_TYPES.has(type)) return "Image";
  if (VIDEO_NODE_TYPES.has(type)) return "Video";
  return null;
}

export function newNodeDefaults(type: string, read: CurrentModelSettingsReader | undefined): NodeSettings | undefined {
  const kind = modelKindOfNodeType(type);
  if (!kind || !read) return undefined;
  try {
    const settings = read(kind);
    return settings && typeof settings === "object" ? { ...settings } : undefined;
  } catch (e) {
    console.error("Failed to load global defaults:", e);
    return undefined;
  }
}
