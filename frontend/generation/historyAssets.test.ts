import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onFrameEvent } from "../editor/events";
import { assetCacheQueue } from "../media/assetCacheQueue";
import { ensureHistoryItemAssetsDownloaded, getViduVideoAssetId, historyAssetEntries } from "./historyAssets";

beforeEach(() => {
  // No pass runs: the queue's contents are what is checked.
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ensureHistoryItemAssetsDownloaded", () => {
  it("queues the result, skips an audio equal to it, queues the grid images, and announces the count", async () => {
    const seen: unknown[] = [];
    const stop = onFrameEvent("allAssetsDownloadComplete", (d) => seen.push(d));
    await ensureHistoryItemAssetsDownloaded({ id: "h1", url: "https://r.example/a.png", audioUrl: "https://r.example/a.png", mjImages: ["https://r.example/1.png", "", "https://r.example/3.png"] }, "t1");
    stop();
    expect(seen).toEqual([{ taskId: "t1", queued: 3 }]);
    expect(assetCacheQueue.snapshot().map(({ id, type, priority }) => [id, type, priority])).toEqual([
      ["t1", "image", 100],
      ["t1_mj_0", "image", 60],
      ["t1_mj_2", "image", 60],
    ]);
  });

  it("names each medium by its role and kind", () => {
    const vidu = "https://prod-ss-vidu.s3.amazonaws.com/out/clip.mp4?sig=1";
    const entries = historyAssetEntries(
      { id: "h", type: "video", url: vidu, audioUrl: "https://r.example/s.wav", mjImages: ["https://r.example/m.mp4"], mjOriginalUrl: "https://r.example/o.png", thumbnailUrl: "https://r.example/t.jpg" },
      "t2",
    );
    expect(entries.map(({ id, type, priority }) => [id, type, priority])).toEqual([
      ["t2_vidu_clipmp4sig1", "video", 100],
      ["t2_audio", "audio", 80],
      ["t2_mj_0", "video", 60],
      ["t2_mj_original", "image", 60],
      ["t2_thumbnail", "image", 30],
    ]);
    expect(historyAssetEntries({ id: "h", url: "https://r.example/track.flac" }, "t3")).toEqual([{ id: "t3", url: "https://r.example/track.flac", type: "audio", priority: 100 }]);
  });

  it("announces nothing for an item without media", async () => {
    const seen: unknown[] = [];
    const stop = onFrameEvent("allAssetsDownloadComplete", (d) => seen.push(d));
    await ensureHistoryItemAssetsDownloaded({ id: "h" }, "t4");
    stop();
    expect(seen).toEqual([]);
  });
});

describe("getViduVideoAssetId", () => {
  it.each([
    ["https://x.vidu.com/a b-c.mp4?x", "t1_vidu_ab-cmp4x"],
    ["https://x.vidu.com/out/", "t1_vidu_1700000000000"],
    [`https://x.vidu.com/${"n".repeat(50)}.mp4`, `t1_vidu_${"n".repeat(36)}`],
  ])("%s → %s", (url, id) => expect(getViduVideoAssetId("t1", url)).toBe(id));
});
