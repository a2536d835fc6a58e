import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { NodeContent, nodeContentPropsEqual, registerNodeBody, resolveRenderQuality, type NodeComponentProps } from "./nodeDispatch";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});

function props(n: NodeRecord, nodes: NodeRecord[] = [n], connections: ConnectionRecord[] = []): NodeComponentProps {
  const noop = () => undefined;
  return {
    node: n, nodes, connections, isDark: true, view: { x: 0, y: 0, zoom: 1 }, viewZoom: 1, canvasRef: { current: null },
    renderQuality: "high", dataVersion: 1, updateNode: noop, setNodes: noop, setConnections: noop, deleteNode: noop,
    generateId: () => "id", setHistory: noop, setSelectedNodeId: noop, getConnectedInputImages: () => [], getOrderedInputItems: () => [],
    connectingSource: null, connectingTarget: null, connectingInputType: null, generationTimers: new Map(), activeDropdown: null,
    setActiveDropdown: noop, promptLibraryCollapsed: false, promptLibraryEditorOpen: false, setPromptLibraryEditorOpen: noop,
    promptLibraryForm: { name: "", prompt: "" }, filterJimengModels: (m) => m, globalApiKey: "k1",
  };
}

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
  ])("%s → skip %s", (_name, change, skip) => {
    expect(nodeContentPropsEqual(base, { ...base, ...change })).toBe(skip);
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
  let unregister: (() => void) | undefined;
  afterEach(() => unregister?.());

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
