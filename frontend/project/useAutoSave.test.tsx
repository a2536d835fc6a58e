import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeDesktop, quietConsole, type FakeDesktop } from "../media/test-support";
import { removeFakeShell } from "../shell/fake-shell";
import { AUTOSAVE_ENABLED_KEY, AUTOSAVE_INTERVAL_KEY, loadAutoSaveConfig, parseAutoSaveInterval, saveAutoSaveConfig } from "./autoSaveSettings";
import type { AutoSaveOptions } from "./useAutoSave";

const DIR = "/home/u/cache";
let desktop: FakeDesktop;
let auto: typeof import("./useAutoSave");
let cache: typeof import("../media/localCacheManager")["localCacheManager"];

beforeEach(async () => {
  vi.resetModules();
  quietConsole();
  localStorage.clear();
  desktop = installFakeDesktop();
  auto = await import("./useAutoSave");
  cache = (await import("../media/localCacheManager")).localCacheManager;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("the stored settings", () => {
  it.each([
    [null, 5], ["", 5], ["0", 5], ["abc", 5], ["-3", 1], ["90", 60], ["12", 12], ["7.9", 7],
  ])("interval text %j reads as %i minutes", (text, minutes) => {
    expect(parseAutoSaveInterval(text)).toBe(minutes);
  });

  it("reads off and 5 when nothing is stored, and writes the flag and the clamped interval", () => {
    expect(loadAutoSaveConfig()).toEqual({ enabled: false, intervalMinutes: 5 });
    expect(saveAutoSaveConfig(true, 90)).toEqual({ enabled: true, intervalMinutes: 60 });
    expect([localStorage.getItem(AUTOSAVE_ENABLED_KEY), localStorage.getItem(AUTOSAVE_INTERVAL_KEY)]).toEqual(["true", "60"]);
    expect(loadAutoSaveConfig()).toEqual({ enabled: true, intervalMinutes: 60 });
    saveAutoSaveConfig(false, 0);
    expect([localStorage.getItem(AUTOSAVE_ENABLED_KEY), localStorage.getItem(AUTOSAVE_INTERVAL_KEY)]).toEqual(["false", "1"]);
  });

  it("reads off and 5 when the storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadAutoSaveConfig()).toEqual({ enabled: false, intervalMinutes: 5 });
  });
});

function mount(initial: Partial<AutoSaveOptions>) {
  const onSaveSuccess = vi.fn();
  const onSaveFailure = vi.fn();
  const base: AutoSaveOptions = {
    enabled: false, intervalMinutes: 5, nodes: [], connections: [], groups: [], view: { x: 0, y: 0, zoom: 1 }, projectName: "p",
    replaceDocument: vi.fn(), setProjectName: vi.fn(), onSaveSuccess, onSaveFailure,
  };
  const hook = renderHook((props: Partial<AutoSaveOptions>) => auto.useAutoSave({ ...base, ...props }), { initialProps: initial });
  return { ...hook, onSaveSuccess, onSaveFailure, base };
}

const written = (): string[] => desktop.calls("plugin:fs|write_text_file").map((a) => a.path as string).filter((p) => p.includes("/autosave/"));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("the timer", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  });

  it("saves 3 s after switching on, then not again before the interval has passed", async () => {
    await cache.setDirectoryPathVelmik(DIR);
    const { result, rerender, onSaveSuccess } = mount({ enabled: false });
    await advance(60_000);
    expect(written()).toEqual([]);

    rerender({ enabled: true });
    await advance(2_999);
    expect(written()).toHaveLength(0);
    await advance(1);
    expect(written()).toHaveLength(1);
    expect(onSaveSuccess).toHaveBeenCalledWith(written()[0]);
    expect(result.current.lastSaveTime).toBe(Date.now());
    // Checks every 15 s from the start: 300 s is 297 s after the save, 315 s the first one past 5 minutes.
    await advance(300_000 - 3_000);
    expect(written()).toHaveLength(1);
    await advance(15_000);
    expect(written()).toHaveLength(2);

    // A changed interval restarts the timer; the last save still counts.
    rerender({ enabled: true, intervalMinutes: 10 });
    await advance(60_000);
    expect(written()).toHaveLength(2);
  });

  it("skips a check while a save is still running", async () => {
    await cache.setDirectoryPathVelmik(DIR);
    const answer = desktop.shell.invoke.bind(desktop.shell);
    // The folder creation never answers: the first save stays running.
    desktop.shell.invoke = (cmd, args) => {
      if (cmd !== "plugin:fs|mkdir" || !String(args?.path).endsWith("/autosave")) return answer(cmd, args);
      desktop.shell.calls.push({ cmd, args });
      return new Promise(() => {});
    };
    mount({ enabled: true, intervalMinutes: 1 });
    await advance(5 * 60_000);
    expect(desktop.calls("plugin:fs|mkdir").filter((a) => String(a.path).endsWith("/autosave"))).toHaveLength(1);
  });

  it("reports a missing cache directory once per 300 s although every check fails", async () => {
    const { onSaveFailure } = mount({ enabled: true, intervalMinutes: 1 });
    await advance(3_000);
    expect(onSaveFailure).toHaveBeenCalledTimes(1);
    expect(onSaveFailure).toHaveBeenCalledWith(auto.NO_CACHE_DIR);
    await advance(299_000);
    expect(onSaveFailure).toHaveBeenCalledTimes(1);
    await advance(15_000);
    expect(onSaveFailure).toHaveBeenCalledTimes(2);
  });

  it("outside the desktop app runs no timer, and an immediate save reports every time", async () => {
    removeFakeShell();
    const { result, onSaveFailure } = mount({ enabled: true });
    await advance(60_000);
    expect(onSaveFailure).not.toHaveBeenCalled();
    await act(async () => {
      expect(await result.current.saveNow()).toBeNull();
      expect(await result.current.saveNow()).toBeNull();
    });
    expect(onSaveFailure.mock.calls).toEqual([[auto.NOT_DESKTOP], [auto.NOT_DESKTOP]]);
  });
});

