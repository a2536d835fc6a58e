// Settings a new generation node starts with: the remembered settings of the selected image or
// video model. The model catalog supplies the reader; without one, new nodes start without them.
import { getNodeTypeDefinition, type ModelKind } from "../canvas/nodeTypes";
import type { NodeSettings } from "../canvas/types";

export type { ModelKind } from "../canvas/nodeTypes";
/** Answers the remembered settings of the selected model of that kind, or nothing; may throw. */
export type CurrentModelSettingsReader = (kind: ModelKind) => NodeSettings | null | undefined;

export function modelKindOfNodeType(type: string): ModelKind | null {
  return getNodeTypeDefinition(type)?.modelKind ?? null;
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
