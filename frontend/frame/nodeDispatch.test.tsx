import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import type { LightboxItem, SharedNodeProps } from "./nodeComponentProps";
import { FrameNodeBody, FrameNodeContext, NodeContent, nodeContentPropsEqual, registerNodeBody, resolveRenderQuality, type NodeComponentProps } from "./nodeDispatch";
import { withPromptLibraryEditorOpen } from "./promptLibraryEditor";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});

function props(n: NodeRecord, nodes: NodeRecord[] = [n], connections: ConnectionRecord[] = []): NodeComponentProps {
  const noop = () => undefined;
  return {
    node: n, nodes, connections, isDark: true, view: { x: 0, y: 0, zoom: 1 }, viewZoom: 1, canvasRef: { current: null },
    renderQuality: "high", dataVersion: 1, updateNode: noop, setNodes: noop, setConnections: noop, deleteNode: noop,
    generateId: () => "id", setHistory: noop, setSelectedNodeId: noop, getConnectedInputImages: () => [], getOrderedInputItems: () => [],
    getConnectedInputItems: () => [], getConnectedImageForInput: () => null, getConnectedTextForInput: () => null, getConnectedDirectorNodes: () => [],
    hasMultiImageSource: () => false, getConnectedVideoAnalyzeNode: () => null,
    connectingSource: null, connectingTarget: null, connectingInputType: null, setConnectingSource: noop, setConnectingTarget: noop,
    setConnectingInputType: noop, setMousePos: noop, generationTimers: new Map(), activeDropdown: null, setActiveDropdown: noop,
    promptLibraryCollapsed: false, setPromptLibraryCollapsed: noop, promptLibraryEditorOpen: false, setPromptLibraryEditorOpen: noop,
    promptLibraryForm: { name: "", prompt: "" }, setPromptLibraryForm: noop, filterJimengModels: (m) => m, isCompactMode: false, globalApiKey: "k1",
  };
}

let unregister: (() => void) | undefined;
afterEach(() => {
  unregister?.();
  unregister = undefined;
  vi.restoreAllMocks();
});

describe("nodeContentPropsEqual", () => {
  const src = node("src", "input-image", { content: "a.png" });
  const gen = node("gen", "gen-image");
  const link: ConnectionRecord[] = [{ id: "c", from: "src", to: "gen" }];
  const base = props(gen, [src, gen], link);

  it.each<[string, Partial<NodeComponentProps>, boolean]>([
    ["nothing changed", {}, true],
    ["the view only panned", { view: { x: 500, y: -200, zoom: 1 } }, true],
    ["the zoom changed", { view: { x: 0, y: 0, zoom: 2 } }, false],
    ["the data version moved", { dataVersion: 2 }, false],
    ["the node moved", { node: { ...gen, x: 10 } }, false],
    ["its settings changed in value", { node: { ...gen, settings: { model: "x" } } }, false],
    ["its settings were copied with equal values", { node: { ...gen, settings: {} } }, true],
    ["an upstream source's content changed", { nodes: [{ ...src, content: "b.png" }, gen] }, false],
    ["an unrelated node changed", { nodes: [src, gen, node("other", "text-node")] }, true],
    ["the connection list was replaced", { connections: [...link] }, false],
    ["a connection drag started", { connectingSource: "src" }, false],
    ["the theme flipped", { isDark: false }, false],
    ["a dropdown opened on it", { activeDropdown: { nodeId: "gen", type: "model" } }, false],
    ["the prompt editor is open", { promptLibraryEditorOpen: true }, false],
    ["the global key changed", { globalApiKey: "k2" }, false],
    ["the engine was replaced", { generate: async () => undefined }, false],
    ["the render quality dropped", { renderQuality: "low" }, false],
    ["the catalog was replaced", { apiConfigs: [] }, false],
    ["its prompt-library setter was replaced", { setPromptLibraryEditorOpen: () => undefined }, false],
    ["the connection-drag setter was replaced", { setConnectingSource: () => undefined }, false],
    ["an input query was rebuilt", { getConnectedImageForInput: () => "x.png" }, false],
    ["it went into compact mode", { isCompactMode: true }, false],
    ["a service it never reads was replaced", { generateChartBatch: async () => undefined }, true],
    ["the editor form changed while closed", { promptLibraryForm: { name: "a", prompt: "" } }, true],
  ])("%s → skip %s", (_name, change, skip) => {
    expect(nodeContentPropsEqual(base, { ...base, ...change })).toBe(skip);
  });

  it.each<[string, Partial<NodeComponentProps>, boolean]>([
    // The preview's regeneration callback is made from these, so they must not go stale.
    ["the connection list was replaced", { connections: [] }, false],
    ["the chart batch was replaced", { generateChartBatch: async () => undefined }, false],
    ["the download function was replaced", { onDownloadFile: () => undefined }, false],
    ["the border flag flipped", { shouldHideBorder: true }, false],
    ["the global key changed (not read by previews)", { globalApiKey: "k2" }, true],
  ])("preview: %s → skip %s", (_name, change, skip) => {
    const preview = props(node("p", "preview"));
    expect(nodeContentPropsEqual(preview, { ...preview, ...change })).toBe(skip);
  });

  it("compares the members a registered body declares", () => {
    unregister = registerNodeBody({ type: "camera-movement", props: ["globalApiKey"], Body: () => null });
    const cam = props(node("c", "camera-movement"));
    expect(nodeContentPropsEqual(cam, { ...cam, globalApiKey: "k2" })).toBe(false);
    unregister();
    expect(nodeContentPropsEqual(cam, { ...cam, globalApiKey: "k2" })).toBe(true);
  });

  it("always renders a local-save node and watches node-list changes for agents", () => {
    const save = props(node("s", "local-save"));
    expect(nodeContentPropsEqual(save, { ...save })).toBe(false);
    const agent = props(node("a", "custom-agent"));
    expect(nodeContentPropsEqual(agent, { ...agent, nodes: [...agent.nodes] })).toBe(false);
  });
});

