import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import AlignmentTool from "../AlignmentTool";
import HelpOverlay from "../HelpOverlay";
import PerformanceMonitor, { fpsValue, qualityDistribution } from "../PerformanceMonitor";

const FIELDS = [
  ["an input", () => Object.assign(document.createElement("input"), { type: "text" })],
  ["a text area", () => document.createElement("textarea")],
  ["an editable element", () => {
    const div = document.createElement("div");
    div.setAttribute("contenteditable", "true");
    return div;
  }],
] as const;

function inPage<T extends HTMLElement>(el: T): T {
  document.body.appendChild(el);
  return el;
}

describe("single-key toggles", () => {
  it.each(["`", "~"])("%s toggles the alignment tool on the page but not while typing", (key) => {
    render(<AlignmentTool isDark onAlign={() => {}} />);
    for (const [, make] of FIELDS) {
      const field = inPage(make());
      const down = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      field.dispatchEvent(down);
      expect(down.defaultPrevented).toBe(false);
      expect(screen.queryByText("节点对齐")).toBeNull();
      field.remove();
    }
    fireEvent.keyDown(document.body, { key });
    expect(screen.getByText("节点对齐")).toBeTruthy();
    fireEvent.keyDown(document.body, { key });
    expect(screen.queryByText("节点对齐")).toBeNull();
  });

  it("a controlled tool asks its owner and hands each mode to onAlign", () => {
    const onVisibleChange = vi.fn();
    const onAlign = vi.fn();
    const { rerender } = render(<AlignmentTool isDark onAlign={onAlign} visible={false} onVisibleChange={onVisibleChange} />);
    fireEvent.keyDown(document.body, { key: "`" });
    expect(onVisibleChange).toHaveBeenCalledWith(true);
    rerender(<AlignmentTool isDark onAlign={onAlign} visible onVisibleChange={onVisibleChange} />);
    fireEvent.click(screen.getByText("垂直分布+右对齐"));
    expect(onAlign).toHaveBeenCalledWith("distribute-vertical-right");
    expect(screen.getAllByRole("button")).toHaveLength(15);
  });

  it("P shows and hides the performance monitor, not while typing", () => {
    render(<PerformanceMonitor isDark totalNodes={0} lightboxOpen={false} />);
    const field = inPage(document.createElement("textarea"));
    fireEvent.keyDown(field, { key: "p" });
    expect(screen.queryByText("性能监控")).toBeNull();
    fireEvent.keyDown(document.body, { key: "P" });
    expect(screen.getByText("性能监控")).toBeTruthy();
    expect(screen.getByText("0 / 0 (0.0%)")).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "p" });
    expect(screen.queryByText("性能监控")).toBeNull();
    field.remove();
  });
});

it("the performance figures: clamped rates and the quality counts", () => {
  expect([fpsValue(0), fpsValue(Infinity), fpsValue(NaN), fpsValue(0.5), fpsValue(500), fpsValue(59.5)]).toEqual([60, 60, 60, 1, 240, 59.5]);
  expect(qualityDistribution(new Map([["a", "low"], ["b", "high"], ["c", "high"]]))).toEqual({ low: 1, medium: 0, high: 2 });
  render(<PerformanceMonitor isDark totalNodes={8} visibleNodesCount={3} nodeQualityMap={{ a: "medium" }} lightboxOpen />);
  fireEvent.keyDown(document.body, { key: "p" });
  expect(screen.getByText("3 / 8 (37.5%)")).toBeTruthy();
});

it("the help button slides the bar of eighteen entries", () => {
  render(<HelpOverlay isDark />);
  expect(screen.getByTestId("help-bar").getAttribute("aria-hidden")).toBe("true");
  fireEvent.click(screen.getByTitle("显示帮助"));
  expect(screen.getByTestId("help-bar").getAttribute("aria-hidden")).toBe("false");
  expect(screen.getByTitle("收起帮助")).toBeTruthy();
  expect(screen.getByText("Alt+拖拽节点（无连线，可立即拖走）")).toBeTruthy();
  expect(screen.getByTestId("help-bar").querySelectorAll("kbd")).toHaveLength(16);
});
