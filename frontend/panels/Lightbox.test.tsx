import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryItem, LightboxItem } from "../editor/types";
import Lightbox from "./Lightbox";
import { navigateLightbox } from "./lightbox/viewerState";

const pic = (n: number) => `data:image/png;base64,${btoa(`picture ${n}`)}`;
const GRID = [1, 2, 3, 4].map(pic);

let history: HistoryItem[] = [];
let sent: string[][] = [];

function Harness({ start }: { start: LightboxItem }) {
  const [item, setItem] = useState<LightboxItem | null>(start);
  const [open, setOpen] = useState(true);
  if (!open || !item) return <p>closed</p>;
  return (
    <Lightbox
      item={item}
      onClose={() => setOpen(false)}
      onNavigate={(i) => navigateLightbox(item, i, setItem, (u) => (history = typeof u === "function" ? u(history) : u))}
      onSendToCanvas={(urls) => sent.push(urls)}
    />
  );
}

const shownSrc = () => screen.getByTestId("lightbox-image").getAttribute("src");
const cells = () => screen.getAllByTestId("lightbox-cell");
const selectedCells = () => cells().flatMap((c, i) => (c.dataset.selected ? [i + 1] : []));

beforeEach(() => {
  history = [{ id: "h1", url: GRID[0], mjImages: GRID }];
  sent = [];
});

describe("a four-image result", () => {
  it("opens on the picked image and steps round with the history entry following", async () => {
    render(<Harness start={{ type: "image", url: GRID[2], id: "h1", mjImages: GRID, selectedMjImageIndex: 2 }} />);
    expect(await screen.findByTestId("lightbox-image")).toBeTruthy();
    expect(shownSrc()).toBe(GRID[2]);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(shownSrc()).toBe(GRID[3]);
    expect(history[0]).toMatchObject({ url: GRID[3], selectedMjImageIndex: 3 });
    fireEvent.keyDown(window, { key: "Right" });
    expect(shownSrc()).toBe(GRID[0]);
    expect(history[0]).toMatchObject({ url: GRID[0], selectedMjImageIndex: 0 });
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(shownSrc()).toBe(GRID[3]);
  });

  it("selects in the grid by Ctrl and Shift, a right-click sends the selection", async () => {
    render(<Harness start={{ type: "image", url: GRID[0], id: "h1", mjImages: GRID }} />);
    await screen.findByTestId("lightbox-image");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByTestId("lightbox-grid").style.gridTemplateColumns).toBe("repeat(2, minmax(0, 1fr))");
    fireEvent.click(cells()[0]!);
    expect(selectedCells()).toEqual([]);
    expect(screen.getByText(/^提示：双击查看大图/)).toBeTruthy();
    fireEvent.click(cells()[0]!, { ctrlKey: true });
    fireEvent.click(cells()[2]!, { ctrlKey: true });
    fireEvent.click(cells()[3]!, { shiftKey: true });
    expect(selectedCells()).toEqual([1, 3, 4]);
    expect(screen.getByText("已选中 3 张图片")).toBeTruthy();
    fireEvent.contextMenu(cells()[1]!);
    expect(selectedCells()).toEqual([2]);
    fireEvent.click(screen.getByText("发送到画布 (1张)"));
    expect(sent).toEqual([[GRID[1]]]);
    expect(screen.getByText("closed")).toBeTruthy();
  });

  it("a double-click in the grid opens that image; Escape then goes back to the grid and closes from there", async () => {
    render(<Harness start={{ type: "image", url: GRID[0], id: "h1", mjImages: GRID }} />);
    await screen.findByTestId("lightbox-image");
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.doubleClick(cells()[1]!);
    expect(shownSrc()).toBe(GRID[1]);
    expect(history[0]?.selectedMjImageIndex).toBe(1);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByTestId("lightbox-grid")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByText("closed")).toBeTruthy();
  });

  it("arrow keys typed in a field do not step", async () => {
    render(
      <>
        <input data-testid="field" />
        <Harness start={{ type: "image", url: GRID[0], mjImages: GRID }} />
      </>,
    );
    await screen.findByTestId("lightbox-image");
    fireEvent.keyDown(screen.getByTestId("field"), { key: "ArrowRight" });
    expect(shownSrc()).toBe(GRID[0]);
  });
});

describe("zoom", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  const scale = () => Number(/scale\(([\d.]+)\)/.exec(screen.getByTestId("lightbox-image").style.transform)?.[1]);
  const wheel = (times: number, deltaY: number) => {
    for (let i = 0; i < times; i++) {
      fireEvent.wheel(screen.getByTestId("lightbox-stage"), { deltaY });
      act(() => vi.advanceTimersByTime(16));
    }
    act(() => vi.advanceTimersByTime(200));
  };

  it("stops at 5x and 0.2x, and another image starts at 1x", async () => {
    render(<Harness start={{ type: "image", url: GRID[0], mjImages: GRID }} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    screen.getByTestId("lightbox-image");
    wheel(3, -100);
    expect(scale()).toBeCloseTo(1.24);
    wheel(80, -100);
    expect(scale()).toBe(5);
    wheel(120, 100);
    expect(scale()).toBeCloseTo(0.2);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(scale()).toBe(1);
  });
});

it("an image that cannot be shown says so and closes by its button", async () => {
  render(<Harness start={{ type: "image", url: "", originalUrl: "" }} />);
  expect(await screen.findByText("图片加载失败")).toBeTruthy();
  expect(screen.getByText("可能是网络问题或图片已过期")).toBeTruthy();
  fireEvent.click(screen.getByText("关闭"));
  expect(screen.getByText("closed")).toBeTruthy();
});
