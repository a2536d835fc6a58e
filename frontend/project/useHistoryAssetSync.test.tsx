import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HistoryItem } from "../editor/types";
import { assetStore } from "../media/assetStore";
import { quietConsole } from "../media/test-support";
import { linkHistoryAsset, useHistoryAssetSync } from "./useHistoryAssetSync";

const LOCAL = "blob:http://page/local";
const item = (over: Partial<HistoryItem> & { id: HistoryItem["id"] }): HistoryItem => ({
  url: "https://x.test/u.png",
  audioUrl: "https://x.test/a.mp3",
  mjImages: ["https://x.test/0.png", "https://x.test/1.png", "https://x.test/2.png"],
  mjOriginalUrl: "https://x.test/grid.png",
  thumbnailUrl: "https://x.test/t.jpg",
  ...over,
});

describe("linking a history item to its local copy", () => {
  const before = item({ id: "123" });
  it.each<[string, Partial<HistoryItem> | null]>([
    ["123", { url: LOCAL, _assetId: "123" }],
    ["123_audio", { audioUrl: LOCAL, _audioAssetId: "123_audio" }],
    ["123_mj_2", { mjImages: ["https://x.test/0.png", "https://x.test/1.png", LOCAL], _mjAssetIds: ["123_mj_2"] }],
    ["123_mj_original", { mjOriginalUrl: LOCAL, _mjOriginalAssetId: "123_mj_original" }],
    ["123_thumbnail", { thumbnailUrl: LOCAL, _thumbnailAssetId: "123_thumbnail" }],
    ["123_mj_3", null],
    ["123_mj_x", null],
    ["123_other", null],
    ["124", null],
  ])("asset %s", (assetId, change) => {
    const list = [item({ id: "9" }), before];
    const out = linkHistoryAsset(list, assetId, LOCAL);
    if (!change) return expect(out).toBe(list);
    expect(out[0]).toBe(list[0]);
    expect(out[1]).toEqual({ ...before, ...change });
    expect(before.mjImages![2]).toBe("https://x.test/2.png");
  });

  it("records a grid entry's asset id once", () => {
    const once = linkHistoryAsset([item({ id: "7", _mjAssetIds: ["7_mj_0"] })], "7_mj_0", LOCAL);
    expect(once[0]!._mjAssetIds).toEqual(["7_mj_0"]);
    expect(linkHistoryAsset(once, "7_mj_1", LOCAL)[0]!._mjAssetIds).toEqual(["7_mj_0", "7_mj_1"]);
  });

  it("leaves a local URL alone, never matches an id holding '_', and matches a numeric id by its digits", () => {
    const local = [item({ id: "5", url: "blob:http://page/old" })];
    expect(linkHistoryAsset(local, "5", LOCAL)).toBe(local);
    const underscored = [item({ id: "12_3" })];
    expect(linkHistoryAsset(underscored, "12_3", LOCAL)).toBe(underscored);
    const numeric = [item({ id: 77 as unknown as string })];
    expect(linkHistoryAsset(numeric, "77_thumbnail", LOCAL)[0]!.thumbnailUrl).toBe(LOCAL);
  });
});

afterEach(() => vi.restoreAllMocks());

it("follows every asset the store saves until unmounted", async () => {
  quietConsole();
  let list: HistoryItem[] = [item({ id: "h1" })];
  const setHistory = vi.fn((update: (l: HistoryItem[]) => HistoryItem[]) => {
    list = update(list);
  });
  // The page's blob URLs do not exist here; the store answers with a stand-in.
  vi.spyOn(assetStore, "getAssetUrl").mockImplementation(async (id) => (id === "h1_audio" ? LOCAL : null));
  const { unmount } = renderHook(() => useHistoryAssetSync(list, setHistory));
  expect(await assetStore.saveBlobAsset("h1_audio", new Blob(["a"], { type: "audio/mpeg" }), "https://x.test/a.mp3")).toBe(true);
  await waitFor(() => expect(list[0]!.audioUrl).toBe(LOCAL));
  // No URL for the asset: the list is not touched.
  expect(await assetStore.saveBlobAsset("h1_thumbnail", new Blob(["b"]), "https://x.test/b")).toBe(true);
  unmount();
  expect(await assetStore.saveBlobAsset("h1", new Blob(["c"]), "https://x.test/c")).toBe(true);
  await new Promise((r) => setTimeout(r, 20));
  expect(setHistory).toHaveBeenCalledTimes(1);
  expect(list[0]!.url).toBe("https://x.test/u.png");
});
