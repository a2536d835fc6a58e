import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { DoodleCanvasNodeInline } from "./DoodleCanvasNodeInline";
import { brushSize, doodleCanvasSize, doodleSettings, doodleStrokeId, pickerColour, strokeWidth } from "./doodleModel";

afterEach(() => vi.restoreAllMocks());

describe("the doodle's sizes, widths and colours", () => {
  it.each([
    [500, 300, 500, 260],
    [60, 100, 80, 80],
    [120, 119, 120, 80],
  ])("a %s × %s node draws on %s × %s pixels", (w, h, cw, ch) => expect(doodleCanvasSize(w, h)).toEqual({ width: cw, height: ch }));

  it.each([
    [40, "pen", 32, 32], [1, "pen", 2, 2], [undefined, "pen", 4, 4], ["9", "pen", 4, 4],
    [4, "eraser", 4, 16], [10, "eraser", 10, 20], [40, "eraser", 32, 64],
  ] as const)("a stored size %s in %s mode is used as %s and draws %s wide", (raw, tool, size, width) => {
    expect(brushSize(raw)).toBe(size);
    expect(strokeWidth(tool, brushSize(raw))).toBe(width);
  });

  it.each([
    ["#aabbcc", "#aabbcc"], ["#ABC", "#AABBCC"], ["#abc", "#aabbcc"], ["red", "#000000"], ["#abcd", "#000000"], [undefined, "#000000"], ["rgb(1,2,3)", "#000000"],
  ])("the picker shows %s as %s", (value, shown) => expect(pickerColour(value)).toBe(shown));

  it("the background follows the theme until it is set", () => {
    const node = (settings: Record<string, unknown>) => ({ settings });
    expect(doodleSettings(node({}), true)).toMatchObject({ background: "#171717", size: 4, color: "#000000", tool: "pen", strokes: [] });
    expect(doodleSettings(node({}), false).background).toBe("#fafafa");
    expect(doodleSettings(node({ doodleBackgroundColor: "#123456", doodleToolMode: "eraser" }), false)).toMatchObject({ background: "#123456", tool: "eraser" });
  });

  it("stroke ids are the time and six base-36 characters", () => {
    expect(doodleStrokeId(1700000000000, () => 0.5)).toMatch(/^doodle-1700000000000-[0-9a-z]{6}$/);
    expect(doodleStrokeId(1, () => 0)).toBe("doodle-1-000000");
  });
});

describe("drawing on the board", () => {
  const board = (settings: Record<string, unknown> = {}): NodeRecord => ({ id: "d1", type: "doodle-canvas", x: 10, y: 20, width: 500, height: 300, content: "", prompt: "", settings, nodeName: "涂鸦画板" });

  function mount(node = board()) {
    const updateNode = vi.fn();
    const onDrawingChange = vi.fn();
    const outer = vi.fn();
    render(
      <div onMouseDown={outer}>
        <DoodleCanvasNodeInline node={node} isDark updateNode={updateNode} setNodes={vi.fn()} nodes={[node]} generateId={() => "n2"} onDrawingChange={onDrawingChange} />
      </div>,
    );
    const surface = screen.getByTestId("doodle-surface");
    // Shown at half size, as at a canvas zoom of 0.5.
    surface.getBoundingClientRect = () => ({ left: 100, top: 50, width: 250, height: 130, right: 350, bottom: 180, x: 100, y: 50, toJSON: () => ({}) });
    return { updateNode, onDrawingChange, surface, outer };
  }

  it("a drag is mapped by the shown size and saved when the mouse is released anywhere", () => {
    const { updateNode, onDrawingChange, surface, outer } = mount(board({ doodleToolMode: "eraser", doodleBrushSize: 10, doodleBackgroundColor: "#ff0000" }));
    fireEvent.mouseDown(surface, { clientX: 100, clientY: 50 });
    fireEvent.mouseMove(surface, { clientX: 200, clientY: 115 });
    expect(onDrawingChange.mock.calls).toEqual([[true]]);
    fireEvent.mouseUp(window);
    expect(onDrawingChange.mock.calls).toEqual([[true], [false]]);
    expect(outer).not.toHaveBeenCalled();
    const [id, patch] = updateNode.mock.calls[0]!;
    expect(id).toBe("d1");
    expect(patch.settings.doodleStrokes).toEqual([
      { id: expect.stringMatching(/^doodle-\d+-[0-9a-z]{6}$/), points: [{ x: 0, y: 0 }, { x: 200, y: 130 }], color: "#ff0000", width: 20, opacity: 1, x: 0, y: 0, rotation: 0, scale: 1 },
    ]);
    expect(patch.settings.doodleBackgroundColor).toBe("#ff0000");
  });

  it("a single click adds nothing; leaving the canvas ends the stroke there", () => {
    const { updateNode, onDrawingChange, surface } = mount();
    fireEvent.mouseDown(surface, { clientX: 150, clientY: 60 });
    fireEvent.mouseUp(surface);
    expect(updateNode).not.toHaveBeenCalled();
    expect(onDrawingChange.mock.calls).toEqual([[true], [false]]);
    fireEvent.mouseDown(surface, { clientX: 150, clientY: 60 });
    fireEvent.mouseMove(surface, { clientX: 160, clientY: 70 });
    fireEvent.mouseLeave(surface);
    fireEvent.mouseMove(surface, { clientX: 170, clientY: 80 });
    fireEvent.mouseUp(window);
    expect(updateNode).toHaveBeenCalledTimes(1);
    expect(updateNode.mock.calls[0]![1].settings.doodleStrokes[0]).toMatchObject({ color: "#000000", width: 4, points: [{ x: 100, y: 20 }, { x: 120, y: 40 }] });
  });

  it("the toolbar shows the width in use and offers export only with a stroke", () => {
    mount(board({ doodleToolMode: "eraser", doodleBrushSize: 4 }));
    expect(screen.getByTestId("doodle-width")).toHaveTextContent("16px");
    expect(screen.getByTitle("橡皮擦 16px")).toBeInTheDocument();
    expect(screen.getByTitle("橡皮擦大小")).toBeInTheDocument();
    expect(screen.queryByTitle("画笔颜色（自由选色）")).toBeNull();
    expect(screen.getByTitle("请先绘制")).toBeDisabled();
  });
});
