import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useProjectProgress } from "./projectProgress";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("shows a report unless it is 0 and defaults the type to export", () => {
  const { result } = renderHook(() => useProjectProgress());
  act(() => result.current.report(40, "写入素材"));
  expect(result.current.state).toEqual({ visible: true, progress: 40, status: "写入素材", type: "export" });
  act(() => result.current.report(0, "", "import"));
  expect(result.current.state.visible).toBe(false);
});

it("leaves a failed import on screen for 3 s, at 0 %", () => {
  const { result } = renderHook(() => useProjectProgress());
  act(() => result.current.report(-1, "导入失败", "import"));
  expect(result.current.state).toMatchObject({ visible: true, progress: 0, status: "导入失败", type: "import" });
  act(() => vi.advanceTimersByTime(2999));
  expect(result.current.state.visible).toBe(true);
  act(() => vi.advanceTimersByTime(1));
  expect(result.current.state.visible).toBe(false);
});

it("hides a finished run after 500 ms, and a new run is not hidden by an older one's timer", () => {
  const { result } = renderHook(() => useProjectProgress());
  act(() => result.current.report(100, "完成"));
  act(() => vi.advanceTimersByTime(499));
  expect(result.current.state.visible).toBe(true);
  act(() => vi.advanceTimersByTime(1));
  expect(result.current.state.visible).toBe(false);

  act(() => result.current.report(-1, "失败"));
  act(() => vi.advanceTimersByTime(1000));
  act(() => result.current.report(10, "重新开始"));
  act(() => vi.advanceTimersByTime(5000));
  expect(result.current.state).toMatchObject({ visible: true, progress: 10 });
});
