import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { App } from "../App";
import { createEditorStore } from "../editor/store";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { registerNodeBody } from "./nodeDispatch";

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
  vi.restoreAllMocks();
});

function renderApp() {
  vi.spyOn(console, "log").mockImplementation(() => {});
  installFakeShell((cmd) => (cmd === "plugin:app|version" ? "1.2.3" : { running: true, port: 9527, url: "" }));
  return render(<App store={createEditorStore()} />);
}

const strokes = () => [...document.querySelectorAll<SVGPathElement>("[data-stroke-id]")];
function drag(target: Element, from: [number, number], ...to: [number, number][]) {
  fireEvent.mouseDown(target, { clientX: from[0], clientY: from[1], button: 0 });
  for (const [x, y] of to) fireEvent.mouseMove(window, { clientX: x, clientY: y });
  const last = to.at(-1) ?? from;
  fireEvent.mouseUp(window, { clientX: last[0], clientY: last[1] });
}

it("hands the frame's operations to a registered node body", async () => {
  const seen: Record<string, unknown>[] = [];
  const unregister = registerNodeBody({
    type: "text-node",
    props: ["setNodes", "deleteNode", "generateId", "getConnectedInputImages", "apiConfigs", "view"],
    Body: (p) => {
      seen.push(p);
      const { node, updateNode } = p as { node: { id: string; content: string }; updateNode(id: string, patch: object): void };
      return <button type="button" data-testid="body" onClick={() => updateNode(node.id, { content: "写入" })}>{node.content || "空"}</button>;
    },
  });
  try {
    renderApp();
    await screen.findByTestId("canvas-area");
    fireEvent.click(screen.getByTestId("add-node"));
    fireEvent.click(within(screen.getByTestId("add-node-menu")).getByText("文字"));
    fireEvent.click(screen.getByTestId("body"));
    expect(screen.getByTestId("body")).toHaveTextContent("写入");
    const last = seen.at(-1)!;
    expect(typeof last.setNodes).toBe("function");
    expect(typeof last.deleteNode).toBe("function");
    expect(typeof last.generateId).toBe("function");
    expect((last.getConnectedInputImages as (id: string) => string[])("nobody")).toEqual([]);
    // The frame hands over the configuration store's model list.
    expect(last.apiConfigs).toHaveLength(91);
    expect(last.view).toMatchObject({ zoom: 1 });
    // Props a body did not ask for never reach it.
    expect(last).not.toHaveProperty("setConnections");
  } finally {
    unregister();
  }
});

it("draws, erases, selects and deletes doodle strokes in the frame state", async () => {
  renderApp();
  await screen.findByTestId("canvas-area");
  const canvas = screen.getByTestId("canvas");
  fireEvent.click(screen.getByTestId("left-toolbar-doodle"));
  expect(screen.getByTestId("doodle-toolbar")).toBeVisible();

  drag(canvas, [10, 100], [30, 100], [50, 100], [70, 100], [90, 100]);
  expect(strokes()).toHaveLength(1);
  expect(strokes()[0]!.getAttribute("d")).toMatch(/^M 10 100 /);
  expect(strokes()[0]!.getAttribute("stroke-width")).toBe("2.75");

  // A click leaves a short mark; the eraser across the long stroke's middle cuts it in two.
  drag(canvas, [200, 200]);
  expect(strokes()).toHaveLength(2);
  fireEvent.click(screen.getByLabelText("橡皮擦，快捷键 E"));
  drag(canvas, [50, 60], [50, 140]);
  expect(strokes()).toHaveLength(3);

  fireEvent.click(screen.getByLabelText("选择 / 框选，快捷键 V"));
  drag(canvas, [0, 90], [35, 110]);
  expect(screen.getByTestId("doodle-selection-toolbar")).toBeVisible();
  act(() => {
    fireEvent.keyDown(window, { key: "Delete", code: "Delete" });
  });
  expect(strokes()).toHaveLength(2);

  // Leaving the tool hides its bars; the strokes stay.
  fireEvent.click(screen.getByTestId("left-toolbar-doodle"));
  expect(screen.queryByTestId("doodle-toolbar")).toBeNull();
  expect(strokes()).toHaveLength(2);
});

it("draws a text box of at least the least size and edits it", async () => {
  renderApp();
  await screen.findByTestId("canvas-area");
  fireEvent.click(screen.getByTestId("left-toolbar-text"));
  drag(screen.getByTestId("canvas"), [100, 100], [110, 110]);
  const box = document.querySelector<HTMLElement>("[data-text-box-id]")!;
  expect([box.style.width, box.style.minHeight]).toEqual(["140px", "56px"]);
  fireEvent.change(within(box).getByPlaceholderText("输入文本..."), { target: { value: "你好" } });
  fireEvent.blur(within(box).getByPlaceholderText("输入文本..."));
  expect(box).toHaveTextContent("你好");
  expect(screen.getByTestId("left-toolbar-text")).not.toHaveClass("bg-white");
});

it("moves the theme, grid and zoom through the top bar", async () => {
  renderApp();
  await screen.findByTestId("canvas-area");
  fireEvent.click(screen.getByText("亮色"));
  expect(document.documentElement).toHaveClass("theme-light");
  expect(localStorage.getItem("corvalendix_theme")).toBe('"light"');
  fireEvent.click(screen.getByText("网格"));
  expect(localStorage.getItem("corvalendix_show_canvas_grid")).toBe("false");
  fireEvent.doubleClick(screen.getByTestId("zoom-readout"));
  fireEvent.click(screen.getByTestId("zoom-in"));
  expect(screen.getByTestId("zoom-readout")).toHaveTextContent("120%");
  // "API 设置" opens the settings panel on the store's models.
  fireEvent.click(screen.getByText("API 设置"));
  // The panel is code-split: its chunk may take a while on a busy machine.
  expect(await screen.findByText("模型接口配置", {}, { timeout: 10_000 })).toBeInTheDocument();
  expect(screen.getByTestId("model-card-gpt-4o")).toBeInTheDocument();
  fireEvent.click(screen.getByText("关闭", { selector: "button" }));
  await waitFor(() => expect(screen.queryByText("模型接口配置")).toBeNull());
});

