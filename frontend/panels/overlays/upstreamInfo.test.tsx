import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COPIED_MS, UpstreamInfoPanel } from "./UpstreamInfoPanel";

describe("UpstreamInfoPanel", () => {
  const writeText = vi.fn<(text: string) => Promise<void>>();
  beforeEach(() => {
    writeText.mockReset().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  });
  afterEach(() => vi.useRealTimers());

  it("shows nothing unless visible, and the empty text with neither prompt nor images", () => {
    const { rerender } = render(<UpstreamInfoPanel visible={false} prompt="p" onClose={() => {}} />);
    expect(screen.queryByText("上游信息")).toBeNull();
    rerender(<UpstreamInfoPanel visible onClose={() => {}} />);
    expect(screen.getByText("上游信息")).toBeTruthy();
    expect(screen.getByText("暂无提示词与输入图信息")).toBeTruthy();
    expect(screen.queryByText("复制")).toBeNull();
  });

  it("numbers the thumbnails from 1 with the first highlighted, and copies the prompt for 1500 ms", async () => {
    vi.useFakeTimers();
    render(<UpstreamInfoPanel visible prompt="晨雾中的山谷" inputImageUrls={["a.png", "b.png", "c.png"]} onClose={() => {}} />);
    const numbers = screen.getAllByTestId("upstream-image-number");
    expect(numbers.map((n) => n.textContent)).toEqual(["1", "2", "3"]);
    expect(numbers.map((n) => n.className.includes("bg-blue-500"))).toEqual([true, false, false]);
    expect(screen.queryByText("暂无提示词与输入图信息")).toBeNull();

    await act(async () => fireEvent.click(screen.getByText("复制")));
    expect(writeText).toHaveBeenCalledWith("晨雾中的山谷");
    expect(screen.getByText("已复制")).toBeTruthy();
    act(() => vi.advanceTimersByTime(COPIED_MS - 1));
    expect(screen.getByText("已复制")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText("复制")).toBeTruthy();
  });

  it("keeps reading 复制 and warns when the clipboard refuses", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    render(<UpstreamInfoPanel visible prompt="p" onClose={() => {}} />);
    await act(async () => fireEvent.click(screen.getByText("复制")));
    expect(screen.getByText("复制")).toBeTruthy();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it.each([
    ["in the window over a dimmed backdrop", false, "bg-black/20"],
    ["in the canvas over a transparent layer", true, ""],
  ])("%s: a click on the panel keeps it, one behind it closes it", (_name, inCanvas, backdropClass) => {
    const onClose = vi.fn();
    render(<UpstreamInfoPanel visible prompt="p" onClose={onClose} inCanvas={inCanvas} anchorBounds={{ x: 10, y: 20, width: 600, height: 50 }} />);
    const panel = screen.getByTestId("upstream-info");
    if (inCanvas) expect([panel.style.left, panel.style.top, panel.style.width, panel.style.minHeight]).toEqual(["10px", "78px", "600px", "132px"]);
    const backdrop = screen.getByTestId("upstream-info-backdrop");
    expect(backdrop.className.includes("bg-black/20")).toBe(backdropClass !== "");
    fireEvent.click(panel);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
