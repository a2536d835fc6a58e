import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext } from "../../editor/context";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { apiConfigStore } from "../../generation/apiConfigStore";
import { NovelInputNode } from "./NovelInputNode";

let store: EditorStore;
let alerts: string[];
let savedConfigs: ModelConfig[];
const novel = (settings: Record<string, unknown> = {}): NodeRecord => ({
  id: "novel", type: "novel-input", x: 0, y: 0, width: 400, height: 500, content: "", prompt: "", nodeName: "小说输入_1", settings,
});

function Live() {
  const { node } = useNode("novel");
  return node ? <NovelInputNode node={node} isDark={false} renderQuality="high" /> : null;
}

beforeEach(() => {
  store = createEditorStore({ storage: null });
  alerts = [];
  savedConfigs = apiConfigStore.configs;
  apiConfigStore.configs = [
    { id: "img", provider: "P", modelName: "img", type: "Image", key: "", url: "" },
    { id: "chat-first", provider: "P", modelName: "c", type: "Chat", key: "", url: "" },
  ];
  vi.spyOn(window, "alert").mockImplementation((m?: unknown) => void alerts.push(String(m)));
});
afterEach(() => {
  apiConfigStore.configs = savedConfigs;
  vi.restoreAllMocks();
});

const mount = (n: NodeRecord) => {
  store.getState().setNodes([n]);
  render(<EditorStoreContext.Provider value={store}><Live /></EditorStoreContext.Provider>);
  return screen.getByRole("textbox") as HTMLTextAreaElement;
};

describe("novel input", () => {
  it("keeps content and prompt equal, counts, and ignores a paste over the limit", () => {
    const area = mount(novel());
    fireEvent.change(area, { target: { value: "字".repeat(9_999) } });
    expect(screen.getByText("9,999/10,000")).toBeTruthy();
    const kept = store.getState().nodes[0]!;
    expect(kept.prompt).toBe(kept.settings.content);
    fireEvent.change(area, { target: { value: "字".repeat(12_000) } });
    expect(store.getState().nodes[0]!.settings.content).toHaveLength(9_999);
    expect(area.dataset).toMatchObject({ scrollable: "true", nodeId: "novel", nodeType: "novel-input" });
  });

  it("the button twice adds two extraction nodes at one place, each with its own connection", () => {
    mount(novel({ content: "从前有座山" }));
    const button = screen.getByRole("button", { name: "提取角色和场景" });
    fireEvent.click(button);
    fireEvent.click(button);
    const { nodes, connections } = store.getState();
    const added = nodes.filter((n) => n.type === "extract-characters-scenes");
    expect(added).toHaveLength(2);
    expect(new Set(added.map((n) => n.id)).size).toBe(2);
    for (const n of added) expect(n).toMatchObject({ x: 300, y: 50, width: 400, height: 500, settings: { model: "chat-first", content: "从前有座山" } });
    expect(connections.map((c) => [c.from, c.to])).toEqual(added.map((n) => ["novel", n.id]));
    expect(new Set(connections.map((c) => c.id)).size).toBe(2);
  });

  it("asks for a text when there is only blank", () => {
    mount(novel({ content: "   " }));
    fireEvent.click(screen.getByRole("button", { name: "提取角色和场景" }));
    expect(alerts).toEqual(["请先输入小说内容"]);
    expect(store.getState().nodes).toHaveLength(1);
  });
});
