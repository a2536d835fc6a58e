import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { schedulePanelPreload } from "./panelPreload";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const timers = { setTimeout: ((fn: () => void, ms: number) => setTimeout(fn, ms)) as unknown as Window["setTimeout"], clearTimeout: ((id: number) => clearTimeout(id)) as Window["clearTimeout"] };

it("loads in idle time 5 s after start, and logs a failed load without stopping the others", async () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const idle: (() => void)[] = [];
  const ok = vi.fn(() => Promise.resolve());
  const bad = vi.fn(() => Promise.reject(new Error("chunk missing")));
  schedulePanelPreload([bad, ok], { ...timers, requestIdleCallback: (cb) => idle.push(cb) });
  vi.advanceTimersByTime(4999);
  expect(idle).toHaveLength(0);
  vi.advanceTimersByTime(1);
  expect(idle).toHaveLength(2);
  for (const cb of idle) cb();
  await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[App] 面板预加载失败:", expect.any(Error)));
  expect(ok).toHaveBeenCalledTimes(1);
});

it("waits 2 s more without idle callbacks, and a cancel stops what has not run", () => {
  const load = vi.fn(() => Promise.resolve());
  schedulePanelPreload([load], timers);
  vi.advanceTimersByTime(6999);
  expect(load).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(load).toHaveBeenCalledTimes(1);

  const later = vi.fn(() => Promise.resolve());
  const cancel = schedulePanelPreload([later], timers);
  vi.advanceTimersByTime(5500);
  cancel();
  vi.advanceTimersByTime(5000);
  expect(later).not.toHaveBeenCalled();
});
