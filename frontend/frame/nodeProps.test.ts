import { describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import type { ConnectionDragState } from "./connectionDrag";
import { nodeContentPropsEqual } from "./nodeDispatch";
import { buildNodeInputQueries, buildSharedNodeProps, type SharedNodePropsInput } from "./nodeProps";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});

const drag: ConnectionDragState = {
  connectingSource: "a", connectingTarget: null, connectingInputType: "image", setConnectingSource: vi.fn(), setConnectingTarget: vi.fn(),
  setConnectingInputType: vi.fn(), setMousePos: vi.fn(),
};

function input(nodes: NodeRecord[], connections: ConnectionRecord[], over: Partial<SharedNodePropsInput> = {}): SharedNodePropsInput {
  const noop = () => undefined;
  return {
    nodes, connections, view: { x: 5, y: 6, zoom: 2 }, isDark: true, canvasRef: { current: null }, dataVersion: 3, updateNode: noop, setNodes: noop,
    setConnections: noop, deleteNode: noop, generateId: () => "id", setHistory: noop, setSelectedNodeId: noop, activeDropdown: null, setActiveDropdown: noop,
    connectionDrag: drag,
    promptLibraryEditor: { promptLibraryCollapsed: true, setPromptLibraryCollapsed: noop, promptLibraryForm: { name: "n", prompt: "p" }, setPromptLibraryForm: noop },
    ...over,
  };
}

const sources = [node("a", "input-image", { content: "a.png" }), node("b", "input-image", { content: "b.png" }), node("c", "input-image", { content: "c.png" })];
const links: ConnectionRecord[] = sources.map((s) => ({ id: `l-${s.id}`, from: s.id, to: "t" }));

describe("ordered input queries", () => {
  it.each<[string, unknown, string[]]>([
    ["no saved order keeps the connection order", undefined, ["a.png", "b.png", "c.png"]],
    ["a saved order of the same images wins", ["c.png", "a.png", "b.png"], ["c.png", "a.png", "b.png"]],
    ["a shorter saved order is ignored", ["c.png", "a.png"], ["a.png", "b.png", "c.png"]],
    ["a saved order with a disconnected image is ignored", ["c.png", "a.png", "z.png"], ["a.png", "b.png", "c.png"]],
    ["a repeated entry does not stand in for a missing one", ["c.png", "c.png", "a.png"], ["a.png", "b.png", "c.png"]],
  ])("images: %s", (_name, order, expected) => {
    const target = node("t", "gen-image", { settings: { inputImageOrder: order } });
    expect(buildSharedNodeProps(input([...sources, target], links)).getConnectedInputImages("t")).toEqual(expected);
  });

  it.each<[string, unknown, string[]]>([
    ["items follow a saved list of urls", ["b.png", "c.png", "a.png"], ["b.png", "c.png", "a.png"]],
    ["items follow a saved list of items, matched by url", [{ url: "c.png" }, { url: "b.png" }, { url: "a.png", type: "image" }], ["c.png", "b.png", "a.png"]],
    ["a stale item list falls back", [{ url: "c.png" }, { url: "x.png" }, { url: "a.png" }], ["a.png", "b.png", "c.png"]],
  ])("items: %s", (_name, order, expected) => {
    const target = node("t", "custom-agent", { settings: { inputItemOrder: order } });
    const items = buildSharedNodeProps(input([...sources, target], links)).getOrderedInputItems("t");
    expect(items.map((i) => i.url)).toEqual(expected);
    expect(items.every((i) => i.type === "image")).toBe(true);
  });
});

describe("buildSharedNodeProps", () => {
  it("hands on the drag state, the editor state and the queries", () => {
    const shared = buildSharedNodeProps(input([...sources, node("t", "local-save")], links));
    expect(shared).toMatchObject({ connectingSource: "a", connectingInputType: "image", promptLibraryCollapsed: true, promptLibraryForm: { name: "n" }, viewZoom: 2 });
    expect(shared.setConnectingSource).toBe(drag.setConnectingSource);
    expect(shared.setMousePos).toBe(drag.setMousePos);
    expect(shared.getConnectedInputItems("t")).toHaveLength(3);
    expect(shared.getConnectedImageForInput("t", "")).toBe("a.png");
    expect(shared.hasMultiImageSource("t")).toBe(false);
  });

  it("passes services on only when the frame has them", () => {
    const generate = vi.fn(async () => undefined);
    const compact = new Set(["t"]);
    const withServices = buildSharedNodeProps(input([], [], { generate, globalApiKey: "k", compactModeIds: compact }));
    expect(withServices.generate).toBe(generate);
    expect(withServices.globalApiKey).toBe("k");
    expect(withServices.compactModeIds).toBe(compact);
    const bare = buildSharedNodeProps(input([], []));
    for (const member of ["generate", "apiConfigs", "setLightboxItem", "onDoodleDrawingChange", "compactModeIds"]) expect(bare).not.toHaveProperty(member);
  });

  it("keeps the bodies of a panned canvas as they are when the queries are built once per list", () => {
    const nodes = [...sources, node("t", "text-node"), node("p", "preview")];
    const queries = buildNodeInputQueries(nodes, links);
    const frame = input(nodes, links, { queries });
    const before = buildSharedNodeProps(frame);
    const panned = buildSharedNodeProps({ ...frame, view: { x: 300, y: -40, zoom: 2 } });
    for (const id of ["t", "p", "a"]) {
      const n = nodes.find((x) => x.id === id)!;
      const own = { node: n, renderQuality: "high", isCompactMode: false, promptLibraryEditorOpen: false, setPromptLibraryEditorOpen: () => undefined } as const;
      expect(nodeContentPropsEqual({ ...before, ...own }, { ...panned, ...own })).toBe(true);
    }
  });
});
