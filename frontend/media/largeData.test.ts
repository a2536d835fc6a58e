// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { describeBlob, fakeImageBlob, fakeImageCanvas, resetFakeImageCanvas } from "./test-image-canvas";
import { ensureWindow, quietConsole } from "./test-support";

vi.mock("./imageCanvas", () => fakeImageCanvas);

let L: typeof import("./largeData");

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  resetFakeImageCanvas();
  vi.resetModules();
  L = await import("./largeData");
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
  delete (performance as unknown as { memory?: unknown }).memory;
});

function heap(used: number, limit: number): void {
  Object.defineProperty(performance, "memory", { value: { usedJSHeapSize: used, jsHeapSizeLimit: limit }, configurable: true });
}

describe("shrinkToFit", () => {
  // Base64 text that decodes to about `bytes` bytes.
  const ofSize = (bytes: number): string => "A".repeat(Math.ceil(bytes / 3) * 4);

  it.each([
    ["fits at once", 0.9, (s: number, q: number) => 1000 * s * q, [[1, 0.9]]],
    ["fits once the quality is low enough", 0.78, (s: number, q: number) => 2000 * s * q, [[1, 0.78], [1, 0.68], [1, 0.58], [1, 0.48]]],
    ["never asks for more than 0.95", 1, () => 10, [[1, 0.95]]],
    [
      "scales down at 0.25 once the quality is exhausted, and answers the last try",
      0.5,
      () => 1e6,
      [[1, 0.5], [1, 0.4], [1, 0.3], [1, 0.25], [0.85, 0.25], [0.75, 0.25], [0.65, 0.25], [0.55, 0.25], [0.45, 0.25], [0.35, 0.25]],
    ],
  ])("%s", async (_, quality, size, tries) => {
    const asked: number[][] = [];
    const out = await L.shrinkToFit(async (s, q) => {
      asked.push([s, q]);
      return ofSize(size(s, q));
    }, quality, 1000);
    expect(asked).toEqual(tries);
    const last = tries.at(-1)!;
    expect(out).toBe(ofSize(size(last[0]!, last[1]!)));
  });
});

describe("processLargeData", () => {
  it("refuses an operation it does not know", async () => {
    await expect(L.processLargeData("resize", "AAAA")).rejects.toThrow("不支持的操作: resize");
  });

  it("fits a picture within maxDimension in the page, sides rounded down", async () => {
    const out = await L.processLargeData("process_image", fakeImageBlob(3001, 1999), { maxDimension: 1536, quality: 0.78 });
    expect(await describeBlob(new Blob([Buffer.from(out, "base64")]))).toEqual({ width: 1536, height: 1023, tag: "q=0.78;" });
  });

  it.each([
    ["on request", () => undefined, true],
    ["when the heap is more than 70 % full", () => heap(71, 100), false],
  ])("leaves the page %s, sending bare base64 and the options as JSON", async (_, setUp, force) => {
    setUp();
    const shell = installFakeShell(() => "QkFDS0VORA==");
    expect(await L.processLargeData("process_image", "data:image/png;base64,SU1H", { maxDimension: 512 }, force)).toBe("QkFDS0VORA==");
    expect(shell.calls).toEqual([{ cmd: "process_large_data_kelv", args: { operation: "process_image", data: "SU1H", options: '{"maxDimension":512}' } }]);
  });

  it("works in the page when the backend fails", async () => {
    installFakeShell(() => {
      throw "不支持的操作类型: compress_data";
    });
    expect(await L.processLargeData("compress_data", "QUJD", {}, true)).toBe("QUJD");
  });
});

describe("memory figures", () => {
  it("answers unknown memory when the backend refuses", async () => {
    installFakeShell(() => {
      throw "Command get_system_memory_info not allowed by ACL";
    });
    expect(await L.getSystemMemoryInfo()).toEqual({ total_memory_gb: 0, platform: "unknown", message: "无法获取内存信息" });
  });

  it("recommends the backend when the heap is more than 70 % full", async () => {
    installFakeShell(() => ({ total_memory_gb: 16, platform: "linux", message: "ok" }));
    heap(75, 100);
    expect(await L.getMemoryStatus()).toMatchObject({ jsHeapUsed: 75, jsHeapLimit: 100, jsHeapUsagePercent: 75, systemTotalGB: 16, shouldUseKelv: true });
    heap(70, 100);
    expect((await L.getMemoryStatus()).shouldUseKelv).toBe(false);
    delete (performance as unknown as { memory?: unknown }).memory;
    expect(await L.getMemoryStatus()).toMatchObject({ jsHeapUsagePercent: 0, shouldUseKelv: false });
  });
});
