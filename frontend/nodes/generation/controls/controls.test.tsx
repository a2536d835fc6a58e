import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../../common/records";
import { EditorStoreContext } from "../../../editor/context";
import { createEditorStore, type EditorStore } from "../../../editor/store";
import { FamilyBlocksAbovePrompt, FamilyBlocksBelowPrompt, FamilyBottomBar, useFamilyRules } from ".";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 360, height: 300, content: "", prompt: "", settings: {}, nodeName: "", ...extra,
});

function Rules({ nodeId }: { nodeId: string }) {
  useFamilyRules(nodeId);
  return null;
}

function mount(nodes: NodeRecord[], connections: ConnectionRecord[], ui: React.ReactNode): EditorStore {
  const store = createEditorStore();
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  render(<EditorStoreContext.Provider value={store}>{ui}</EditorStoreContext.Provider>);
  return store;
}
const self = (store: EditorStore) => store.getState().nodes.find((n) => n.id === "g")!;

it("cuts image links once on a switch to Kling O1, with one alert, and keeps a text link", () => {
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  const store = mount(
    [node("g", "gen-video", { settings: { model: "sora-2" } }), node("a", "input-image"), node("b", "input-image"), node("t", "text-node")],
    [{ id: "1", from: "a", to: "g" }, { id: "2", from: "b", to: "g" }, { id: "3", from: "t", to: "g" }],
    <Rules nodeId="g" />,
  );
  expect(store.getState().connections).toHaveLength(3);
  act(() => store.getState().updateNodeSettings("g", { model: "kling-o1" }));
  act(() => store.getState().updateNode("g", { prompt: "later edit" }));
  expect(store.getState().connections.map((c) => c.id)).toEqual(["3"]);
  expect(alert).toHaveBeenCalledTimes(1);
  expect(alert).toHaveBeenCalledWith('可灵 O1 模型不支持多图引用，已自动断开图片输入节点连接。\n\n请使用"上传图片"按钮单独上传图片。');
});

it("widens a Kling v3 node to 440 and forces pro on Kling 2.6 while a first frame is connected", () => {
  const store = mount(
    [node("g", "gen-video", { settings: { model: "kling-v3" } }), node("i", "input-image", { content: "https://x/f.png" })],
    [],
    <Rules nodeId="g" />,
  );
  expect(self(store).width).toBe(440);
  act(() => store.getState().updateNodeSettings("g", { model: "kling-v2-6", veoFramesMode: true, klingV26Resolution: "std" }));
  expect(self(store).settings.klingV26Resolution).toBe("std");
  act(() => store.getState().setConnections([{ id: "f", from: "i", to: "g", inputType: "veo_start" }]));
  expect(self(store).settings.klingV26Resolution).toBe("pro");
});

it("stores the typed ow: 0 removes it, 5000 stores 1000", () => {
  const store = mount([node("g", "gen-image", { settings: { model: "mj-v7", mjOw: 300 } })], [], <FamilyBlocksAbovePrompt nodeId="g" />);
  const field = screen.getByPlaceholderText("1-1000");
  fireEvent.change(field, { target: { value: "0" } });
  expect("mjOw" in self(store).settings && self(store).settings.mjOw !== undefined).toBe(false);
  fireEvent.change(field, { target: { value: "5000" } });
  expect(self(store).settings.mjOw).toBe(1000);
});

it("opens one dropdown at a time and writes the chosen count as batchSize", () => {
  const store = mount([node("g", "gen-image", { settings: { model: "gpt-image", batchCount: 4 } })], [], <FamilyBottomBar nodeId="g" />);
  fireEvent.click(screen.getByText("4张"));
  expect(store.getState().activeDropdown).toEqual({ nodeId: "g", type: "batchSize" });
  fireEvent.click(screen.getByText("Standard"));
  expect(store.getState().activeDropdown).toEqual({ nodeId: "g", type: "quality" });
  expect(screen.queryByText("9张")).toBeNull();
  fireEvent.click(screen.getByText("4张"));
  fireEvent.click(screen.getByText("9张"));
  expect(self(store).settings.batchSize).toBe(9);
  expect(store.getState().activeDropdown).toBeNull();
});

it("adds and removes Sora characters in the prompt", () => {
  const store = mount([node("g", "gen-video", { prompt: "run", settings: { model: "sora-2" } })], [], <FamilyBlocksBelowPrompt nodeId="g" />);
  act(() => store.getState().setCharacterLibrary([{ id: "c1", name: "cat.1", imageUrl: "" }]));
  fireEvent.click(screen.getByTitle("@cat.1"));
  expect(self(store).prompt).toBe("run @cat.1 ");
  fireEvent.click(screen.getByTitle("移除角色"));
  expect(self(store).prompt).toBe("run");
});

it("adds a prompt library entry first and alerts on an empty field", () => {
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  const store = mount([node("g", "gen-image", { settings: { model: "nano-banana-2", promptLibraryEditorOpen: true } })], [], <FamilyBlocksBelowPrompt nodeId="g" />);
  fireEvent.click(screen.getByText("常用提示词库"));
  fireEvent.click(screen.getByText("添加到常用提示词库"));
  expect(alert).toHaveBeenCalledWith("请输入名称和提示词内容");
  fireEvent.change(screen.getByPlaceholderText("自定义名称（例如：柔光人像）"), { target: { value: "柔光" } });
  fireEvent.change(screen.getByPlaceholderText("输入提示词内容..."), { target: { value: " soft light " } });
  fireEvent.click(screen.getByText("添加到常用提示词库"));
  expect(store.getState().promptLibrary[0]).toMatchObject({ id: expect.stringMatching(/^custom-\d+$/), name: "柔光", prompt: "soft light" });
  fireEvent.click(screen.getAllByText("应用")[0]!);
  expect(self(store).prompt).toBe("soft light");
});

it("re-makes an uploaded Seedance material's dead object URL from its asset, and lists linked ones first", async () => {
  const { saveStoredFile } = await import("../../../media/storedFile");
  // Node's own File: the test database clones Node's blobs, not jsdom's.
  const { File: NodeFile } = await import("node:buffer");
  const record = await saveStoredFile(new NodeFile(["png-bytes"], "a.png", { type: "image/png" }) as unknown as File);
  const uploaded = { id: "sm-1-abcdefg", type: "image", name: "a.png", url: "blob:http://localhost/dead-from-an-earlier-page", assetId: record.assetId };
  const { SeedanceMaterials } = await import(".");
  const store = mount(
    [node("g", "gen-video", { settings: { model: "seedance-2.0", seedanceMaterials: [uploaded] } }), node("m", "gen-music", { settings: { audioUrl: "https://x/a.mp3" } })],
    [{ id: "c", from: "m", to: "g" }],
    <SeedanceMaterials nodeId="g" />,
  );
  await vi.waitFor(() => expect((self(store).settings.seedanceMaterials as { url: string }[])[1]?.url).not.toBe(uploaded.url));
  const list = self(store).settings.seedanceMaterials as { id: string; name: string; url: string; assetId?: string }[];
  expect(list.map((m) => [m.id, m.name])).toEqual([["seedance-conn-m-0", "音频1"], ["sm-1-abcdefg", "a.png"]]);
  expect(list[1]).toMatchObject({ assetId: record.assetId, url: expect.stringMatching(/^blob:/) });
  fireEvent.click(screen.getByTitle("插入 @2（a.png）"));
  expect(self(store).prompt).toBe("@2");
});
