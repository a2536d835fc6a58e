import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryItem } from "../../editor/types";
import { assetStore, type StorageUsage } from "../../media/assetStore";
import { clearQuestion, StorageManageModal } from "./StorageManageModal";
import { readUsage } from "./useStorageState";

const usage = (count: number): StorageUsage => ({ count, totalSize: count * 1024, formattedSize: `${count} KB`, blobUrlCacheSize: 0 });

beforeEach(() => {
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("storage dialog", () => {
  it("shows zero usage when the asset store does not answer in time", async () => {
    vi.spyOn(assetStore, "getStorageUsage").mockReturnValue(new Promise(() => undefined));
    expect(await readUsage(20)).toEqual({ count: 0, totalSize: 0, formattedSize: "0 B" });
  });

  it("on macOS keeps the newest 500 of 1,234 history items and reports the 734 removed", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    vi.spyOn(assetStore, "getStorageUsage").mockResolvedValue(usage(0));
    const history: HistoryItem[] = Array.from({ length: 1234 }, (_, i) => ({ id: `h${i}` }));
    const onSetHistory = vi.fn();
    render(<StorageManageModal isOpen isDark onClose={() => undefined} history={history} onSetHistory={onSetHistory} nodes={[]} />);
    fireEvent.click(screen.getByText("清理内存"));
    expect(await screen.findByText(/- 清理历史记录: 734 条/)).toBeInTheDocument();
    const kept = onSetHistory.mock.calls[0]![0] as HistoryItem[];
    expect([kept.length, kept[0]!.id, kept[499]!.id]).toEqual([500, "h0", "h499"]);
  });

  it("writes the interval back clamped when the field loses focus", async () => {
    vi.spyOn(assetStore, "getStorageUsage").mockResolvedValue(usage(0));
    const change = vi.fn();
    render(<StorageManageModal isOpen isDark onClose={() => undefined} autosaveEnabled autosaveIntervalMinutes={5} onAutoSaveConfigChange={change} />);
    const field = screen.getByLabelText("保存间隔（分钟）");
    fireEvent.change(field, { target: { value: "90" } });
    fireEvent.blur(field);
    expect(change).toHaveBeenLastCalledWith(true, 60);
    expect(field).toHaveValue(60);
  });

  it("clears the asset store only after the question is answered yes", async () => {
    vi.spyOn(assetStore, "getStorageUsage").mockResolvedValue(usage(3));
    const clear = vi.spyOn(assetStore, "clearAll").mockResolvedValue(true);
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    render(<StorageManageModal isOpen isDark onClose={() => undefined} />);
    await waitFor(() => expect(screen.getByTestId("asset-count")).toHaveTextContent("3 个"));
    fireEvent.click(screen.getByLabelText("清空所有缓存"));
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(clearQuestion(3)));
    expect(clear).not.toHaveBeenCalled();
    expect(screen.getByTestId("asset-count")).toHaveTextContent("3 个");
    fireEvent.click(screen.getByLabelText("清空所有缓存"));
    await waitFor(() => expect(screen.getByTestId("asset-count")).toHaveTextContent("0 个"));
    expect(clear).toHaveBeenCalledTimes(1);
  });

  it("shows the heap block only where the webview has heap counters", async () => {
    vi.spyOn(assetStore, "getStorageUsage").mockResolvedValue(usage(0));
    const first = render(<StorageManageModal isOpen isDark onClose={() => undefined} />);
    await waitFor(() => expect(screen.getByTestId("asset-count")).toHaveTextContent("0 个"));
    expect(screen.queryByTestId("heap-block")).toBeNull();
    first.unmount();
    Object.defineProperty(performance, "memory", { configurable: true, value: { usedJSHeapSize: 90 * 2 ** 20, totalJSHeapSize: 100 * 2 ** 20, jsHeapSizeLimit: 100 * 2 ** 20 } });
    try {
      render(<StorageManageModal isOpen isDark onClose={() => undefined} />);
      expect(await screen.findByTestId("heap-block")).toHaveTextContent("90.0MB / 100.0MB (90.0%)");
    } finally {
      delete (performance as { memory?: unknown }).memory;
    }
  });
});
