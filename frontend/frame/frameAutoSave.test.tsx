import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createEditorStore } from "../editor/store";
import { localCacheManager } from "../media/localCacheManager";
import { installFakeDesktop, quietConsole } from "../media/test-support";
import type { PanelContext } from "../panels/panelContext";
import { PANEL_TABLE } from "../panels/panelTable";
import { removeFakeShell } from "../shell/fake-shell";
import { AUTOSAVE_ENABLED_KEY } from "../project/autoSaveSettings";
import { NO_CACHE_DIR } from "../project/useAutoSave";
import { AUTOSAVE_SUCCESS_TOAST, useFrameAutoSave } from "./useFrameAutoSave";

beforeEach(() => {
  quietConsole();
  localStorage.clear();
  installFakeDesktop();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
});
afterEach(async () => {
  vi.useRealTimers();
  await localCacheManager.setDirectoryPathVelmik(null);
  vi.restoreAllMocks();
  removeFakeShell();
});

function mount() {
  const store = createEditorStore();
  const toast = { success: vi.fn(), error: vi.fn() };
  const reportProgress = vi.fn();
  const hook = renderHook(() => useFrameAutoSave({ store, history: [], setHistory: vi.fn(), toast, reportProgress }));
  return { store, toast, reportProgress, ...hook };
}

it("switching on stores the setting, saves 3 s later, toasts and records the time for the close rule", async () => {
  await localCacheManager.setDirectoryPathVelmik("/home/u/cache");
  const { store, toast, result } = mount();
  expect(result.current).toMatchObject({ autosaveEnabled: false, autosaveIntervalMinutes: 5 });
  act(() => result.current.onAutoSaveConfigChange(true, 90));
  expect(result.current).toMatchObject({ autosaveEnabled: true, autosaveIntervalMinutes: 60 });
  expect(localStorage.getItem(AUTOSAVE_ENABLED_KEY)).toBe("true");
  await act(() => vi.advanceTimersByTimeAsync(3_000));
  expect(toast.success).toHaveBeenCalledWith(AUTOSAVE_SUCCESS_TOAST);
  expect(store.getState().lastAutoSaveTime).toBe(Date.now());
});

it("shows a failure as an error toast and leaves the store's save time empty", async () => {
  const { store, toast, result } = mount();
  await act(async () => {
    expect(await result.current.onSaveNow()).toBeNull();
  });
  expect(toast.error).toHaveBeenCalledWith(NO_CACHE_DIR);
  expect(store.getState().lastAutoSaveTime).toBeNull();
});

it("closes the import overlay when no file is chosen and shows a failed import as an error", async () => {
  vi.useRealTimers();
  const desktop = installFakeDesktop();
  const { reportProgress, result } = mount();
  await act(async () => {
    expect(await result.current.onImportAutoSaveJson()).toBe(false);
  });
  expect(reportProgress.mock.calls).toEqual([[5, "打开文件选择器...", "import"], [0, "", "import"]]);
  desktop.dialogAnswer = "/home/u/missing.json";
  reportProgress.mockClear();
  await act(() => expect(result.current.onImportAutoSaveJson()).rejects.toBeTruthy());
  expect(reportProgress.mock.calls.at(-1)).toEqual([-1, expect.stringContaining("/home/u/missing.json"), "import"]);
});

it("hands the autosave settings and actions to the storage dialog", () => {
  const autoSave = {
    autosaveEnabled: true, autosaveIntervalMinutes: 7, onAutoSaveConfigChange: vi.fn(), onSaveNow: vi.fn(), onImportAutoSaveJson: vi.fn(),
  };
  const c = { isDark: true, setSwitch: vi.fn(), document: { nodes: [] }, history: [], setHistory: vi.fn(), autoSave } as unknown as PanelContext;
  expect(PANEL_TABLE.find((r) => r.id === "storage-dialog")!.props(c)).toMatchObject(autoSave);
});
