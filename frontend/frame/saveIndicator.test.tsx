import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { SaveIndicator, useSaveIndicator } from "./saveIndicator";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("shows saving with the message, then 保存完成 with a full bar for 1500 ms", () => {
  const success = vi.fn();
  const { result } = renderHook(() => useSaveIndicator(success));
  const view = render(<SaveIndicator state={result.current.state} isDark />);
  const redraw = () => view.rerender(<SaveIndicator state={result.current.state} isDark />);
  expect(screen.queryByTestId("save-indicator")).toBeNull();

  act(() => result.current.reporter.setSaving(true));
  act(() => result.current.reporter.onProgress(30, "正在写入素材"));
  redraw();
  expect(screen.getByTestId("save-indicator")).toHaveTextContent("项目管理保存中");
  expect(screen.getByTestId("save-indicator")).toHaveTextContent("正在写入素材");
  expect(screen.getByTestId("save-indicator-bar").style.width).toBe("30%");
  expect(screen.getByTestId("save-indicator")).toHaveClass("pointer-events-none");
  expect(success).not.toHaveBeenCalled();

  act(() => result.current.reporter.onProgress(100, "项目已保存"));
  expect(success).toHaveBeenCalledWith("项目已保存");
  act(() => result.current.reporter.setSaving(false));
  redraw();
  expect(screen.getByTestId("save-indicator-title")).toHaveTextContent("保存完成");
  expect(screen.getByTestId("save-indicator-bar").style.width).toBe("100%");
  act(() => vi.advanceTimersByTime(1499));
  redraw();
  expect(screen.getByTestId("save-indicator")).toBeInTheDocument();
  act(() => vi.advanceTimersByTime(1));
  redraw();
  expect(screen.queryByTestId("save-indicator")).toBeNull();
});

it("toasts a 100 without message never, and left-out media always", () => {
  const success = vi.fn();
  const { result } = renderHook(() => useSaveIndicator(success));
  act(() => result.current.reporter.onProgress(100, ""));
  expect(success).not.toHaveBeenCalled();
  act(() => result.current.reporter.onStripped());
  expect(success).toHaveBeenCalledWith("部分过大素材已省略，项目已保存");
});

it("a save that starts again during 保存完成 stays on screen", () => {
  const { result } = renderHook(() => useSaveIndicator(() => {}));
  act(() => result.current.reporter.setSaving(true));
  act(() => result.current.reporter.setSaving(false));
  act(() => vi.advanceTimersByTime(1000));
  act(() => result.current.reporter.setSaving(true));
  act(() => vi.advanceTimersByTime(1000));
  expect(result.current.state.phase).toBe("saving");
});
