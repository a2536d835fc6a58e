import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { createEditorStore, type EditorStore } from "../editor/store";
import { listProjectMeta, readProjectAssets, readProjectPayload, writeProject } from "./projectDb";
import { useProjectManager } from "./useProjectManager";

const image = (chars: number) => `data:image/png;base64,${"A".repeat(chars - "data:image/png;base64,".length)}`;
const node = (over: Partial<NodeRecord>): NodeRecord =>
  ({ id: "n1", type: "input-image", x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: "", ...over }) as NodeRecord;

function setup(nodes: NodeRecord[] = []) {
  const store = createEditorStore({ storage: null });
  store.getState().setNodes(nodes);
  const progress: Array<[number, string]> = [];
  const onStripped = vi.fn();
  const hook = renderHook(() => useProjectManager({ store, onProgress: (p, m) => progress.push([p, m]), onStripped }));
  return { store, hook, progress, onStripped, pm: () => hook.result.current };
}

async function save(pm: () => ReturnType<typeof useProjectManager>, name: string, id?: string, saveMode?: "workflow+assets" | "workflow-only") {
  let out = "";
  await act(async () => {
    out = await pm().saveProject(name, id, saveMode ? { saveMode } : undefined);
  });
  return out;
}

// Under jsdom the page's blobs cannot be read back through their URLs: a restored medium counts
// when it came back as a blob URL (the page's form) or as the stored data URL itself.
const restoredAs = (restored: unknown, original: string) => typeof restored === "string" && (restored.startsWith("blob:") || restored === original);

async function failure(run: () => Promise<unknown>): Promise<Error> {
  let caught: unknown;
  await act(async () => {
    await run().catch((e: unknown) => (caught = e));
  });
  if (!(caught instanceof Error)) throw new Error("expected the operation to fail");
  return caught;
}

const setNodes = (store: EditorStore, nodes: NodeRecord[]) => store.getState().setNodes(nodes);

afterEach(async () => {
  const { pm } = setup();
  for (const p of await listProjectMeta()) await act(() => pm().deleteProject(p.id));
});

describe("saving", () => {
  it("keeps a 300000-character image inline and places one of 300001 in an asset record, restored on open", async () => {
    const inline = image(300_000);
    const large = image(300_001);
    const { store, pm, progress } = setup([node({ id: "a", content: inline, settings: { apiKey: "sk-1" } }), node({ id: "b", content: large })]);
    const id = await save(pm, "  大图  ");
    expect(id).toMatch(/^project_\d+_[0-9a-z]{8}$/);
    expect(pm()).toMatchObject({ currentProjectId: id, currentProjectName: "大图", isSaving: false });
    const payload = JSON.parse((await readProjectPayload(id))!) as { nodes: Array<{ content: unknown }> };
    expect(payload.nodes[0]!.content === inline).toBe(true);
    // Credentials are cleaned out before the placeholders, whose `key` would otherwise go too.
    expect(payload.nodes[1]!.content).toEqual({ __projectAsset: true, key: "asset_0" });
    expect(JSON.stringify(payload)).not.toContain("sk-1");
    expect((await readProjectAssets(id, ["asset_0"])).get("asset_0") === large).toBe(true);
    expect(progress).toContainEqual([45, "正在保存 1 个素材到本地..."]);
    expect(progress.slice(-2)).toEqual([[100, "保存完成"], [0, ""]]);

    setNodes(store, []);
    await act(() => pm().openProject(id));
    const [a, b] = store.getState().nodes;
    expect([restoredAs(a!.content, inline), restoredAs(b!.content, large)]).toEqual([true, true]);
  });

  it("stores a cleaned copy: no credentials in the record, nothing lost on the canvas", async () => {
    const { store, pm } = setup([node({ settings: { apiKey: "sk-secret", model: "m" }, content: "https://x/a.png?token=t&w=1" })]);
    // The URL is left for conversion to fail on: only the stored text is looked at.
    const id = await save(pm, "p", undefined, "workflow-only");
    const text = (await readProjectPayload(id))!;
    expect(text).not.toContain("sk-secret");
    expect(text).toContain('"model":"m"');
    expect(store.getState().nodes[0]!.settings.apiKey).toBe("sk-secret");
  });

  it("saving twice under one id leaves one entry with the later time", async () => {
    const { pm } = setup([node({})]);
    const id = await save(pm, "one");
    const first = (await listProjectMeta())[0]!.updatedAt;
    await new Promise((r) => setTimeout(r, 5));
    expect(await save(pm, "two", id)).toBe(id);
    const list = await listProjectMeta();
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ id, name: "two", nodeCount: 1 });
    expect(list[0]!.updatedAt).toBeGreaterThan(first);
    expect(pm().projects.map((p) => p.id)).toEqual([id]);
  });

  it("a re-save that fails leaves the earlier project whole; one that succeeds drops assets it no longer names", async () => {
    const large = image(300_001);
    const { store, pm } = setup([node({ content: large })]);
    const id = await save(pm, "first");
    const before = await readProjectPayload(id);

    // A record the database cannot clone aborts the whole transaction.
    const bad = { key: "asset_1", data: (() => "x") as unknown as string };
    await expect(writeProject({ id, name: "second", updatedAt: Date.now(), nodeCount: 0 }, "{}", [bad])).rejects.toBeDefined();
    expect(await readProjectPayload(id)).toBe(before);
    expect((await listProjectMeta())[0]!.name).toBe("first");
    expect((await readProjectAssets(id, ["asset_0"])).get("asset_0") === large).toBe(true);
    setNodes(store, []);
    await act(() => pm().openProject(id));
    expect(restoredAs(store.getState().nodes[0]!.content, large)).toBe(true);

    setNodes(store, [node({ content: "small" })]);
    await save(pm, "first", id);
    expect((await readProjectAssets(id, ["asset_0"])).size).toBe(0);
  });

  it("an unserialisable snapshot rejects and leaves nothing stored", async () => {
    const { pm } = setup([node({ settings: { n: 1n } })]);
    expect((await failure(() => pm().saveProject("x"))).message).toMatch(/BigInt/);
    expect(await listProjectMeta()).toEqual([]);
    expect(pm().isSaving).toBe(false);
  });
});

