import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readBoard, type CanvasData } from "./boardModel";
import { LayersPanel } from "./LayersPanel";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const layer = (id: string, name: string, zIndex: number) => ({ id, name, visible: true, locked: false, zIndex });

function mount(data: CanvasData) {
  const onWrite = vi.fn<(d: CanvasData) => void>();
  const onSelect = vi.fn<(id: string) => void>();
  render(<LayersPanel data={data} isDark selected={null} onSelect={onSelect} onWrite={onWrite} />);
  return { onWrite, onSelect };
}

describe("layers panel", () => {
  it("lists front to back, and an empty list invites a first layer", () => {
    mount(readBoard({ layers: [layer("a", "底", 0), layer("b", "顶", 3)] }, 600, 500));
    expect(screen.getAllByText(/^(底|顶)$/).map((e) => e.textContent)).toEqual(["顶", "底"]);
    cleanup();
    const { onWrite, onSelect } = mount(readBoard({ layers: [] }, 600, 500));
    expect(screen.getByText('暂无图层，点击"新建图层"开始')).toBeTruthy();
    fireEvent.click(screen.getByText("新建图层"));
    const added = onWrite.mock.calls[0]![0].layers![0]!;
    expect(added).toMatchObject({ name: "图层 1", zIndex: 0, visible: true });
    expect(onSelect).toHaveBeenCalledWith(added.id);
  });

  it.each([
    [true, ["b"], []],
    [false, ["a", "b"], ["1"]],
  ])("deleting after the answer %s", async (answer, left, strokes) => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(answer);
    const data = readBoard({ layers: [layer("a", "草图", 0), layer("b", "图层 2", 1)], strokes: [{ id: "1", points: [], x: 0, y: 0, color: "#000", width: 2, opacity: 1, rotation: 0, scale: 1, layerId: "a" }] }, 600, 500);
    const { onWrite } = mount(data);
    fireEvent.click(screen.getAllByText("删除")[1]!);
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('确定要删除图层"草图"吗？该图层上的所有元素也会被删除。'));
    await new Promise((r) => setTimeout(r, 0));
    const written = onWrite.mock.calls[0]?.[0] ?? data;
    expect(written.layers!.map((l) => l.id)).toEqual(left);
    expect(written.strokes.map((s) => s.id)).toEqual(strokes);
  });

  it("renames on Enter with a trimmed name, keeps the old one for a blank name or Escape", () => {
    const { onWrite } = mount(readBoard({ layers: [layer("a", "草图", 0)] }, 600, 500));
    const edit = (value: string, key: string) => {
      fireEvent.click(screen.getByText("重命名"));
      const input = screen.getByDisplayValue("草图");
      fireEvent.change(input, { target: { value } });
      fireEvent.keyDown(input, { key });
    };
    edit("  人物  ", "Enter");
    expect(onWrite.mock.calls[0]![0].layers![0]!.name).toBe("人物");
    edit("   ", "Enter");
    edit("别名", "Escape");
    expect(onWrite).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("隐藏"));
    expect(onWrite.mock.calls[1]![0].layers![0]!.visible).toBe(false);
  });
});
