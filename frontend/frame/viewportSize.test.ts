import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialViewportSize, useViewportSize, VIEWPORT_SIZE_KEY } from "./viewportSize";

const win = { innerWidth: 1280, innerHeight: 720 };

beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("initial viewport size", () => {
  it.each([
    ["absent", null, { width: 1280, height: 720 }],
    ["both usable", '{"width":1000,"height":600}', { width: 1000, height: 600 }],
    ["exactly 100", '{"width":100,"height":100}', { width: 100, height: 100 }],
    ["too narrow", '{"width":80,"height":600}', { width: 1280, height: 720 }],
    ["too low", '{"width":800,"height":99}', { width: 1280, height: 720 }],
    ["not numbers", '{"width":"900","height":600}', { width: 1280, height: 720 }],
    ["unparsable", "{oops", { width: 1280, height: 720 }],
    ["null", "null", { width: 1280, height: 720 }],
  ])("%s", (_, text, expected) => {
    if (text !== null) localStorage.setItem(VIEWPORT_SIZE_KEY, text);
    expect(initialViewportSize(localStorage, win)).toEqual(expected);
  });
});

it("follows the window and stores the size 500 ms after the last resize", () => {
  vi.useFakeTimers();
  const onResized = vi.fn();
  const { result } = renderHook(() => useViewportSize({ onResized }));
  const resize = (w: number, h: number) =>
    act(() => {
      Object.assign(window, { innerWidth: w, innerHeight: h });
      window.dispatchEvent(new Event("resize"));
    });
  resize(900, 500);
  act(() => vi.advanceTimersByTime(300));
  resize(1000, 640);
  expect(result.current).toEqual({ width: 1000, height: 640 });
  act(() => vi.advanceTimersByTime(499));
  expect(localStorage.getItem(VIEWPORT_SIZE_KEY)).toBeNull();
  act(() => vi.advanceTimersByTime(1));
  expect(JSON.parse(localStorage.getItem(VIEWPORT_SIZE_KEY) ?? "null")).toEqual({ width: 1000, height: 640 });
  expect(onResized).toHaveBeenCalled();
});
