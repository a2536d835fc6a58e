import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useLatest } from "../common/useLatest";
import { useConnectionDragState, type ConnectionDragState } from "../frame/connectionDrag";
import { useFrameDocument } from "../frame/useFrameDocument";
import { useFreshStore } from "../editor/test-support";
import { CanvasPage, type CanvasDisplay, type CanvasPageProps } from "./CanvasPage";
import { CanvasWithAddMenu } from "./test-support-addMenu";
import type { ConnectionRecord, NodeRecord } from "./types";

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const node = (id: string, type: string, x: number, y: number, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x, y, width: 200, height: 150, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});
const IMAGE = "data:image/png;base64,AAAA";

interface HarnessProps {
  seed: NodeRecord[];
  connections?: ConnectionRecord[];
  selected?: string[];
  display?: Partial<CanvasDisplay>;
  onDoc?(doc: ReturnType<typeof useFrameDocument>, drag: ConnectionDragState): void;
  extra?: Partial<CanvasPageProps>;
}

function Harness({ seed, connections = [], selected = [], display, onDoc, extra }: HarnessProps) {
  const doc = useFrameDocument(useFreshStore());
  const drag = useConnectionDragState();
  onDoc?.(doc, drag);
  const { setNodes, setConnections, setSelectedNodeIds } = doc.canvas;
  useEffect(() => {
    setNodes(seed);
    setConnections(connections);
    setSelectedNodeIds(new Set(selected));
    // Seeded once, like a loaded project.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const shown: CanvasDisplay = { isDark: true, showGrid: false, showSnap: false, showMinimap: false, backgroundColor: "#000", hideConnections: false, ...display };
  return <CanvasWithAddMenu {...doc.canvas} connectionDrag={drag} display={shown} {...extra} />;
}

const frame = (id: string) => document.querySelector<HTMLElement>(`.node-wrapper[data-node-id="${id}"]`);
const shift = (down: boolean) => fireEvent[down ? "keyDown" : "keyUp"](window, { key: "Shift" });

describe("batch-connect dials under Shift", () => {
  it("two image inputs with content give the batch dial; Shift released hides it", () => {
    render(<Harness seed={[node("a", "input-image", 0, 0, { content: IMAGE }), node("b", "input-image", 0, 200, { content: IMAGE })]} selected={["a", "b"]} />);
    expect(screen.queryByTestId("batch-connect-dial")).toBeNull();
    shift(true);
    const dial = screen.getByTestId("batch-connect-dial");
    expect(dial).toHaveTextContent("拖拽连接 2 个图片");
    expect(screen.queryByTestId("reverse-batch-connect-dial")).toBeNull();
    fireEvent.mouseEnter(within(dial).getByRole("button"));
    expect(dial).toHaveTextContent("批量连接 (2)");
    shift(false);
    expect(screen.queryByTestId("batch-connect-dial")).toBeNull();
  });

  it("a text node and an image node give the reverse dial", () => {
    render(<Harness seed={[node("t", "text-node", 0, 0), node("a", "input-image", 300, 0, { content: IMAGE })]} selected={["t", "a"]} />);
    shift(true);
    expect(screen.queryByTestId("batch-connect-dial")).toBeNull();
    expect(screen.getByTestId("reverse-batch-connect-dial")).toHaveTextContent("拖拽源节点连接到 2 个目标");
  });

  it("no dial with fewer than two selected", () => {
    render(<Harness seed={[node("a", "input-image", 0, 0, { content: IMAGE })]} selected={["a"]} />);
    shift(true);
    expect(screen.queryByTestId("reverse-batch-connect-dial")).toBeNull();
  });
});

describe("batch drags", () => {
  const seed = [node("a", "input-image", 0, 0, { content: IMAGE }), node("b", "input-image", 0, 200, { content: IMAGE }), node("g", "gen-image", 600, 0)];
  let doc: ReturnType<typeof useFrameDocument> | null = null;
  const grab = (d: ReturnType<typeof useFrameDocument>) => {
    doc = d;
  };
  const pairs = () => doc!.canvas.connections.map((c) => `${c.from}>${c.to}`);

  it("drags the selected images into one node, one line per source while dragging", () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    render(<Harness seed={seed} selected={["a", "b"]} onDoc={grab} />);
    shift(true);
    fireEvent.mouseDown(within(screen.getByTestId("batch-connect-dial")).getByRole("button"), { button: 0, clientX: 300, clientY: 100 });
    fireEvent.mouseMove(window, { clientX: 500, clientY: 80 });
    expect(screen.getByTestId("batch-lines").querySelectorAll("path")).toHaveLength(2);
    fireEvent.mouseUp(frame("g")!, { button: 0 });
    expect(pairs()).toEqual(["a>g", "b>g"]);
    expect(screen.getByTestId("batch-lines").querySelectorAll("path")).toHaveLength(0);
  });

  it("a batch of sources dropped on the empty canvas opens the add menu, whose node takes them all", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    render(<Harness seed={seed} selected={["a", "b"]} onDoc={grab} />);
    shift(true);
    fireEvent.mouseDown(within(screen.getByTestId("batch-connect-dial")).getByRole("button"), { button: 0, clientX: 300, clientY: 100 });
    fireEvent.mouseUp(screen.getByTestId("canvas"), { button: 0, clientX: 400, clientY: 500 });
    expect(log).toHaveBeenCalledWith("[handleCanvasMouseUp] multi-connect to blank, showing menu");
    fireEvent.click(within(screen.getByTestId("add-node-menu")).getByText("绘画"));
    const made = doc!.canvas.nodes.at(-1)!;
    expect(pairs()).toEqual([`a>${made.id}`, `b>${made.id}`]);
  });

  it("the reverse dial connects the node it is dropped on into every other selected node", () => {
    render(<Harness seed={[...seed, node("t", "text-node", 900, 0)]} selected={["a", "g", "t"]} onDoc={grab} />);
    shift(true);
    fireEvent.mouseDown(within(screen.getByTestId("reverse-batch-connect-dial")).getByRole("button"), { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseUp(frame("a")!, { button: 0 });
    expect(pairs()).toEqual(["a>g", "a>t"]);
  });

  it("releasing Shift mid-drag lets the batch go", () => {
    render(<Harness seed={seed} selected={["a", "b"]} onDoc={grab} />);
    shift(true);
    fireEvent.mouseDown(within(screen.getByTestId("batch-connect-dial")).getByRole("button"), { button: 0, clientX: 300, clientY: 100 });
    shift(false);
    fireEvent.mouseUp(frame("g")!, { button: 0 });
    expect(pairs()).toEqual([]);
  });
});

describe("connection-drag state", () => {
  it("reports a drag from an output and clears it on release", () => {
    let drag: ConnectionDragState | null = null;
    render(<Harness seed={[node("t", "text-node", 0, 0), node("g", "gen-image", 400, 0)]} onDoc={(_, d) => (drag = d)} />);
    fireEvent.mouseDown(frame("t")!.querySelector(".connector")!, { button: 0, clientX: 200, clientY: 75 });
    expect(drag!.connectingSource).toBe("t");
    fireEvent.mouseMove(window, { clientX: 300, clientY: 90 });
    expect((drag as unknown as { mousePosRef: { current: unknown } }).mousePosRef.current).toEqual({ x: 300, y: 90 });
    fireEvent.mouseUp(frame("g")!.querySelector(".input-point")!, { button: 0 });
    expect([drag!.connectingSource, drag!.connectingTarget, drag!.connectingInputType]).toEqual([null, null, null]);
  });

  it("follows a drag a node body starts, and finishes it on a node like its own", () => {
    let doc: ReturnType<typeof useFrameDocument> | null = null;
    let drag: ConnectionDragState | null = null;
    render(<Harness seed={[node("c", "custom-agent", 0, 0), node("t", "text-node", 400, 0)]} onDoc={(d, s) => ((doc = d), (drag = s))} />);
    act(() => {
      drag!.setConnectingTarget("c");
      drag!.setConnectingInputType("agent_user_input");
    });
    fireEvent.mouseMove(window, { clientX: 500, clientY: 60 });
    expect(document.querySelector<SVGPathElement>("svg path[stroke-dasharray='8,4']")?.style.display).toBe("");
    fireEvent.mouseUp(frame("t")!, { button: 0 });
    expect(doc!.canvas.connections).toMatchObject([{ from: "t", to: "c", inputType: "agent_user_input" }]);
    expect(drag!.connectingTarget).toBeNull();
  });

  it("a body that clears the drag itself ends the canvas's line", () => {
    let drag: ConnectionDragState | null = null;
    render(<Harness seed={[node("t", "text-node", 0, 0)]} onDoc={(_, s) => (drag = s)} />);
    fireEvent.mouseDown(frame("t")!.querySelector(".connector")!, { button: 0, clientX: 200, clientY: 75 });
    act(() => drag!.setConnectingSource(null));
    expect(document.querySelector<SVGPathElement>("svg path[stroke-dasharray='8,4']")?.style.display).toBe("none");
  });
});

describe("what the canvas draws", () => {
  it("keeps a node being typed into while it is scrolled away, until 100 ms after focus leaves", () => {
    vi.useFakeTimers();
    let doc: ReturnType<typeof useFrameDocument> | null = null;
    render(<Harness seed={[node("n", "text-node", 0, 0)]} onDoc={(d) => (doc = d)} />);
    act(() => vi.advanceTimersByTime(0));
    // A body's text field, as the node's own bodies draw them.
    const input = document.createElement("textarea");
    frame("n")!.appendChild(input);
    act(() => input.focus());
    act(() => doc!.canvas.setView({ x: -50_000, y: 0, zoom: 1 }));
    act(() => vi.advanceTimersByTime(400));
    expect(frame("n")).not.toBeNull();
    act(() => input.blur());
    act(() => vi.advanceTimersByTime(50));
    expect(frame("n")).not.toBeNull();
    act(() => vi.advanceTimersByTime(100));
    expect(frame("n")).toBeNull();
  });

  it("shows upstream names on the frame while connections are hidden", () => {
    render(
      <Harness
        seed={[node("s", "text-node", 0, 0, { nodeName: "剧本" }), node("u", "text-node", 0, 300, { nodeName: "" }), node("g", "gen-image", 400, 0)]}
        connections={[{ id: "1", from: "s", to: "g" }, { id: "2", from: "u", to: "g" }]}
        display={{ hideConnections: true }}
      />,
    );
    expect(within(frame("g")!).getAllByTestId("upstream-name").map((e) => e.textContent)).toEqual(["剧本", "未命名节点"]);
    expect(document.querySelector("[data-connection-id]")).toBeNull();
  });

  it("marks a tiny zoom on the canvas element", () => {
    let doc: ReturnType<typeof useFrameDocument> | null = null;
    render(<Harness seed={[]} onDoc={(d) => (doc = d)} />);
    expect(screen.getByTestId("canvas")).not.toHaveClass("zoom-tiny");
    act(() => doc!.canvas.setView({ x: 0, y: 0, zoom: 0.12 }));
    expect(screen.getByTestId("canvas")).toHaveClass("zoom-tiny");
  });
});

it("leaving the canvas ends a box selection but not a node drag", () => {
  render(<Harness seed={[node("n", "text-node", 0, 0)]} />);
  const canvas = screen.getByTestId("canvas");
  fireEvent.mouseDown(canvas, { button: 0, ctrlKey: true, clientX: 500, clientY: 500 });
  fireEvent.mouseMove(window, { clientX: 600, clientY: 600 });
  expect(document.body).toHaveClass("canvas-interacting");
  fireEvent.mouseLeave(canvas);
  expect(document.body).not.toHaveClass("canvas-interacting");

  fireEvent.mouseDown(frame("n")!, { button: 0, clientX: 10, clientY: 10 });
  fireEvent.mouseMove(window, { clientX: 40, clientY: 10 });
  fireEvent.mouseLeave(canvas);
  expect(document.body).toHaveClass("canvas-interacting");
  fireEvent.mouseUp(window, { clientX: 40, clientY: 10 });
  expect(document.body).not.toHaveClass("canvas-interacting");
});

describe("what each node frame is told", () => {
  const seed = [node("near", "text-node", 400, 300), node("far", "text-node", 1700, 1300)];

  it("hides borders by the border mode and draws nodes far from the centre coarser", () => {
    render(<Harness seed={seed} display={{ borderMode: "hidden" }} />);
    expect(frame("near")?.dataset.hideBorder).toBe("true");
    expect(frame("near")?.dataset.renderQuality).toBe("high");
    expect(frame("far")?.dataset.renderQuality).toBe("low");
  });

  it("shows no name label on a group member", () => {
    let grouped = false;
    render(<Harness seed={seed} onDoc={(doc) => {
      if (grouped || doc.canvas.nodes.length === 0) return;
      grouped = true;
      doc.canvas.setGroups([{ id: "g", name: "分组 1", color: "#fff", nodeIds: ["near"], createdAt: 0, updatedAt: 0 }]);
    }} />);
    expect(frame("far")?.dataset.hideBorder).toBeUndefined();
    expect(within(frame("near")!).queryByTestId("node-name")).toBeNull();
    expect(within(frame("far")!).queryByTestId("node-name")).not.toBeNull();
  });
});

describe("media a deleted node leaves behind", () => {
  it("is kept while an undo snapshot still shows it", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => {});
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    let doc: ReturnType<typeof useFrameDocument> | undefined;
    const { registerBlobUrlHolder } = await import("../media/nodeCleanup");
    function WithHolders() {
      const d = useFrameDocument(useFreshStore());
      doc = d;
      const drag = useConnectionDragState();
      const canvas = useLatest(d.canvas);
      useEffect(() => canvas.current.setNodes([node("img", "input-image", 0, 0, { content: "blob:corvalendix://localhost/kept" })]), [canvas]);
      const shown: CanvasDisplay = { isDark: true, showGrid: false, showSnap: false, showMinimap: false, backgroundColor: "#000", hideConnections: false };
      return <CanvasPage {...d.canvas} connectionDrag={drag} display={shown} registerHeldMedia={registerBlobUrlHolder} />;
    }
    render(<WithHolders />);
    act(() => void vi.advanceTimersByTime(600)); // the snapshot holding the node
    act(() => doc!.canvas.deleteNode("img"));
    expect(doc!.canvas.nodes).toHaveLength(0);
    expect(revoke).not.toHaveBeenCalledWith("blob:corvalendix://localhost/kept");
  });
});

