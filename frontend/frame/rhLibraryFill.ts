// Filling a RunningHub library entry back into a node: workflows into an "rh-comfy" node, apps
// into an "rh-app" node; the selected node when it has that type, else with no selection the first.
import type { RhLibraryEntry } from "../editor/types";

interface FillNode {
  id: string;
  type: string;
}

export interface RhFillDeps {
  nodes: readonly FillNode[];
  selectedNodeId: string | null;
  updateNodeSettings(id: string, patch: Record<string, unknown>): void;
  success(message: string): void;
  error(message: string): void;
}

export const isWorkflowEntry = (entry: Pick<RhLibraryEntry, "type">): boolean => entry.type === "workflow";
export const shownRhName = (entry: Pick<RhLibraryEntry, "customName" | "webappName">): string => entry.customName || entry.webappName || "";

export function rhFillTarget(nodes: readonly FillNode[], selectedNodeId: string | null, type: string): FillNode | null {
  if (selectedNodeId) {
    const selected = nodes.find((n) => n.id === selectedNodeId);
    return selected?.type === type ? selected : null;
  }
  return nodes.find((n) => n.type === type) ?? null;
}

export function rhFillSettings(entry: RhLibraryEntry): Record<string, unknown> {
  if (isWorkflowEntry(entry)) {
    return {
      workflowId: entry.webappId,
      comfyEditableParams: entry.comfyEditableParams,
      rhComfyParamValues: entry.rhParamValues ?? {},
      comfyRawWorkflowJson: entry.comfyRawWorkflowJson,
      rhUseOverseas: entry.rhUseOverseas ?? false,
      rhComfyUploadPreviews: entry.rhComfyUploadPreviews ?? {},
    };
  }
  return {
    webappId: entry.webappId,
    webappName: shownRhName(entry),
    rhCovers: entry.covers,
    nodeInfoListTemplate: entry.nodeInfoListTemplate,
    rhParamValues: entry.rhParamValues ?? {},
  };
}

export function fillRhLibraryEntry(entry: RhLibraryEntry, deps: RhFillDeps): boolean {
  const workflow = isWorkflowEntry(entry);
  const target = rhFillTarget(deps.nodes, deps.selectedNodeId, workflow ? "rh-comfy" : "rh-app");
  if (!target) {
    deps.error(workflow ? "请先选择一个 RH Comfy 节点" : "请先选择一个 RH 节点");
    return false;
  }
  deps.updateNodeSettings(target.id, rhFillSettings(entry));
  const name = shownRhName(entry);
  deps.success(workflow ? `已将工作流 "${name}" 填充到 Comfy 节点` : `已将应用 "${name}" 填充到 RH 节点`);
  return true;
}
