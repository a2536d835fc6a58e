// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reply, startServer } from "./test-http";
import { freshIndexedDb, quietConsole } from "./test-support";

const GiB = 1024 ** 3;
const MiB = 1024 ** 2;
const MAC = { platform: "MacIntel", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15" };
const WINDOWS = { platform: "Win32", userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" };
const LINUX = { platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15" };

let gc: ReturnType<typeof vi.fn>;
let events: Array<{ type: string; detail: unknown }>;

function heap(used: number, limit: number): void {
  Object.defineProperty(performance, "memory", { value: { usedJSHeapSize: used, jsHeapSizeLimit: limit }, configurable: true });
}

/** Loads the media modules as a page on this platform would, with spies on every memory cache. */
async function load(platform: typeof MAC) {
  vi.stubGlobal("navigator", platform);
  vi.resetModules();
  const monitor = await import("./memoryMonitor");
  const pool = (await import("./memoryPoolManager")).memoryPoolManager;
  const idle = await import("./idleCleanup");
  const caches = {
    thumbnails: vi.spyOn((await import("./thumbnailStore")).thumbnailStore, "clearMemoryCache"),
    contents: vi.spyOn((await import("./contentStore")).contentStore, "clearMemoryCache"),
    urls: vi.spyOn((await import("./assetStore")).assetStore, "clearBlobUrlCache"),
    pool: vi.spyOn(pool, "cleanup"),
  };
  const cleared = () => Object.values(caches).map((s) => s.mock.calls.length);
  return { memoryMonitor: monitor.memoryMonitor, pool, idle, caches, cleared };
}

beforeEach(() => {
  quietConsole();
  freshIndexedDb();
  // A page window: an event target with the diagnostic build's garbage-collection hook.
  const target = new EventTarget();
  events = [];
  for (const type of ["memoryWarning", "memoryCleanup"]) target.addEventListener(type, (e) => events.push({ type, detail: (e as CustomEvent).detail }));
  gc = vi.fn();
  vi.stubGlobal("window", Object.assign(target, { gc }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete (performance as unknown as { memory?: unknown }).memory;
});

describe("memoryMonitor", () => {
  it.each([
    [0.5, 0, [0, 0, 0, 0]],
    [0.76, 1, [0, 0, 0, 0]],
    // The emptied buffer pool asks for a collection of its own.
    [0.82, 2, [1, 1, 1, 1]],
    [0.91, 2, [1, 1, 1, 1]],
  ])("on macOS at heap use %s asks for %i collections and empties the caches %j", async (ratio, collections, cleared) => {
    const m = await load(MAC);
    heap(ratio * 4 * GiB, 4 * GiB);
    m.memoryMonitor.checkMemory();
    expect(gc).toHaveBeenCalledTimes(collections);
    expect(m.cleared()).toEqual(cleared);
  });

  it("asks for collection below the clean-up threshold at most every 30 s", async () => {
    vi.useFakeTimers();
    const m = await load(MAC);
    heap(0.76 * GiB, GiB);
    m.memoryMonitor.checkMemory();
    vi.advanceTimersByTime(29_000);
    m.memoryMonitor.checkMemory();
    expect(gc).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1_000);
    m.memoryMonitor.checkMemory();
    expect(gc).toHaveBeenCalledTimes(2);
  });

  it.each([
    [WINDOWS, { checkInterval: 30_000, gcThreshold: 0.55, cleanupThreshold: 0.65, emergencyThreshold: 0.75, historyKeep: 300 }],
    [MAC, { checkInterval: 60_000, gcThreshold: 0.75, cleanupThreshold: 0.8, emergencyThreshold: 0.9, historyKeep: 300 }],
    [LINUX, { checkInterval: 60_000, gcThreshold: 0.7, cleanupThreshold: 0.75, emergencyThreshold: 0.85, historyKeep: 100 }],
  ])("sizes itself by the platform (%j)", async (platform, settings) => {
    expect((await load(platform)).memoryMonitor.settings).toEqual(settings);
  });

  it.each([
    [0.5, 2.5 * GiB, { canSave: false, reason: "保存操作预计需要 2560.0MB，可能导致内存不足", suggestion: "建议减少节点数量、删除大型视频节点、或使用性能更好的设备" }],
    [0.91, 0, { canSave: false, reason: "当前内存使用率过高 (91.0%)", suggestion: "建议先关闭其他标签页或重启浏览器后再保存" }],
    [0.85, 0, { canSave: true, reason: "当前内存使用率较高 (85.0%)", suggestion: "保存过程中如遇到问题，建议先清理缓存或关闭其他标签页" }],
    [0.5, 1 * GiB, { canSave: true }],
  ])("canSafeSave at heap use %s of 4 GB with %i bytes more", async (ratio, extra, answer) => {
    const m = await load(MAC);
    heap(ratio * 4 * GiB, 4 * GiB);
    expect(m.memoryMonitor.canSafeSave(extra)).toEqual(answer);
  });

  it("formats the heap use", async () => {
    const m = await load(MAC);
    heap(1.5 * GiB, 4 * GiB);
    expect(m.memoryMonitor.getMemoryUsage()).toEqual({ used: 1.5 * GiB, total: 4 * GiB, ratio: 0.375, formatted: "1536.0MB / 4096.0MB (37.5%)" });
  });

  it("counts history beyond the platform's share without changing it, and trims to the newest on request", async () => {
    const m = await load(MAC);
    const history = Array.from({ length: 450 }, (_, i) => ({ id: `h${i}` }));
    const nodes = [{ id: "n1", type: "input-image", content: "https://x.test/a.png" }];
    expect(m.memoryMonitor.fullCleanup(nodes, history)).toEqual({ nodeResourcesCleaned: 1, historyItemsRemoved: 150, cachesCleared: true });
    expect(history).toHaveLength(450);
    expect(m.memoryMonitor.cleanupHistory(history).map((h) => h.id)).toEqual(history.slice(0, 300).map((h) => h.id));
    const short = history.slice(0, 10);
    expect(m.memoryMonitor.cleanupHistory(short)).toBe(short);
  });

  it("does nothing at all without heap counters", async () => {
    const m = await load(MAC);
    m.memoryMonitor.checkMemory();
    m.pool.check();
    expect(m.memoryMonitor.getMemoryUsage()).toBeNull();
    expect(m.memoryMonitor.canSafeSave(100 * GiB)).toEqual({ canSave: true });
    expect(m.pool.getMemoryUsage()).toBeNull();
    expect([gc.mock.calls.length, ...m.cleared(), events.length]).toEqual([0, 0, 0, 0, 0, 0]);
  });
});

describe("idle clean-up", () => {
  it.each([
    [MAC, 8],
    [WINDOWS, 4],
  ])("empties the caches after %j minutes without canvas activity, and again every period", async (platform, minutes) => {
    vi.useFakeTimers();
    const m = await load(platform);
    const period = minutes * 60_000;
    m.idle.initIdleMemoryCleanup();
    m.idle.initIdleMemoryCleanup();
    vi.advanceTimersByTime(period - 1);
    expect(m.caches.contents).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(m.cleared()).toEqual([1, 1, 1, 1]);
    vi.advanceTimersByTime(period);
    expect(m.cleared()).toEqual([2, 2, 2, 2]);

    vi.advanceTimersByTime(period - 1000);
    window.dispatchEvent(new Event("canvasActivity"));
    vi.advanceTimersByTime(period - 1);
    expect(m.caches.contents).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(m.caches.contents).toHaveBeenCalledTimes(3);
  });
});

describe("memoryPoolManager", () => {
  it("reuses released buffers, keeps at most ten, and refuses buffers of another size", async () => {
    const { pool } = await load(MAC);
    const a = pool.acquireBuffer();
    expect(a.byteLength).toBe(MiB);
    pool.releaseBuffer(a);
    pool.releaseBuffer(a);
    pool.releaseBuffer(new ArrayBuffer(10));
    expect(pool.acquireBuffer()).toBe(a);
    const many = Array.from({ length: 12 }, () => pool.acquireBuffer());
    many.forEach((b) => pool.releaseBuffer(b));
    expect(pool.getStats()).toMatchObject({ buffersCreated: 13, buffersReused: 1 });
    expect(pool.getPoolStatus()).toEqual({ poolSize: 10, maxBuffers: 10, bufferSize: "1.00 MB", totalPoolMemory: "10.00 MB" });
  });

  it("warns above 4096 MB on every check but logs once a minute, and cleans up above 3072 MB", async () => {
    vi.useFakeTimers();
    const { pool } = await load(MAC);
    const warn = vi.spyOn(console, "warn");
    heap(4200 * MiB, 8192 * MiB);
    pool.startMonitoring();
    pool.startMonitoring();
    vi.advanceTimersByTime(15_000);
    const warnings = events.filter((e) => e.type === "memoryWarning");
    expect(warnings).toHaveLength(3);
    expect(warnings[0]!.detail).toEqual({ usedMemoryMB: 4200, limitMemoryMB: 8192 });
    expect(warn.mock.calls.filter((c) => String(c[0]).startsWith("[MemoryPoolManager] Memory warning"))).toEqual([["[MemoryPoolManager] Memory warning: 4200.00MB / 8192.00MB"]]);
    expect(events.filter((e) => e.type === "memoryCleanup").map((e) => (e.detail as { stats: { cleanupCount: number } }).stats.cleanupCount)).toEqual([1, 2, 3]);
    pool.setAutoCleanup(false);
    heap(3500 * MiB, 8192 * MiB);
    vi.advanceTimersByTime(5_000);
    expect(pool.getStats().cleanupCount).toBe(3);
    pool.stopMonitoring();
    expect(gc).toHaveBeenCalledTimes(3);
  });

  it("as the start-up manager drives it: monitors, and without heap counters reports the backend's memory figure", async () => {
    vi.useFakeTimers();
    const { pool } = await load(LINUX);
    const { createMemoryPoolMonitoring } = await import("./memoryPoolManager");
    const log = vi.spyOn(console, "log");
    const systemMemory = vi.fn(async () => ({ total_memory_gb: 16, platform: "linux", message: "" }));
    const monitoring = createMemoryPoolMonitoring(pool, systemMemory);
    monitoring.start();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(events).toEqual([]);
    expect(log).toHaveBeenCalledWith("[MemoryPoolManager] No heap counters in this webview; system memory: 16 GB (linux)");
    heap(4200 * MiB, 8192 * MiB);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(events.map((e) => e.type)).toEqual(["memoryWarning", "memoryCleanup"]);
    monitoring.stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(events).toHaveLength(2);
    expect(systemMemory).toHaveBeenCalledTimes(1);
  });

  it("reads a file in 1 MiB slices with the share read so far", async () => {
    const { pool } = await load(MAC);
    const file = new Blob([new Uint8Array(2.5 * MiB).fill(7)]);
    const seen: Array<[number, number]> = [];
    await pool.readFileAsStream(file, async (bytes, progress) => {
      seen.push([bytes.length, progress]);
    });
    expect(seen).toEqual([[MiB, 0.4], [MiB, 0.8], [0.5 * MiB, 1]]);
  });

  it("posts a file as 1 MiB multipart parts, reporting every fifth part and the last", async () => {
    const { pool } = await load(MAC);
    const server = await startServer((_, res) => reply(res, 200, "ok"));
    try {
      const progress: number[] = [];
      const res = await pool.uploadFileAsStream(new Blob([new Uint8Array(11 * MiB)]), `${server.url}/upload`, (p) => progress.push(p));
      expect(await res.text()).toBe("ok");
      expect(progress).toEqual([5 / 11, 10 / 11, 1, 1]);
      const names = [...server.hits[0]!.body.toString("latin1").matchAll(/; name="([^"]+)"/g)].map((m) => m[1]);
      expect(names).toEqual(Array.from({ length: 11 }, (_, i) => `chunk_${i}`));
    } finally {
      await server.close();
    }
  });
});
