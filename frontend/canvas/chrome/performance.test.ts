import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../types";
import {
  averageFrameInterval, cleanDataUrl, ConnectionLineOptimizer, performanceConfig, PRESET_CHANGED_EVENT,
  resetPerformanceStoreForTests, type PresetChangedDetail,
} from "./performance";
import { computeNodeQualities, imageSizeClass } from "./renderQuality";

beforeEach(() => {
  resetPerformanceStoreForTests();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

// A fetch whose requests settle when the test says so.
function pagedFetch() {
  const pending: Array<{ url: string; settle(): void }> = [];
  const target = {
    fetch: ((input: RequestInfo | URL) =>
      new Promise<Response>((resolve) => pending.push({ url: String(input), settle: () => resolve(new Response("ok")) }))) as typeof fetch,
  };
  return { target, pending };
}

describe("switching by network load", () => {
  it("three in flight → speed-first; back to balanced 400 ms after the count drops; a new request cancels", async () => {
    vi.useFakeTimers();
    const events: PresetChangedDetail[] = [];
    const onEvent = (e: Event) => events.push((e as CustomEvent<PresetChangedDetail>).detail);
    window.addEventListener(PRESET_CHANGED_EVENT, onEvent);
    const { target, pending } = pagedFetch();
    const opt = new ConnectionLineOptimizer();
    opt.install(target);
    performanceConfig.setPreset("balanced");
    opt.resumeConnectionAnimations();

    const calls = [target.fetch("/a"), target.fetch("/b")];
    expect(performanceConfig.getCurrentPreset()).toBe("balanced");
    calls.push(target.fetch("/c"));
    expect(opt.isBusy).toBe(true);
    expect(performanceConfig.getCurrentPreset()).toBe("speed-first");
    expect(performanceConfig.get()).toMatchObject({ enableConnectionAnimations: false, overscanBuffer: 100 });

    pending[0]!.settle();
    await calls[0];
    expect(opt.activeRequests).toBe(2);
    await vi.advanceTimersByTimeAsync(399);
    calls.push(target.fetch("/d")); // busy again within the 400 ms
    await vi.advanceTimersByTimeAsync(1000);
    expect(performanceConfig.getCurrentPreset()).toBe("speed-first");

    pending[1]!.settle();
    await calls[1];
    await vi.advanceTimersByTimeAsync(399);
    expect(performanceConfig.getCurrentPreset()).toBe("speed-first");
    await vi.advanceTimersByTimeAsync(1);
    expect(performanceConfig.getCurrentPreset()).toBe("balanced");
    expect(events.filter((e) => "isBusy" in e).map((e) => [e.preset, e.isBusy])).toEqual([["speed-first", true], ["balanced", false]]);
    window.removeEventListener(PRESET_CHANGED_EVENT, onEvent);
  });

  it("blob reads never count; a failed request still settles the count", async () => {
    const target = { fetch: vi.fn(async (u: RequestInfo | URL) => (String(u).includes("bad") ? Promise.reject(new TypeError("down")) : new Response(""))) as unknown as typeof fetch };
    const opt = new ConnectionLineOptimizer();
    opt.install(target);
    const blobs = [1, 2, 3, 4].map(() => target.fetch("blob:corvalendix://localhost/x"));
    expect(opt.activeRequests).toBe(0);
    await Promise.all(blobs);
    await expect(target.fetch("https://bad.example/")).rejects.toThrow("down");
    expect(opt.activeRequests).toBe(0);
  });

  it.each([
    ["data:image/png;base64,AA\nBB CC", "data:image/png;base64,AABBCC"],
    ["data:text/plain,a b", "data:text/plain,a b"],
    ["https://x/a b", "https://x/a b"],
  ])("data URL clean-up %j", (input, want) => expect(cleanDataUrl(input)).toBe(want));

  it("pausing only when animations are on; resuming only when idle", () => {
    const opt = new ConnectionLineOptimizer();
    performanceConfig.setPreset("balanced");
    opt.pauseConnectionAnimations();
    expect(performanceConfig.getCurrentPreset()).toBe("speed-first");
    opt.resumeConnectionAnimations();
    expect(performanceConfig.getCurrentPreset()).toBe("balanced");
  });
});

it("the store hands out copies and resets to the active row", () => {
  performanceConfig.get().overscanBuffer = 1;
  expect(performanceConfig.get().overscanBuffer).toBe(100);
  performanceConfig.update({ overscanBuffer: 7 });
  expect(performanceConfig.get().overscanBuffer).toBe(7);
  performanceConfig.reset();
  expect(performanceConfig.get().overscanBuffer).toBe(100);
});

it.each([
  [[16.6, 16.7, 16.8], 16.7],
  [[6.9, 7, 7.1, 0, 150], 7],
  [[2, 2], 4],
  [[90, 95], 50],
  [[0, 100], null],
])("frame interval of %j is %s", (intervals, want) => expect(averageFrameInterval(intervals)).toBe(want));

describe("per-node render quality", () => {
  const node = (id: string, type: string, x: number, y: number, extra: Partial<NodeRecord> = {}): NodeRecord => ({
    id, type, x, y, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: "", ...extra,
  });
  const base = { view: { x: 0, y: 0, zoom: 0.2 }, width: 1000, height: 800, overscan: 300, panning: false };

  it.each([
    ["balanced", 0.15, 500, false, 300],
    ["speed-first", 0.25, 100, true, 200],
  ] as const)("zoom 0.2 under %s: tiny=%s", (preset, tinyZoomThreshold, overscanBuffer, tiny, margin) => {
    const r = computeNodeQualities({ ...base, nodes: [], preset, tinyZoomThreshold, overscanBuffer });
    expect(r.isTinyZoom).toBe(tiny);
    expect(r.margin).toBe(margin);
  });

  it("bands by distance; generating and always-high types stay high far away", () => {
    const nodes = [
      node("centre", "text-node", 2450, 1950),
      node("mid", "text-node", 4700, 1950),
      node("far", "text-node", 90000, 90000),
      node("gen", "text-node", 90000, 90000, { isGenerating: true }),
      node("img", "input-image", -90000, 0),
    ];
    const r = computeNodeQualities({ ...base, nodes, preset: "balanced", tinyZoomThreshold: 0.15, overscanBuffer: 500 });
    expect(Object.fromEntries(r.qualities)).toEqual({ centre: "high", mid: "medium", far: "low", gen: "high", img: "high" });
  });

  it.each([
    [400 * 1024, "small"],
    [1024 * 1024, "medium"],
    [3 * 1024 * 1024, "large"],
    [6 * 1024 * 1024, "4k"],
    [10 * 1024 * 1024, "8k"],
  ])("%d bytes is %s", (bytes, cls) => expect(imageSizeClass("x".repeat(Math.ceil(bytes / 0.75)))).toBe(cls));
});