describe("the node frame's own controls", () => {
  const seed = [node("a", "text-node", 0, 0, { nodeName: "旧名" }), node("b", "gen-image", 400, 0)];
  let doc: ReturnType<typeof useFrameDocument> | null = null;
  const grab = (d: ReturnType<typeof useFrameDocument>) => {
    doc = d;
  };
  const nameOf = (id: string) => doc!.canvas.nodes.find((n) => n.id === id)?.nodeName;

  it("the × deletes the node; the name renames on Enter, keeps on Escape, and blanks remove it", () => {
    render(<Harness seed={seed} onDoc={grab} />);
    const rename = (id: string, text: string, key: string) => {
      fireEvent.click(within(frame(id)!).getByText(/./, { selector: "[data-node-name-label]" }));
      const input = within(frame(id)!).getByTestId("node-name-input");
      fireEvent.change(input, { target: { value: text } });
      fireEvent.keyDown(input, { key });
    };
    rename("a", "  新名 ", "Enter");
    expect(nameOf("a")).toBe("新名");
    rename("a", "不要", "Escape");
    expect(nameOf("a")).toBe("新名");
    expect(within(frame("a")!).queryByTestId("node-name-input")).toBeNull();
    rename("a", "   ", "Enter");
    expect(within(frame("a")!).getByTestId("node-name")).toHaveTextContent("未命名节点");

    fireEvent.click(within(frame("b")!).getByTitle("删除节点"));
    expect(doc!.canvas.nodes.map((n) => n.id)).toEqual(["a"]);
    expect(frame("b")).toBeNull();
  });

  it("a drag from an output marks the other input points active and, in the light theme, draws black with an end dot", () => {
    render(<Harness seed={seed} display={{ isDark: false }} />);
    const input = frame("b")!.querySelector(".input-point")!;
    expect(input).not.toHaveClass("active");
    fireEvent.mouseDown(frame("a")!.querySelector(".connector")!, { button: 0, clientX: 200, clientY: 75 });
    fireEvent.mouseMove(window, { clientX: 300, clientY: 80 });
    expect(input).toHaveClass("active");
    const line = document.querySelector<SVGPathElement>("svg path[stroke-dasharray='8,4']")!;
    expect(line.getAttribute("stroke")).toBe("#000000");
    expect(document.querySelector(`${line.getAttribute("marker-end")!.slice(4, -1)} circle`)?.getAttribute("r")).toBe("4");
    expect(screen.getByTestId("batch-lines").getAttribute("stroke")).toBe("#000000");
    fireEvent.mouseUp(window, { button: 0 });
    expect(input).not.toHaveClass("active");
  });

  it("selected connections are blue in the light theme and white in the dark one", () => {
    const c: ConnectionRecord = { id: "c1", from: "a", to: "b" };
    const { unmount } = render(<Harness seed={seed} connections={[c]} selected={["a"]} display={{ isDark: false }} />);
    const main = () => document.querySelector('[data-connection-id="c1"] .edge-main')!;
    expect(main().getAttribute("stroke")).toBe("#3b82f6");
    expect(document.querySelector('[data-connection-id="c1"] .edge-bg')!.getAttribute("stroke")).toBe("#e4e4e7");
    unmount();
    render(<Harness seed={seed} connections={[c]} selected={["a"]} />);
    expect(main().getAttribute("stroke")).toBe("#ffffff");
  });

  it("presses on reorder thumbs and table controls are left to them; body controls keep theirs from the canvas", () => {
    const outside = vi.fn();
    window.addEventListener("mousedown", outside);
    render(<Harness seed={seed} onDoc={grab} />);
    const body = frame("a")!.querySelector<HTMLElement>(".overflow-hidden")!;
    const add = (html: string) => {
      const holder = document.createElement("div");
      holder.innerHTML = html;
      body.appendChild(holder);
      return holder.firstElementChild as HTMLElement;
    };
    fireEvent.mouseDown(add("<div data-image-reorder-thumb='0'></div>"), { button: 0 });
    expect(doc!.canvas.selectedNodeIds.has("a")).toBe(false);
    expect(outside).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(add("<div class='node-dropdown-menu'><span>x</span></div>").firstElementChild!, { button: 0 });
    expect(doc!.canvas.selectedNodeIds.has("a")).toBe(false);
    expect(outside).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(body, { button: 0 });
    expect(doc!.canvas.selectedNodeIds.has("a")).toBe(true);
    window.removeEventListener("mousedown", outside);
  });

  it("a press on the background closes the frame's menus, a press on a node does not; the crop bar stands above its node", () => {
    const onBackgroundClick = vi.fn();
    render(<Harness seed={seed} extra={{ onBackgroundClick, croppingNodeId: "b" }} />);
    fireEvent.mouseDown(frame("a")!, { button: 0 });
    fireEvent.mouseUp(window, { button: 0 });
    expect(onBackgroundClick).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId("canvas"), { button: 0 });
    fireEvent.mouseUp(window, { button: 0 });
    expect(onBackgroundClick).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("crop-progress-bar")).toHaveStyle({ left: "400px", top: "-36px", width: "200px" });
  });
});
