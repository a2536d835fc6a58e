// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { describeBlob, fakeImageBlob, fakeImageCanvas, resetFakeImageCanvas } from "./test-image-canvas";
import { ensureWindow, fakeImage, quietConsole } from "./test-support";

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

  const r2 = (n: number): number => Math.round(n * 100) / 100;

  it.each([
    ["fits at once", 0.9, (s: number, q: number) => 1000 * s * q, [[1, 0.9]]],
    ["fits once the quality is low enough", 0.78, (s: number, q: number) => 2000 * s * q, [[1, 0.78], [1, 0.68], [1, 0.58], [1, 0.48]]],
    ["never asks for more than 0.95", 1, () => 10, [[1, 0.95]]],
    [
      "tries seven qualities from 0.9 (none below 0.3), then scales at 0.25, and answers the last try",
      0.9,
      () => 1e6,
      [[1, 0.9], [1, 0.8], [1, 0.7], [1, 0.6], [1, 0.5], [1, 0.4], [1, 0.3], [0.85, 0.25], [0.75, 0.25], [0.65, 0.25], [0.55, 0.25], [0.45, 0.25], [0.35, 0.25]],
    ],
  ])("%s", async (_, quality, size, tries) => {
    const asked: number[][] = [];
    const answers: string[] = [];
    const out = await L.shrinkToFit(async (s, q) => {
      asked.push([s, r2(q)]);
      answers.push(ofSize(size(s, q)));
      return answers.at(-1)!;
    }, quality, 1000);
    expect(asked).toEqual(tries);
    expect(out).toBe(answers.at(-1));
  });
});

describe("sizes and types of base64", () => {
  it("estimates ceil(length × 3 / 4), padding included", () => {
    expect([L.base64SizeEstimate(""), L.base64SizeEstimate("QQ=="), L.base64SizeEstimate("QUJDRA")]).toEqual([0, 3, 5]);
  });

  it.each([
    ["/9j/4AAQ", "image/jpeg"],
    ["iVBORw0K", "image/png"],
    ["R0lGODlh", "image/jpeg"],
    ["*not base64*", "image/jpeg"],
  ])("%s is read as %s", (b64, type) => expect(L.sniffImageType(b64)).toBe(type));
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
  ])("leaves the page %s, sending text as it is and the options as JSON", async (_, setUp, force) => {
    setUp();
    const shell = installFakeShell(() => "QkFDS0VORA==");
    expect(await L.processLargeData("process_image", "data:image/png;base64,SU1H", { maxDimension: 512 }, force)).toBe("QkFDS0VORA==");
    expect(shell.calls).toEqual([{ cmd: "process_large_data_kelv", args: { operation: "process_image", data: "data:image/png;base64,SU1H", options: '{"maxDimension":512}' } }]);
  });

  it("sends a blob as bare base64 and leaves options out when there are none", async () => {
    const shell = installFakeShell(() => "T0s=");
    expect(await L.processLargeData("process_video", new Blob(["ABC"]), undefined, true)).toBe("T0s=");
    expect(shell.calls).toEqual([{ cmd: "process_large_data_kelv", args: { operation: "process_video", data: "QUJD" } }]);
  });

  it("works in the page when the backend fails", async () => {
    installFakeShell(() => {
      throw "Base64 解码失败: bad";
    });
    expect(await L.processLargeData("compress_data", "QUJD", {}, true)).toBe("QUJD");
    const out = await L.processLargeData("process_image", fakeImage(100, 80), { maxDimension: 50 }, true);
    expect(await describeBlob(new Blob([Buffer.from(out, "base64")]))).toMatchObject({ width: 50, height: 40 });
  });
});

describe("memory figures", () => {
  it("answers unknown memory when the backend refuses", async () => {
    installFakeShell(() => {
      throw "Command get_system_memory_info not allowed by ACL";
    });
    expect(await L.getSystemMemoryInfo()).toEqual({ total_memory_gb: 0, platform: "unknown", message: "无法获取内存信息" });
  });

  it("reads the heap counters, null without them", () => {
    expect(L.getJSHeapMemory()).toBeNull();
    Object.defineProperty(performance, "memory", { value: { usedJSHeapSize: 30, totalJSHeapSize: 50, jsHeapSizeLimit: 200 }, configurable: true });
    expect(L.getJSHeapMemory()).toEqual({ used: 30, total: 50, limit: 200, usagePercent: 15 });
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
