import { describe, expect, it, vi } from "vitest";
import type { RhLibraryEntry } from "../editor/types";
import { fillRhLibraryEntry } from "./rhLibraryFill";

const app = { id: "e1", webappId: "1001", webappName: "换脸", customName: "我的换脸", covers: [{ url: "https://x/c.png" }], nodeInfoListTemplate: [{ nodeId: "3" }] } as unknown as RhLibraryEntry;
const workflow = { id: "e2", type: "workflow", webappId: "wf9", webappName: "工作流 wf9", comfyEditableParams: [{ nodeId: "1" }], comfyRawWorkflowJson: "{}" } as RhLibraryEntry;
const nodes = [{ id: "a", type: "rh-app" }, { id: "c", type: "rh-comfy" }, { id: "t", type: "text-node" }];

function fill(entry: RhLibraryEntry, selectedNodeId: string | null) {
  const deps = { nodes, selectedNodeId, updateNodeSettings: vi.fn(), success: vi.fn(), error: vi.fn() };
  fillRhLibraryEntry(entry, deps);
  return deps;
}

describe("filling a library entry into a node", () => {
  it.each([
    ["an app without type, nothing selected", app, null, "a", '已将应用 "我的换脸" 填充到 RH 节点'],
    ["an app into the selected rh-app node", app, "a", "a", '已将应用 "我的换脸" 填充到 RH 节点'],
    ["a workflow, nothing selected", workflow, null, "c", '已将工作流 "工作流 wf9" 填充到 Comfy 节点'],
  ])("%s", (_, entry, selected, target, toast) => {
    const d = fill(entry, selected);
    expect(d.updateNodeSettings).toHaveBeenCalledWith(target, expect.any(Object));
    expect(d.success).toHaveBeenCalledWith(toast);
  });

  it.each([
    ["a selected rh-app node refuses a workflow", workflow, "a", "请先选择一个 RH Comfy 节点"],
    ["another selected type refuses an app", app, "t", "请先选择一个 RH 节点"],
  ])("%s", (_, entry, selected, message) => {
    const d = fill(entry, selected);
    expect(d.updateNodeSettings).not.toHaveBeenCalled();
    expect(d.error).toHaveBeenCalledWith(message);
  });

  it("writes each type's settings, with the defaults for absent values", () => {
    expect(fill(app, null).updateNodeSettings.mock.calls[0]![1]).toEqual({
      webappId: "1001", webappName: "我的换脸", rhCovers: app.covers, nodeInfoListTemplate: [{ nodeId: "3" }], rhParamValues: {},
    });
    expect(fill(workflow, null).updateNodeSettings.mock.calls[0]![1]).toEqual({
      workflowId: "wf9", comfyEditableParams: [{ nodeId: "1" }], rhComfyParamValues: {}, comfyRawWorkflowJson: "{}", rhUseOverseas: false, rhComfyUploadPreviews: {},
    });
  });
});
