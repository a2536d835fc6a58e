import { describe, expect, it, vi } from "vitest";
import { installConsoleFilters, pushFrameErrorFilter, shouldDropError, shouldDropFrameError, shouldDropLog } from "./consoleFilter";

describe("console filters", () => {
  it.each<[unknown[], boolean]>([
    [["GET blob:http://x/1 net::ERR_FILE_NOT_FOUND"], true],
    [[new Error("Failed to load blob:http://x/1: Failed to fetch")], true],
    [["[AssetStore] miss"], true],
    [["fetch", "http://127.0.0.1:9527/api"], true],
    [["has been blocked by CORS policy"], true],
    [["Unable to preventDefault inside passive event listener"], true],
    [["preventDefault", "in a passive listener"], true],
    [["404", "ping"], false], // the pair only counts inside one argument
    [["GET /x 404 ping"], true],
    [["[downloadUrlToLocal] 下载失败"], true],
    [["[downloadUrlToLocal] done"], false],
    [["Something real broke"], false],
  ])("error %j dropped: %s", (args, drop) => expect(shouldDropError(args)).toBe(drop));

  it.each<[unknown[], boolean]>([
    [["[NodeRenderOptimizer] anything"], true],
    [["[Performance] Preset changed to balanced"], true],
    [["[Performance] something else"], false],
    [["[ConnectionLineOptimizer]", "Network busy"], true],
    [["plain log"], false],
  ])("log %j dropped: %s", (args, drop) => expect(shouldDropLog(args)).toBe(drop));

  it("passes what it keeps to the replaced functions and undoes the frame's filter", () => {
    const calls: unknown[][] = [];
    const c = { error: (...a: unknown[]) => calls.push(a), warn: vi.fn(), log: vi.fn() } as unknown as Console;
    installConsoleFilters(c);
    c.error("[AssetStore] noise");
    c.error("kept", 1);
    const pop = pushFrameErrorFilter(c);
    c.error("net::ERR_CONNECTION_REFUSED");
    c.error("something");
    pop();
    expect(calls).toEqual([["kept", 1], ["something"]]);
    expect(shouldDropFrameError(["x blob:http://a net::ERR_ABORTED"])).toBe(true);
  });
});