it("lets a node body start a connection drag from its own port, which the canvas finishes on release", async () => {
  const seen: Array<{ connectingTarget: unknown; connectingInputType: unknown }> = [];
  const unregister = registerNodeBody({
    type: "custom-agent",
    props: ["connectingTarget", "connectingInputType", "setConnectingTarget", "setConnectingInputType", "setMousePos"],
    Body: (p) => {
      const b = p as { node: { id: string }; connectingTarget: string | null; connectingInputType: string | null; setConnectingTarget(id: string): void; setConnectingInputType(t: string): void; setMousePos(pt: object): void };
      seen.push({ connectingTarget: b.connectingTarget, connectingInputType: b.connectingInputType });
      return (
        <div
          data-testid="agent-port"
          data-input-type="agent_user_input"
          onMouseDown={(e) => {
            e.stopPropagation();
            b.setConnectingTarget(b.node.id);
            b.setConnectingInputType("agent_user_input");
            b.setMousePos({ x: 0, y: 0 });
          }}
        />
      );
    },
  });
  try {
    renderApp();
    await screen.findByTestId("canvas-area");
    for (const name of ["Agent", "文字"]) {
      fireEvent.click(screen.getByTestId("add-node"));
      fireEvent.click(within(screen.getByTestId("add-node-menu")).getByText(name));
    }
    fireEvent.mouseDown(screen.getByTestId("agent-port"), { button: 0, clientX: 50, clientY: 50 });
    expect(seen.at(-1)).toEqual({ connectingTarget: expect.any(String), connectingInputType: "agent_user_input" });
    fireEvent.mouseMove(window, { clientX: 400, clientY: 200 });
    const text = document.querySelector<HTMLElement>('.node-wrapper[data-node-type="text-node"]')!;
    fireEvent.mouseUp(text, { button: 0, clientX: 400, clientY: 200 });
    expect(screen.getByTestId("node-count")).toHaveTextContent("2 个节点 · 1 条连线");
    expect(seen.at(-1)).toEqual({ connectingTarget: null, connectingInputType: null });
  } finally {
    unregister();
  }
});

it("a node picking a crop neither moves nor resizes until it stops", async () => {
  renderApp();
  await screen.findByTestId("canvas-area");
  fireEvent.click(screen.getByTestId("add-node"));
  fireEvent.click(within(screen.getByTestId("add-node-menu")).getByText("文字"));
  const frame = () => document.querySelector<HTMLElement>(".node-wrapper")!;
  const id = frame().dataset.nodeId!;
  const at = () => frame().style.transform;
  const before = at();
  act(() => void window.dispatchEvent(new CustomEvent("cropSelectModeChange", { detail: id })));
  expect(frame().querySelector("[data-resize-handle]")).toBeNull();
  drag(frame(), [200, 200], [260, 240], [320, 280]);
  expect(at()).toBe(before);
  act(() => void window.dispatchEvent(new CustomEvent("cropSelectModeChange", { detail: null })));
  expect(frame().querySelector("[data-resize-handle]")).not.toBeNull();
});

it("runs generation nodes through the frame's one engine, from a group run and from a preview, with callers that stay the same", async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  installFakeShell((cmd) => (cmd === "plugin:app|version" ? "1.2.3" : { running: true, port: 9527, url: "" }));
  const store = createEditorStore();
  const node = (id: string, type: string, x: number, prompt = "", settings: Record<string, unknown> = {}) =>
    ({ id, type, x, y: 40, width: 300, height: 240, content: "", prompt, settings, nodeName: id });
  const seen: Record<string, unknown>[] = [];
  const unregister = registerNodeBody({
    type: "preview",
    props: ["generate", "generateChartBatch", "runExpandImage", "onGenerateFromUpstream"],
    Body: (p) => {
      seen.push(p);
      return <span data-testid="preview-body" />;
    },
  });
  try {
    render(<App store={store} />);
    await screen.findByTestId("canvas-area");
    act(() => {
      store.getState().setNodes([node("gen", "gen-image", 40, "a cat", { model: "gpt-image", ratio: "16:9" }), node("pv", "preview", 400)]);
      store.getState().setConnections([{ id: "c1", from: "gen", to: "pv", inputType: "default" }]);
      store.getState().setGroups([{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: ["gen", "pv"], createdAt: 1, updatedAt: 1 }]);
    });
    await screen.findByTestId("preview-body");
    // No key is configured here: the engine's first check answers, so the run got that far.
    fireEvent.click(document.querySelector('[data-group-toolbar="g1"] button[title="整组执行"]')!);
    await waitFor(() => expect(alert).toHaveBeenCalledWith("请先配置API Key"));

    alert.mockClear();
    const regenerate = seen.at(-1)!.onGenerateFromUpstream as (upstream: unknown) => Promise<void>;
    await act(() => regenerate(store.getState().nodes[0]));
    expect(alert).toHaveBeenCalledWith("请先配置API Key");
    expect(store.getState().history).toEqual([]);

    // The engine's callers are the same record whatever the document does meanwhile.
    act(() => store.getState().updateNode("pv", { content: "x" }));
    for (const member of ["generate", "generateChartBatch", "runExpandImage"]) {
      expect(typeof seen[0]![member]).toBe("function");
      expect(new Set(seen.map((p) => p[member])).size).toBe(1);
    }
  } finally {
    unregister();
  }
});
