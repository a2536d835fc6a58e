import { renderHook } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { useConnectionRedraw } from "./connectionRedraw";

afterEach(() => vi.useRealTimers());

it("redraws at once and 150 ms after each change, the later one replaced by a newer change", () => {
  vi.useFakeTimers();
  const redraw = vi.fn();
  const { rerender } = renderHook(({ v }) => useConnectionRedraw(redraw, [v]), { initialProps: { v: 1 } });
  expect(redraw).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(100);
  rerender({ v: 2 });
  expect(redraw).toHaveBeenCalledTimes(2);
  vi.advanceTimersByTime(149);
  expect(redraw).toHaveBeenCalledTimes(2);
  vi.advanceTimersByTime(1);
  expect(redraw).toHaveBeenCalledTimes(3);
  rerender({ v: 2 });
  vi.advanceTimersByTime(500);
  expect(redraw).toHaveBeenCalledTimes(3);
});
