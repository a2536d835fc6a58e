// The run badge a generating node shows above its frame. The component comes from a higher layer,
// so the frame only holds the slot; which nodes show it is decided here.
import type { ComponentType } from "react";
import type { NodeRecord } from "../types";

export interface GeneratingBadgeSlotProps {
  isGenerating: boolean;
  isDark: boolean;
  nodeId: string;
  modelId?: string;
}

/** Gap between the node's top edge and the badge's top edge. */
export const GENERATING_BADGE_OFFSET = 44;

const BADGE_TYPES: ReadonlySet<string> = new Set(["gen-image", "gen-video", "motion-control", "rh-app", "rh-comfy", "storyboard-chart-node"]);

let installed: ComponentType<GeneratingBadgeSlotProps> | null = null;
export function installGeneratingBadge(badge: ComponentType<GeneratingBadgeSlotProps> | null): void {
  installed = badge;
}

export function generatingBadgeComponent(): ComponentType<GeneratingBadgeSlotProps> | null {
  return installed;
}

export function showsGeneratingBadge(node: Pick<NodeRecord, "type" | "isGenerating">): boolean {
  return !!node.isGenerating && BADGE_TYPES.has(node.type);
}

export function badgeModelId(node: Pick<NodeRecord, "settings">): string | undefined {
  const model = node.settings.model;
  return typeof model === "string" ? model : undefined;
}
