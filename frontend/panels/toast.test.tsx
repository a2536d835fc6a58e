import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { ProgressOverlay } from "./ProgressOverlay";
import { ToastContainer } from "./ToastContainer";
import { useToast } from "./useToast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function harness() {
  const hook = renderHook(() => useToast());
  const view = render(<ToastContainer toasts={hook.result.current.toasts} onClose={hook.result.current.removeToast} isDark />);
  const redraw = () => view.rerender(<ToastContainer toasts={hook.result.current.toasts} onClose={hook.result.current.removeToast} isDark />);
  const step = (ms: number) => {
    act(() => vi.advanceTimersByTime(ms));
    redraw();
  };
  return { api: () => hook.result.current, redraw, step };
}

it("names toasts toast_<ms>_<9 base-36 characters> and draws nothing for an empty list", () => {
  const { api, redraw } = harness();
  expect(screen.queryByTestId("toast-container")).toBeNull();
  let id = "";
  act(() => {
    id = api().info("你好");
  });
  redraw();
  expect(id).toMatch(/^toast_\d+_[0-9a-z]{9}$/);
  expect(screen.getByTestId("toast-container").style.zIndex).toBe("9999");
});

it("dismisses a success after 4 s and its fade", () => {
  const { api, redraw, step } = harness();
  act(() => {
    api().success("已保存");
  });
  redraw();
  step(3999);
  expect(screen.getByTestId("toast")).toHaveTextContent("已保存");
  step(1);
  step(300);
  expect(api().toasts).toEqual([]);
  expect(screen.queryByTestId("toast")).toBeNull();
});

it("keeps a loading toast without close button, and a progress update keeps its id", () => {
  const { api, redraw, step } = harness();
  let id = "";
  act(() => {
    id = api().loading("正在下载", 10);
  });
  redraw();
  expect(screen.queryByTestId("toast-close")).toBeNull();
  expect(screen.getByTestId("toast-progress").style.width).toBe("10%");
  act(() => api().updateToast(id, { progress: 60 }));
  redraw();
  expect(api().toasts.map((t) => t.id)).toEqual([id]);
  expect(screen.getByTestId("toast-progress").style.width).toBe("60%");
  step(60_000);
  expect(screen.getByTestId("toast")).toBeInTheDocument();
  act(() => api().removeToast(id));
  redraw();
  expect(screen.queryByTestId("toast")).toBeNull();
});

it("closes through the close button after the fade, and shows line breaks", () => {
  const { api, redraw, step } = harness();
  act(() => {
    api().error("第一行\n第二行", 0);
  });
  redraw();
  expect(screen.getByTestId("toast").querySelector(".whitespace-pre-line")?.textContent).toBe("第一行\n第二行");
  fireEvent.click(screen.getByTestId("toast-close"));
  step(299);
  expect(api().toasts).toHaveLength(1);
  step(1);
  expect(api().toasts).toHaveLength(0);
});

it.each([
  ["import", "DATA INGESTION"],
  ["export", "SYSTEM ARCHIVING"],
] as const)("labels a %s overlay and lets clicks through without a cancel", (type, label) => {
  render(<ProgressOverlay visible progress={42.6} status="处理中" type={type} />);
  const overlay = screen.getByTestId("progress-overlay");
  expect(overlay).toHaveTextContent(label);
  expect(screen.getByTestId("progress-percent")).toHaveTextContent("43%");
  expect(screen.getByTestId("progress-bar").style.width).toBe("42.6%");
  expect(overlay).toHaveClass("pointer-events-none");
  expect(screen.queryByTitle("取消操作")).toBeNull();
});

it("blocks the page and offers 取消操作 when it can be cancelled; draws nothing when hidden", () => {
  const onCancel = vi.fn();
  const { rerender } = render(<ProgressOverlay visible progress={5} status="" type="export" onCancel={onCancel} />);
  expect(screen.getByTestId("progress-overlay")).toHaveClass("pointer-events-auto");
  fireEvent.click(screen.getByTitle("取消操作"));
  expect(onCancel).toHaveBeenCalledTimes(1);
  rerender(<ProgressOverlay visible={false} progress={5} status="" type="export" onCancel={onCancel} />);
  expect(screen.queryByTestId("progress-overlay")).toBeNull();
});
