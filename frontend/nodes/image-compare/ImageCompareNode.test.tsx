import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { registerCanvasRenderer } from "../../media/canvasRender";
import { ImageCompareNode } from "./ImageCompareNode";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 400, height: 300, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});
const A = "data:image/png;base64,QUFB";
const B = "data:image/png;base64,QkJC";
// Past the size an image element is handed as it is: shown through an object URL.
const BIG = `data:image/png;base64,${"Q".repeat(2_200_000)}`;

const shown = () => Object.fromEntries(screen.queryAllByRole("img").map((i) => [i.getAttribute("data-side"), i.getAttribute("src")]));

let made: string[];
let revoked: string[];
beforeEach(() => {
  vi.useFakeTimers();
  made = [];
  revoked = [];
  let n = 0;
  URL.createObjectURL = () => {
    const url = `blob:test/${++n}`;
    made.push(url);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});
afterEach(() => {
  registerCanvasRenderer(null);
  vi.useRealTimers();
});

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(250)));

describe("ImageCompareNode", () => {
  it("asks for inputs when it has none, and shows one input on both sides", async () => {
    const self = node("cmp", "image-compare");
    const { rerender } = render(<ImageCompareNode node={self} updateNode={vi.fn()} getConnectedInputImages={() => []} />);
    expect(screen.getByText("连接图片以对比")).toBeInTheDocument();
    rerender(<ImageCompareNode node={self} updateNode={vi.fn()} getConnectedInputImages={() => [A]} dataVersion={1} />);
    await settle();
    expect(shown()).toEqual({ left: A, right: A });
  });

  it("resolves a side only once its input settles, the newest input winning", async () => {
    const self = node("cmp", "image-compare");
    let inputs = [A, B];
    const props = { node: self, updateNode: vi.fn(), getConnectedInputImages: () => inputs };
    const { rerender } = render(<ImageCompareNode {...props} dataVersion={1} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(150)));
    expect(shown()).toEqual({});
    inputs = [B, A];
    rerender(<ImageCompareNode {...props} dataVersion={2} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(150)));
    expect(shown()).toEqual({});
    await settle();
    expect(shown()).toEqual({ left: B, right: A });
  });

  it("draws a board at its own size, drops a render that a newer one overtook, and revokes what it made", async () => {
    const renders: { args: unknown[]; done: (url: string) => void }[] = [];
    registerCanvasRenderer((...args) => new Promise((done) => renders.push({ args, done })));
    const self = node("cmp", "image-compare");
    const board = (strokes: number) => node("board", "canvas-node", { width: 600, height: 500, settings: { canvasData: { strokes: Array(strokes).fill({}) } } });
    const props = { node: self, updateNode: vi.fn(), getConnectedInputImages: () => ["canvas-node:board"] };
    const { rerender, unmount } = render(<ImageCompareNode {...props} nodes={[self, board(1)]} dataVersion={1} />);
    await settle();
    expect(screen.getByText("正在生成画板预览…")).toBeInTheDocument();
    expect(renders[0]?.args).toEqual([{ strokes: [{}] }, 600, 500, false, true]);
    rerender(<ImageCompareNode {...props} nodes={[self, board(2)]} dataVersion={2} />);
    await settle();
    // The second render answers first; the first one's late picture is thrown away.
    await act(async () => renders[1]?.done(BIG));
    await act(async () => renders[0]?.done(BIG));
    expect(made).toHaveLength(2);
    expect(revoked).toEqual([made[1]]);
    expect(shown()).toEqual({ left: made[0], right: made[0] });
    expect(screen.queryByText("正在生成画板预览…")).toBeNull();
    unmount();
    expect(revoked).toEqual([made[1], made[0]]);
  });

  it("moves the divider under the pointer and stores the position in tenths", async () => {
    const updateNode = vi.fn();
    const self = node("cmp", "image-compare", { settings: { comparePos: 50, other: 1 } });
    render(<ImageCompareNode node={self} updateNode={updateNode} getConnectedInputImages={() => [A, B]} />);
    await settle();
    const view = screen.getByTestId("image-compare");
    vi.spyOn(view, "getBoundingClientRect").mockReturnValue({ left: 100, width: 400, top: 0, height: 300, right: 500, bottom: 300, x: 100, y: 0, toJSON: () => ({}) });
    // A press on a resize handle leaves the divider alone.
    const handle = document.createElement("div");
    handle.className = "resize-handle";
    view.appendChild(handle);
    fireEvent.mouseDown(handle, { clientX: 300 });
    fireEvent.mouseMove(window, { clientX: 120 });
    expect(updateNode).not.toHaveBeenCalled();

    fireEvent.mouseDown(view, { clientX: 300 });
    fireEvent.mouseMove(window, { clientX: 300.1 });
    expect(updateNode).not.toHaveBeenCalled();
    fireEvent.mouseMove(window, { clientX: 50 });
    fireEvent.mouseMove(window, { clientX: 233.33 });
    fireEvent.mouseMove(window, { clientX: 900 });
    fireEvent.mouseUp(window);
    fireEvent.mouseMove(window, { clientX: 300 });
    expect(updateNode.mock.calls.map(([, patch]) => (patch as { settings: { comparePos: number } }).settings.comparePos)).toEqual([0, 33.3, 100]);
    expect(updateNode).toHaveBeenLastCalledWith("cmp", { settings: { comparePos: 100, other: 1 } });
    expect(view.getAttribute("data-compare-pos")).toBe("100");
  });

  it("in compact mode a click without Ctrl opens the node's picture", async () => {
    const onCompactModeImageClick = vi.fn();
    render(<ImageCompareNode node={node("cmp", "image-compare")} updateNode={vi.fn()} getConnectedInputImages={() => [A]} isCompactMode onCompactModeImageClick={onCompactModeImageClick} />);
    fireEvent.click(screen.getByTestId("image-compare"), { ctrlKey: true });
    expect(onCompactModeImageClick).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("image-compare"));
    expect(onCompactModeImageClick).toHaveBeenCalledWith("cmp");
  });
});