describe("resolveRenderQuality", () => {
  it.each<[string, "high" | "medium" | "low" | undefined, boolean, boolean, string]>([
    ["text-node", "low", true, false, "low"],
    ["text-node", "low", true, true, "high"],
    ["preview", "low", true, false, "high"],
    ["preview", "medium", true, false, "medium"],
    ["text-node", "low", false, false, "high"],
    ["text-node", undefined, true, false, "high"],
  ])("%s at %s (reduction %s, generating %s) → %s", (type, q, reduce, generating, out) => {
    expect(resolveRenderQuality(q, reduce, { type, isGenerating: generating })).toBe(out);
  });
});

describe("NodeContent", () => {

  it("hands a registered body only the members it declares", () => {
    unregister = registerNodeBody({
      type: "text-node",
      props: ["nodes", "globalApiKey"],
      Body: (p) => <pre data-testid="body">{Object.keys(p).sort().join(",")}</pre>,
    });
    render(<NodeContent {...props(node("t", "text-node"))} />);
    expect(screen.getByTestId("body")).toHaveTextContent("globalApiKey,isDark,node,nodes,updateNode");
  });

  it("draws nothing for an unknown type", () => {
    const { container } = render(<NodeContent {...props(node("u", "no-such-type"))} />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe("hand-offs made by the dispatch", () => {
  function mount(type: string, extra: Partial<NodeComponentProps>, n: NodeRecord = node("n1", type, { prompt: "一只猫" })) {
    const seen: Record<string, unknown>[] = [];
    unregister = registerNodeBody({ type, Body: (p) => (seen.push(p), null) });
    render(<NodeContent {...props(n)} {...extra} />);
    return seen.at(-1)!;
  }

  it.each<[string, unknown, LightboxItem | null, string]>([
    ["an item with a url", { url: "a.png", type: "image", title: "图" }, { id: "n1", type: "image", url: "a.png", prompt: "一只猫", title: "图" }, ""],
    ["an item without a url", { type: "image" }, null, "[NodeContent] Invalid lightbox item:"],
    ["no item at all", undefined, null, "[NodeContent] Invalid lightbox item:"],
  ])("image input lightbox: %s", (_name, reported, expected, logged) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const setLightboxItem = vi.fn();
    const body = mount("input-image", { setLightboxItem });
    (body.setLightboxItem as (item: unknown) => void)(reported);
    expect(setLightboxItem).toHaveBeenCalledWith(expected);
    if (logged) expect(warn).toHaveBeenCalledWith(logged, reported);
    else expect(warn).not.toHaveBeenCalled();
  });

  it("logs a lightbox setter that throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const body = mount("input-image", { setLightboxItem: () => { throw new Error("boom"); } });
    expect(() => (body.setLightboxItem as (item: unknown) => void)({ url: "a.png" })).not.toThrow();
    expect(error).toHaveBeenCalledWith("[NodeContent] Error calling props.setLightboxItem:", expect.any(Error));
  });

  it("reports the drawing doodle board by id, and leaves the member out without a listener", () => {
    const onDoodleDrawingChange = vi.fn();
    const body = mount("doodle-canvas", { onDoodleDrawingChange });
    const onDrawingChange = body.onDrawingChange as (drawing: boolean) => void;
    onDrawingChange(true);
    onDrawingChange(false);
    expect(onDoodleDrawingChange.mock.calls).toEqual([["n1"], [null]]);
    unregister?.();
    expect(mount("doodle-canvas", {})).not.toHaveProperty("onDrawingChange");
  });

  it("hands a preview the download function as onDownload and a regeneration callback", () => {
    const onDownloadFile = vi.fn();
    const body = mount("preview", { onDownloadFile });
    expect(body.onDownload).toBe(onDownloadFile);
    expect(typeof body.onGenerateFromUpstream).toBe("function");
  });
});

describe("FrameNodeBody", () => {
  it("sets each node's compact flag and prompt-library editor flag, and writes the flag into its settings", () => {
    const seen = new Map<string, Record<string, unknown>>();
    unregister = registerNodeBody({
      type: "gen-image",
      props: ["isCompactMode", "promptLibraryEditorOpen", "setPromptLibraryEditorOpen"],
      Body: (p) => (seen.set((p.node as NodeRecord).id, p), null),
    });
    let list = [node("a", "gen-image", { settings: { promptLibraryEditorOpen: true, model: "m" } }), node("b", "gen-image")];
    const setNodes = vi.fn((u: NodeRecord[] | ((l: NodeRecord[]) => NodeRecord[])) => {
      list = typeof u === "function" ? u(list) : u;
    });
    const { nodes: _n, node: _node, renderQuality: _q, isCompactMode: _c, promptLibraryEditorOpen: _o, setPromptLibraryEditorOpen: _s, ...rest } = props(list[0]!, list);
    const shared: SharedNodeProps = { ...rest, nodes: list, setNodes, compactModeIds: new Set(["b"]) };
    render(
      <FrameNodeContext.Provider value={{ shared, reductionEnabled: true }}>
        {list.map((n) => <FrameNodeBody key={n.id} node={n} isDark renderQuality="high" />)}
      </FrameNodeContext.Provider>,
    );
    expect(seen.get("a")).toMatchObject({ isCompactMode: false, promptLibraryEditorOpen: true });
    expect(seen.get("b")).toMatchObject({ isCompactMode: true, promptLibraryEditorOpen: false });

    act(() => (seen.get("a")!.setPromptLibraryEditorOpen as (u: (open: boolean) => boolean) => void)((open) => !open));
    expect(list[0]!.settings).toEqual({ promptLibraryEditorOpen: false, model: "m" });
    act(() => (seen.get("b")!.setPromptLibraryEditorOpen as (v: boolean) => void)(true));
    expect(list[1]!.settings).toEqual({ promptLibraryEditorOpen: true });
  });

  it.each<[string, Record<string, unknown>, boolean | ((open: boolean) => boolean), unknown]>([
    ["a value", {}, true, true],
    ["an updater of an open editor", { promptLibraryEditorOpen: true }, (open) => !open, false],
    ["an updater of a missing flag", {}, (open) => !open, true],
  ])("writes the editor flag from %s", (_name, settings, update, stored) => {
    const [a, b] = [node("a", "gen-image", { settings: { ...settings, keep: 1 } }), node("b", "gen-image")];
    const next = withPromptLibraryEditorOpen([a, b], "a", update);
    expect(next[0]!.settings).toEqual({ keep: 1, promptLibraryEditorOpen: stored });
    expect(next[1]).toBe(b);
  });
});
