import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { fakeCanvasKit, freshIndexedDb, installFakeDesktop, quietConsole, type FakeDesktop } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

let desktop: FakeDesktop;
let m: typeof import("./localCacheManager") & typeof import("./useCacheDirectory");

beforeEach(async () => {
  quietConsole();
  freshIndexedDb();
  localStorage.clear();
  vi.resetModules();
  desktop = installFakeDesktop();
  m = { ...(await import("./localCacheManager")), ...(await import("./useCacheDirectory")) };
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("useCacheDirectory in the desktop app", () => {
  it("asks for a folder with the native dialog and remembers it", async () => {
    desktop.dialogAnswer = "/home/u/Documents/缓存";
    const { result } = renderHook(() => m.useCacheDirectory());
    expect(result.current.config).toEqual({ enabled: false, directoryHandle: null, directoryPath: "" });
    let picked = false;
    await act(async () => {
      picked = await result.current.selectDirectory();
    });
    expect(picked).toBe(true);
    expect(desktop.calls("plugin:dialog|open")).toEqual([{ directory: true, multiple: false, title: "选择资源缓存目录" }]);
    expect(m.localCacheManager.getDirectoryPathVelmik()).toBe("/home/u/Documents/缓存");
    expect(JSON.parse(localStorage.getItem(m.CONFIG_KEY)!)).toEqual({ enabled: true, directoryPath: "/home/u/Documents/缓存" });
    expect(result.current.config.enabled).toBe(true);

    await act(() => result.current.setEnabled(false));
    expect(m.localCacheManager.isAvailable()).toBe(false);
    expect(JSON.parse(localStorage.getItem(m.CONFIG_KEY)!).enabled).toBe(false);
  });

  it("answers false when the dialog is cancelled and refuses to enable without a folder", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { result } = renderHook(() => m.useCacheDirectory());
    await act(async () => {
      expect(await result.current.selectDirectory()).toBe(false);
    });
    await act(() => result.current.setEnabled(true));
    expect(alert).toHaveBeenCalledWith("请先选择缓存目录");
    expect(result.current.config.enabled).toBe(false);
  });

  it("restores the saved folder when the page starts", async () => {
    localStorage.setItem(m.CONFIG_KEY, JSON.stringify({ enabled: true, directoryPath: "/saved" }));
    vi.resetModules();
    const fresh = await import("./localCacheManager");
    await vi.waitFor(() => expect(fresh.localCacheManager.getDirectoryPathVelmik()).toBe("/saved"));
  });
});
