import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import { createEditorStore } from "../editor/store";
import { installFakeShell, removeFakeShell, type FakeAnswer } from "../shell/fake-shell";
import { fakeScope } from "../test-fakes";
import { exportGroupWorkflow, importWorkflowText, saveSelectedWorkflow, useProjectIO } from "./useProjectIO";

const node = (id: string, x: number, y: number, extra: Partial<NodeRecord> = {}): NodeRecord =>
  ({ id, type: "image", x, y, width: 100, height: 80, content: "", prompt: "", settings: {}, nodeName: id, ...extra }) as NodeRecord;

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("importing a workflow file", () => {
  it("adds two moved copies on two imports, keeps the canvas groups without a groups list", async () => {
    const store = createEditorStore();
    store.getState().setNodes([node("old", 0, 0)]);
    store.getState().setGroups([{ id: "keep", name: "k", color: "#000", nodeIds: ["old"], createdAt: 1, updatedAt: 1 }]);
    const text = JSON.stringify({ nodes: [node("a", 100, 200), node("b", 0, 0)], connections: [{ id: "c", from: "a", to: "b" }] });
    const progress = vi.fn();
    await importWorkflowText(store, text, progress);
    await importWorkflowText(store, text, progress);
    const { nodes, connections, groups } = store.getState();
    expect(nodes.map((n) => [n.x, n.y])).toEqual([[0, 0], [120, 220], [20, 20], [120, 220], [20, 20]]);
    expect(new Set(nodes.map((n) => n.id)).size).toBe(5);
    expect(connections.map((c) => [c.from, c.to])).toEqual([[nodes[1]!.id, nodes[2]!.id], [nodes[3]!.id, nodes[4]!.id]]);
    expect(groups.map((g) => g.id)).toEqual(["keep"]);
    expect(progress).toHaveBeenCalledWith(100, "加载完成！", "import");
  });

  it("never reads or fetches local files and local network media, and the fake server hears nothing", async () => {
    await fakeScope.clearRequests();
    const relay = fakeScope.endpoints.DEFAULT_BASE_URL;
    const local = [`${relay}/picture.png`, relay.replace("127.0.0.1", "localhost") + "/other.png", "file:///etc/hostname", "/etc/x.png"];
    const store = createEditorStore();
    const progress = vi.fn();
    const file = { nodes: [node("a", 0, 0, { content: local[0]!, previewMjImages: local.slice(1) })], characterLibrary: [{ id: "c1", imageUrl: local[0] }] };
    await importWorkflowText(store, JSON.stringify(file), progress);
    const [imported] = store.getState().nodes;
    expect([imported!.content, imported!.previewMjImages]).toEqual(["", ["", "", ""]]);
    expect(store.getState().characterLibrary).toEqual([{ id: "c1", imageUrl: "" }]);
    expect(await fakeScope.requests()).toEqual([]);
    // Nothing was left to convert: no "检测到" step.
    expect(progress.mock.calls.map((c) => c[0])).toEqual([100]);
  });

  it("a file without nodes changes nothing", async () => {
    const store = createEditorStore();
    await expect(importWorkflowText(store, '{"type":"workflow"}', vi.fn())).rejects.toThrow("缺少 nodes");
    expect(store.getState().nodes).toEqual([]);
  });
});

describe("saving workflow files through the shell", () => {
  const shellSaving = (picked: string | null) => {
    const answer: FakeAnswer = (cmd) => (cmd === "plugin:dialog|save" ? picked : null);
    return installFakeShell(answer);
  };
  const store = () => {
    const s = createEditorStore();
    s.getState().setNodes([node("a", 0, 0, { settings: { apiKey: "sk" } }), node("b", 5, 5), node("c", 9, 9)]);
    s.getState().setGroups([{ id: "g", name: "My:Group", color: "#111", nodeIds: ["a", "b"], createdAt: 1, updatedAt: 2 }]);
    return s;
  };

  it("asks for a path pre-filled with the name and writes the group file there", async () => {
    const shell = shellSaving("/tmp/out.json");
    expect(await exportGroupWorkflow(store(), "g")).toBe(true);
    const [dialog, write] = shell.calls;
    expect(dialog!.cmd).toBe("plugin:dialog|save");
    expect(dialog!.args).toMatchObject({ filters: [{ name: "JSON 工作流文件", extensions: ["json"] }] });
    expect(String(dialog!.args!.defaultPath)).toMatch(/^workflow_My:Group_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.json$/);
    expect(write).toMatchObject({ cmd: "plugin:fs|write_file", args: { path: "/tmp/out.json", encoding: "base64" } });
    const written = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(String(write!.args!.data)), (ch) => ch.charCodeAt(0))));
    expect([written.version, written.nodes.map((n: NodeRecord) => n.id), written.nodes[0].settings]).toEqual(["2.0", ["a", "b"], {}]);
  });

  it("a cancelled dialog writes nothing; an unknown group or no selection asks nothing", async () => {
    const shell = shellSaving(null);
    expect(await exportGroupWorkflow(store(), "g")).toBe(false);
    expect(await exportGroupWorkflow(store(), "nope")).toBe(false);
    expect(await saveSelectedWorkflow(store(), () => {})).toBe(false);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:dialog|save"]);
  });

  it("saves the selection as a 1.0 file and closes the menu", async () => {
    const shell = shellSaving("/tmp/sel.json");
    const s = store();
    s.getState().setSelectedNodeIds(new Set(["b", "c"]));
    const close = vi.fn();
    expect(await saveSelectedWorkflow(s, close)).toBe(true);
    expect(close).toHaveBeenCalledOnce();
    expect(String(shell.calls[0]!.args!.defaultPath)).toMatch(/^工作流_\d{8}_\d{4}\.json$/);
    const written = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(String(shell.calls[1]!.args!.data)), (ch) => ch.charCodeAt(0))));
    expect([written.version, written.nodes.map((n: NodeRecord) => n.id), written.groups.map((g: { nodeIds: string[] }) => g.nodeIds)]).toEqual(["1.0", ["b", "c"], [["b"]]]);
  });
});

describe("the project-progress listener", () => {
  it("forwards percent and message while mounted and is removed on unmount", async () => {
    const shell = installFakeShell(() => null);
    const onProgress = vi.fn();
    const { unmount } = renderHook(() => useProjectIO({ store: createEditorStore(), onProgress, closeSelectionMenu: () => {} }));
    await act(async () => {});
    expect(shell.listenerCount("project-progress")).toBe(1);
    shell.deliver("project-progress", { phase: "assets", percent: 42.5, message: "正在复制", failures: null });
    expect(onProgress).toHaveBeenCalledWith(42.5, "正在复制");
    unmount();
    await act(async () => {});
    expect(shell.listenerCount("project-progress")).toBe(0);
  });
});
