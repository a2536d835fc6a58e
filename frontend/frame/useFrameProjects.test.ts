import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { createElement } from "react";
import { expect, it, vi } from "vitest";
import { App } from "../App";
import type { NodeRecord } from "../canvas/types";
import { createEditorStore } from "../editor/store";
import { listProjectMeta } from "../project/projectDb";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { useFrameProjects } from "./useFrameProjects";

const node = (settings: Record<string, unknown> = {}) =>
  ({ id: "n", type: "text-node", x: 0, y: 0, width: 100, height: 100, content: "hi", prompt: "", settings, nodeName: "" }) as NodeRecord;

function setup() {
  const store = createEditorStore({ storage: null });
  const reporter = { setSaving: vi.fn(), onProgress: vi.fn(), onStripped: vi.fn() };
  const toast = { success: vi.fn(), error: vi.fn() };
  const hook = renderHook(() => useFrameProjects(store, reporter, toast));
  return { store, reporter, toast, hook };
}

it("quick save saves a new project under the canvas name, then into it, toasting 项目已保存", async () => {
  const { store, reporter, toast, hook } = setup();
  store.getState().setNodes([node()]);
  store.getState().setProjectName("海报");
  await act(() => hook.result.current.onQuickSave());
  expect(toast.success).toHaveBeenCalledWith("项目已保存");
  expect(reporter.setSaving.mock.calls).toEqual([[true], [false]]);
  expect(reporter.onProgress).toHaveBeenCalledWith(100, "保存完成");
  const [saved] = await listProjectMeta();
  expect(saved).toMatchObject({ name: "海报", nodeCount: 1 });

  store.getState().setProjectName("别的名字");
  await act(() => hook.result.current.onQuickSave());
  expect(await listProjectMeta()).toEqual([expect.objectContaining({ id: saved!.id, name: "海报" })]);
});

it("a failed quick save shows the error's text", async () => {
  const { store, toast, hook } = setup();
  vi.spyOn(console, "error").mockImplementation(() => {});
  store.getState().setNodes([node({ big: 1n })]);
  await act(() => hook.result.current.onQuickSave());
  expect(toast.success).not.toHaveBeenCalled();
  expect(toast.error).toHaveBeenCalledWith(expect.stringMatching(/BigInt/));
});

it("Ctrl+Shift+S in the app saves the canvas into the store and shows the toast", async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  installFakeShell((cmd) => (cmd === "plugin:app|version" ? "1.2.3" : { running: true, port: 9527, url: "" }));
  try {
    const store = createEditorStore();
    store.getState().setProjectName("快捷键项目");
    render(createElement(App, { store }));
    await screen.findByTestId("canvas-area");
    fireEvent.keyDown(window, { key: "S", code: "KeyS", ctrlKey: true, shiftKey: true });
    expect(await screen.findByText("项目已保存")).toBeInTheDocument();
    expect((await listProjectMeta()).map((p) => p.name)).toContain("快捷键项目");
  } finally {
    removeFakeShell();
    localStorage.clear();
    vi.restoreAllMocks();
  }
});
