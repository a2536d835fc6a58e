import { describe, expect, it, vi } from "vitest";
import type { ProjectManager } from "../project/useProjectManager";
import { NEEDS_SAVE_AS, projectPanelServices } from "./projectPanelWiring";

function wire(over: Partial<ProjectManager> = {}) {
  const manager: ProjectManager = {
    projects: [], currentProjectId: null, currentProjectName: null, isSaving: false, isLoading: false,
    refreshList: vi.fn(async () => []), saveProject: vi.fn(async () => "id"), openProject: vi.fn(async () => {}), insertProject: vi.fn(async () => {}),
    deleteProject: vi.fn(async () => {}), clearCurrentProject: vi.fn(), ...over,
  };
  const toast = { success: vi.fn(), error: vi.fn() };
  const setProjectName = vi.fn();
  const closePanel = vi.fn();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  return { manager, toast, setProjectName, closePanel, services: projectPanelServices({ manager, progress: { percent: 0, message: "" }, toast, setProjectName, closePanel }) };
}

describe("project panel wiring", () => {
  it("asks for 另存为 first when there is no current project, and saves over it when there is", async () => {
    const none = wire();
    await none.services.onSaveCurrent("workflow+assets");
    expect(none.toast.error).toHaveBeenCalledWith(NEEDS_SAVE_AS);
    expect(none.manager.saveProject).not.toHaveBeenCalled();
    const open = wire({ currentProjectId: "p1", currentProjectName: "海报" });
    await open.services.onSaveCurrent("workflow-only");
    expect(open.manager.saveProject).toHaveBeenCalledWith("海报", "p1", { saveMode: "workflow-only" });
    expect(open.toast.success).toHaveBeenCalledWith("项目已保存");
  });

  it.each([
    ["onSaveAs", "已另存为新项目", "另存为失败", "saveProject"],
    ["onInsert", "项目已插入到画布", "插入失败", "insertProject"],
    ["onDelete", "项目已删除", "删除失败", "deleteProject"],
  ] as const)("%s toasts %s, else the error's message or %s", async (call, done, failed, store) => {
    const ok = wire();
    await (ok.services[call] as (a: string, b?: unknown) => Promise<void>)("x", "workflow+assets");
    expect(ok.toast.success).toHaveBeenCalledWith(done);
    const bad = wire({ [store]: vi.fn(async () => Promise.reject(new Error(""))) });
    await (bad.services[call] as (a: string, b?: unknown) => Promise<void>)("x", "workflow+assets");
    expect(bad.toast.error).toHaveBeenCalledWith(failed);
  });

  it("opens a project, names the canvas after it and closes the panel", async () => {
    const w = wire();
    await w.services.onOpen("p2", "分镜");
    expect([w.setProjectName.mock.calls[0], w.closePanel.mock.calls.length, w.toast.success.mock.calls[0]]).toEqual([["分镜"], 1, ["项目已打开"]]);
    const bad = wire({ openProject: vi.fn(async () => Promise.reject(new Error("数据库损坏"))) });
    await bad.services.onOpen("p2", "分镜");
    expect([bad.toast.error.mock.calls[0], bad.closePanel.mock.calls.length]).toEqual([["数据库损坏"], 0]);
  });
});