describe("opening, inserting, deleting", () => {
  it("open replaces the document, drops a pending run and fails on a missing project", async () => {
    const agent = node({ id: "ag", type: "custom-agent", settings: { _executeTrigger: 1, _agentRunning: true } });
    const { store, pm, progress } = setup([agent]);
    store.getState().setConnections([{ id: "c", from: "ag", to: "ag" }]);
    const id = await save(pm, "agent");
    store.getState().setNodes([node({ id: "other" })]);
    act(() => pm().clearCurrentProject());
    await act(() => pm().openProject(id));
    const [opened] = store.getState().nodes;
    expect(opened!.id).toBe("ag");
    expect(opened!.settings).toEqual({ _agentRunning: false });
    expect(store.getState().connections).toEqual([{ id: "c", from: "ag", to: "ag" }]);
    expect(pm()).toMatchObject({ currentProjectId: id, currentProjectName: "agent", isLoading: false });
    expect(progress).toContainEqual([100, "加载完成"]);

    expect((await failure(() => pm().openProject("project_0_missing0"))).message).toBe("项目数据不存在");
    expect(store.getState().nodes[0]!.id).toBe("ag");
  });

  it("insert places the nodes 1080 right of a canvas ending at 1000 and keeps the current project", async () => {
    const { store, pm } = setup([node({ id: "s", x: 40, y: 70 })]);
    const id = await save(pm, "src");
    act(() => pm().clearCurrentProject());
    setNodes(store, [node({ id: "here", x: 900, width: 100 })]);
    await act(() => pm().insertProject(id));
    const [here, inserted] = store.getState().nodes;
    expect(here!.id).toBe("here");
    expect(inserted).toMatchObject({ x: 40 + 1080, y: 70 });
    expect(inserted!.id).not.toBe("s");
    expect(pm().currentProjectId).toBeNull();
  });

  it("deleting the current project clears it and removes its assets", async () => {
    const { pm } = setup([node({ content: image(300_001) })]);
    const id = await save(pm, "gone");
    await act(() => pm().deleteProject(id));
    expect(pm()).toMatchObject({ currentProjectId: null, currentProjectName: null, projects: [] });
    expect(await readProjectPayload(id)).toBeUndefined();
    expect((await readProjectAssets(id, ["asset_0"])).size).toBe(0);
  });
});
