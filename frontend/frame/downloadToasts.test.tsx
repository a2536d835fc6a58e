import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastContainer } from "../panels/ToastContainer";
import { useToast } from "../panels/useToast";
import { createDownloadToastReporter, downloadFolderText, storedDownloadFolder } from "./downloadToasts";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

it.each<[string, string | null, string, string]>([
  ["a chosen folder", "/Users/a/Movies", MAC, "文件已保存到「/Users/a/Movies」"],
  ["Windows", null, "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "文件已保存到「文档\\Corvalendix_Media」文件夹"],
  ["Mac without a folder", null, MAC, "文件已保存到「文稿/Corvalendix_Media」文件夹"],
  ["Linux", null, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "文件已保存到「Documents/Corvalendix_Media」文件夹"],
  ["anything else", null, "SomeAgent/1.0", "文件已保存到浏览器默认下载文件夹"],
  ["an empty stored folder", "", MAC, "文件已保存到「文稿/Corvalendix_Media」文件夹"],
])("folder text for %s", (_name, folder, ua, text) => {
  expect(downloadFolderText(folder, ua)).toBe(text);
});

it("reads the stored download folder as plain text", () => {
  localStorage.setItem("corvalendix_download_directory", "/data/下载");
  expect(storedDownloadFolder()).toBe("/data/下载");
  localStorage.clear();
  expect(storedDownloadFolder()).toBeNull();
});

describe("during a batch", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setUp() {
    const { result } = renderHook(() => useToast());
    const reporter = createDownloadToastReporter(
      { loading: (...a) => result.current.loading(...a), updateToast: (...a) => result.current.updateToast(...a), removeToast: (id) => result.current.removeToast(id), success: (...a) => result.current.success(...a), error: (...a) => result.current.error(...a) },
      () => downloadFolderText(null, MAC),
    );
    return { result, reporter };
  }

  it("moves one loading toast along and ends two downloads with one failure in an error toast for 6 s", () => {
    const { result, reporter } = setUp();
    act(() => reporter.onDownloadStart(2));
    expect(result.current.toasts).toEqual([expect.objectContaining({ type: "loading", message: "正在准备下载 2 个文件...", progress: 0, duration: 0 })]);
    const loadingId = result.current.toasts[0]!.id;
    act(() => reporter.onDownloadProgress(1, 2, "镜头1.png"));
    expect(result.current.toasts).toEqual([expect.objectContaining({ id: loadingId, message: "正在下载 1/2: 镜头1.png", progress: 50 })]);
    act(() => reporter.onDownloadProgress(2, 2, "镜头2.mp4"));
    act(() => reporter.onDownloadComplete(1, 1));
    expect(result.current.toasts).toEqual([
      expect.objectContaining({ type: "error", message: "下载完成：成功 1 个，失败 1 个\n文件已保存到「文稿/Corvalendix_Media」文件夹", duration: 6000 }),
    ]);

    const view = render(<ToastContainer toasts={result.current.toasts} onClose={result.current.removeToast} isDark />);
    act(() => vi.advanceTimersByTime(5999));
    view.rerender(<ToastContainer toasts={result.current.toasts} onClose={result.current.removeToast} isDark />);
    expect(screen.getByTestId("toast")).toHaveTextContent("下载完成：成功 1 个，失败 1 个");
    act(() => vi.advanceTimersByTime(301));
    view.rerender(<ToastContainer toasts={result.current.toasts} onClose={result.current.removeToast} isDark />);
    expect(screen.queryByTestId("toast")).toBeNull();
  });

  it("ends a clean batch in a success toast and an error in the error alone", () => {
    const { result, reporter } = setUp();
    act(() => reporter.onDownloadStart(3));
    act(() => reporter.onDownloadComplete(3, 0));
    expect(result.current.toasts).toEqual([
      expect.objectContaining({ type: "success", message: "下载完成！成功下载 3 个文件\n文件已保存到「文稿/Corvalendix_Media」文件夹", duration: 6000 }),
    ]);
    act(() => reporter.onDownloadStart(1));
    act(() => reporter.onDownloadError("请先选中要下载的节点"));
    expect(result.current.toasts.map((t) => [t.type, t.message])).toEqual([
      ["success", "下载完成！成功下载 3 个文件\n文件已保存到「文稿/Corvalendix_Media」文件夹"],
      ["error", "请先选中要下载的节点"],
    ]);
  });
});
