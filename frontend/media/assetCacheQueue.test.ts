// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AssetCacheQueue, type AssetCacheStore } from "./assetCacheQueue";
import { quietConsole } from "./test-support";

/** A store whose downloads answer from a script per id (true after the script runs out). */
function scriptedStore(outcomes: Record<string, Array<boolean | "throw">> = {}, stored: Record<string, string> = {}) {
  const saves: string[] = [];
  const store: AssetCacheStore = {
    getAssetRecord: async (id) => (id in stored ? { remoteUrl: stored[id]! } : null),
    saveAsset: async (id, url) => {
      saves.push(id);
      const next = outcomes[id]?.shift() ?? true;
      if (next === "throw") throw new Error("disk full");
      if (next) stored[id] = url;
      return next;
    },
  };
  return { store, saves, stored };
}

beforeEach(() => {
  quietConsole();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("AssetCacheQueue", () => {
  it("has the class defaults", () => {
    expect(new AssetCacheQueue({}, scriptedStore().store).settings).toEqual({ batchSize: 5, maxRetries: 3, itemTimeout: 30000, maxProcessTime: 5000 });
  });

  it("keeps one item per id with the higher priority and the first URL", () => {
    const q = new AssetCacheQueue({}, scriptedStore().store);
    q.enqueue("a", "https://x/1.png", "image", 40);
    q.enqueue("a", "https://x/2.png", "image", 90);
    q.enqueue("a", "https://x/3.png", "image", 10);
    q.enqueueBatch([{ id: "b", url: "https://x/b.png", priority: 0 }, { id: "c", url: "https://x/c.mp4", type: "video", priority: 500 }]);
    expect(q.snapshot().map(({ id, url, type, priority }) => ({ id, url, type, priority }))).toEqual([
      { id: "a", url: "https://x/1.png", type: "image", priority: 90 },
      { id: "b", url: "https://x/b.png", type: "image", priority: 50 },
      { id: "c", url: "https://x/c.mp4", type: "video", priority: 100 },
    ]);
  });

  it("stores an item on its third attempt and drops one that fails three times (two retries)", async () => {
    const { store, saves, stored } = scriptedStore({ ok: [false, false, true], bad: [false, false, false, true] });
    const q = new AssetCacheQueue({ maxRetries: 2 }, store);
    q.enqueue("ok", "https://x/ok.png");
    q.enqueue("bad", "https://x/bad.png");
    await vi.runAllTimersAsync();
    expect(saves).toEqual(["ok", "bad", "ok", "bad", "ok", "bad"]);
    expect(stored).toEqual({ ok: "https://x/ok.png" });
    expect(q.size).toBe(0);
  });

  it("takes the batch by priority, skips what is stored under the same URL, and drops an item whose save throws", async () => {
    const { store, saves } = scriptedStore({ boom: ["throw"] }, { have: "https://x/have.png", old: "https://x/old.png" });
    const q = new AssetCacheQueue({ batchSize: 2 }, store);
    q.enqueue("low", "https://x/low.png", "image", 10);
    q.enqueue("have", "https://x/have.png", "image", 90);
    q.enqueue("old", "https://x/new.png", "image", 80);
    q.enqueue("boom", "https://x/boom.png", "image", 80);
    await vi.runOnlyPendingTimersAsync();
    // First pass: "have" (stored already) and "old" (a new URL); ties keep their order.
    expect(saves).toEqual(["old"]);
    expect(q.snapshot().map((i) => i.id)).toEqual(["low", "boom"]);
    await vi.runAllTimersAsync();
    expect(saves).toEqual(["old", "boom", "low"]);
    expect(q.size).toBe(0);
  });

  it("yields a pass after maxProcessTime and goes on in the next", async () => {
    const saves: string[] = [];
    const slow: AssetCacheStore = {
      getAssetRecord: async () => null,
      saveAsset: async (id) => {
        saves.push(id);
        await new Promise((r) => setTimeout(r, 3000));
        return true;
      },
    };
    const q = new AssetCacheQueue({}, slow);
    for (const id of ["a", "b", "c"]) q.enqueue(id, `https://x/${id}`);
    await vi.advanceTimersByTimeAsync(4000);
    // Queued during the first pass, whose batch is fixed: only a new pass can take it first.
    q.enqueue("urgent", "https://x/u", "image", 90);
    await vi.runAllTimersAsync();
    // a and b took 6 s, so the first pass stopped before c.
    expect(saves).toEqual(["a", "b", "urgent", "c"]);
  });
});
