import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeImage } from "../media/test-support";
import SplitModal from "./SplitModal";

const picture = fakeImage(1000, 1000);

// The area is 1000 × 500 at the page's origin: the square picture shows at 500 × 500 from x = 250.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(500);
});
afterEach(() => vi.restoreAllMocks());

const at = (x: number, y: number) => ({ clientX: 250 + x / 2, clientY: y / 2, button: 0 });

async function open(onConfirm = vi.fn(), onClose = vi.fn()) {
  const view = render(<SplitModal isOpen imageUrl={picture} onClose={onClose} onConfirm={onConfirm} />);
  const img = screen.getByRole("presentation", { hidden: true });
  Object.defineProperty(img, "naturalWidth", { value: 1000 });
  Object.defineProperty(img, "naturalHeight", { value: 1000 });
  fireEvent.load(img);
  await screen.findByTestId("split-layer");
  return { view, onConfirm, onClose, area: screen.getByTestId("split-area") };
}

function drag(area: HTMLElement, from: [number, number], to: [number, number]) {
  fireEvent.mouseDown(area, at(...from));
  fireEvent.mouseMove(area, at(...to));
  fireEvent.mouseUp(area, at(...to));
}

describe("the free split dialog", () => {
  it("draws with a ratio, drops a 3 × 3 click, resizes by a handle and confirms in picture pixels", async () => {
    const { area, onConfirm, onClose } = await open();
    expect(screen.getByText("在图片上拖拽绘制区域")).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("固定比例 16:9"));
    drag(area, [800, 800], [803, 803]);
    drag(area, [100, 100], [500, 200]);
    expect(screen.getByText("已选区域 (1)")).toBeInTheDocument();
    expect(screen.getByText("#1 178×100")).toBeInTheDocument();
    expect(screen.getByText("点击选中 · 拖拽调整")).toBeInTheDocument();
    // The east edge of the selected region, pulled out to x = 456: 356 wide and 200.25 → 200 high.
    drag(area, [278, 150], [456, 150]);
    expect(screen.getByText("#1 356×200")).toBeInTheDocument();
    fireEvent.click(screen.getByText("确认拆切 (1 张)"));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onConfirm).toHaveBeenCalledWith([{ x: 100, y: 100, width: 356, height: 200 }]);
  });

  it("remembers the ratio for the next opening, selects the later of two overlapping regions and deletes from the list", async () => {
    const first = await open();
    fireEvent.click(screen.getByTitle("固定比例 1:1"));
    first.view.unmount();
    const { area } = await open();
    expect(screen.getByTitle("固定比例 1:1")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByTitle("自由拖拽比例"));
    drag(area, [0, 0], [200, 200]);
    drag(area, [400, 300], [100, 100]);
    fireEvent.mouseDown(area, at(20, 20));
    fireEvent.mouseUp(area, at(20, 20));
    fireEvent.mouseDown(area, at(150, 150));
    fireEvent.mouseUp(area, at(150, 150));
    const regions = screen.getAllByTestId("split-region");
    expect(regions[1]).toHaveClass("border-green-500");
    expect(regions[0]).toHaveClass("border-white");
    // Deleting the first region moves the selection down with the second.
    fireEvent.click(screen.getAllByTitle("删除")[2]!);
    expect(screen.getByText("已选区域 (1)")).toBeInTheDocument();
    expect(screen.getByText("#1 300×200")).toBeInTheDocument();
    expect(screen.getByTestId("split-region")).toHaveClass("border-green-500");
    expect(screen.getByText("确认拆切 (1 张)")).toBeEnabled();
  });

  it("zooms about the pointer after the wheel settles and closes with Escape or the backdrop", async () => {
    const { area, onClose } = await open();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const layer = screen.getByTestId("split-layer");
      fireEvent.wheel(area, { deltaY: -500, clientX: 250, clientY: 0 });
      expect(layer.style.transform).toBe("translate(0px, 0px) scale(2)");
      act(() => void vi.advanceTimersByTime(120));
      // At zoom 2 the client point (375, 125) is the picture's (250, 250).
      drag(area, [500, 500], [700, 700]);
      expect(screen.getByText("#1 100×100")).toBeInTheDocument();
      fireEvent.keyDown(window, { key: "Escape" });
      fireEvent.mouseDown(screen.getByTestId("split-modal"));
      expect(onClose).toHaveBeenCalledTimes(2);
      expect(screen.getByText("确认拆切 (1 张)")).toBeEnabled();
    } finally {
      vi.useRealTimers();
    }
  });
});