describe("importing an autosave file", () => {
  it("asks for one JSON file, replaces the canvas and reports the steps", async () => {
    await cache.setDirectoryPathVelmik(DIR);
    desktop.dialogAnswer = "/home/u/a.json";
    desktop.files.set("/home/u/a.json", new TextEncoder().encode(JSON.stringify({
      version: 1, projectName: "旧项目", nodes: [{ id: "n1", type: "text", content: "hi", settings: {} }],
      connections: [{ id: "c", from: "n1", to: "n1" }], view: { x: 5, y: 6, zoom: 2 },
    })));
    const { result, base } = mount({});
    const steps: Array<[number, string]> = [];
    await act(async () => {
      expect(await result.current.importAutoSaveJson((p, m) => steps.push([p, m]))).toBe(true);
    });
    expect(desktop.calls("plugin:dialog|open")).toEqual([
      { multiple: false, title: "选择自动保存的 JSON 文件", filters: [{ name: "JSON", extensions: ["json"] }] },
    ]);
    expect(base.replaceDocument).toHaveBeenCalledTimes(1);
    expect(base.replaceDocument).toHaveBeenCalledWith({
      nodes: [expect.objectContaining({ id: "n1", content: "hi" })], connections: [{ id: "c", from: "n1", to: "n1" }], groups: [], view: { x: 5, y: 6, zoom: 2 },
    });
    expect(base.setProjectName).toHaveBeenCalledWith("旧项目");
    expect(steps[0]).toEqual([5, "打开文件选择器..."]);
    expect(steps.at(-1)).toEqual([100, "恢复完成"]);
  });

  it("resolves false when no file is chosen and rejects a file without nodes, changing nothing", async () => {
    const { result, base } = mount({});
    await act(async () => {
      expect(await result.current.importAutoSaveJson()).toBe(false);
    });
    desktop.dialogAnswer = "/home/u/b.json";
    desktop.files.set("/home/u/b.json", new TextEncoder().encode("{}"));
    await act(() => expect(result.current.importAutoSaveJson()).rejects.toThrow(auto.NO_NODES));
    expect(base.replaceDocument).not.toHaveBeenCalled();
  });
});
