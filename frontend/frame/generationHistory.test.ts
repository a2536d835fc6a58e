import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEditorStore } from "../editor/store";
import {
  dedupeHistory, HISTORY_KEY, historyStorageCap, initializeHistory, restoreAssetsFromAssetStore, useGenerationHistory,
  writeStoredHistory, type HistoryItem,
} from "./generationHistory";

const items = (n: number, prefix = "h"): HistoryItem[] => Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}` }));
// A store of its own per test, so one test's history never reaches the next.
const mountHistory = () => {
  const editor = createEditorStore();
  return renderHook(() => useGenerationHistory(localStorage, editor));
};
const stored = () => JSON.parse(localStorage.getItem(HISTORY_KEY) ?? "null") as HistoryItem[] | null;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("stored copy", () => {
  it.each([
    ["MacIntel", "", 1000],
    ["Win32", "", 1000],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)", 500],
    ["", "Mozilla/5.0 (Macintosh)", 1000],
  ])("caps at the platform's size (%s %s)", (platform, ua, cap) => expect(historyStorageCap(platform, ua)).toBe(cap));

  it("keeps the first item of each id", () => {
    expect(dedupeHistory([{ id: "a", n: 1 }, { id: "b" }, { id: "a", n: 2 }])).toEqual({ items: [{ id: "a", n: 1 }, { id: "b" }], dropped: ["a"] });
  });

  it("stores the newest items up to the cap", () => {
    writeStoredHistory(localStorage, items(1001), 1000);
    expect(stored()).toHaveLength(1000);
    expect(stored()?.[0]?.id).toBe("h0");
  });

  it("falls back to the newest 100 on a full storage, and clears when even that fails", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const full = new DOMException("full", "QuotaExceededError");
    const real = Storage.prototype.setItem;
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementationOnce(() => { throw full; });
    expect(writeStoredHistory(localStorage, items(300), 1000)).toBe("trimmed");
    expect(stored()).toHaveLength(100);
    spy.mockImplementation(() => { throw full; });
    expect(writeStoredHistory(localStorage, items(300), 1000)).toBe("cleared");
    expect(localStorage.getItem(HISTORY_KEY)).toBeNull();
    spy.mockImplementation(real);
  });

  it("loads a stored list with duplicates once and writes the cleaned list back", () => {
    localStorage.setItem(HISTORY_KEY, JSON.stringify([{ id: "a" }, { id: "a" }, { id: "b" }]));
    expect(initializeHistory(localStorage).map((i) => i.id)).toEqual(["a", "b"]);
    expect(stored()?.map((i) => i.id)).toEqual(["a", "b"]);
    localStorage.setItem(HISTORY_KEY, "{not json");
    expect(initializeHistory(localStorage)).toEqual([]);
  });
});

describe("useGenerationHistory", () => {
  it("reads after 100 ms, writes a second after a change, and writes a deletion at once", () => {
    vi.useFakeTimers();
    localStorage.setItem(HISTORY_KEY, JSON.stringify(items(2)));
    const { result } = mountHistory();
    expect(result.current.history).toEqual([]);
    act(() => void vi.advanceTimersByTime(100));
    expect(result.current.history.map((i) => i.id)).toEqual(["h0", "h1"]);

    act(() => result.current.setHistory((h) => [{ id: "new" }, ...h, { id: "new" }]));
    expect(result.current.history.map((i) => i.id)).toEqual(["new", "h0", "h1"]);
    expect(stored()).toHaveLength(2);
    act(() => void vi.advanceTimersByTime(1000));
    expect(stored()?.map((i) => i.id)).toEqual(["new", "h0", "h1"]);

    act(() => result.current.setHistory((h) => h.filter((i) => i.id !== "h0")));
    expect(stored()?.map((i) => i.id)).toEqual(["new", "h1"]);
  });

  it("keeps items added before the stored list was read in front of it", () => {
    vi.useFakeTimers();
    localStorage.setItem(HISTORY_KEY, JSON.stringify(items(2)));
    const { result } = mountHistory();
    act(() => result.current.setHistory((h) => [{ id: "early" }, { id: "h1" }, ...h]));
    act(() => void vi.advanceTimersByTime(100));
    expect(result.current.history.map((i) => i.id)).toEqual(["early", "h1", "h0"]);
  });
});

it("restores media addresses from the asset store and counts misses", async () => {
  const list: HistoryItem[] = [
    { id: "a", url: "https://x/a.png", _assetId: "A", _mjAssetIds: ["M1", "gone"] },
    { id: "b", _assetId: "gone", _thumbnailAssetId: "T" },
  ];
  const urls: Record<string, string> = { A: "blob:a", M1: "blob:m1", T: "blob:t" };
  const res = await restoreAssetsFromAssetStore(list, async (id) => urls[id] ?? null, 0);
  expect(res).toEqual({ ok: 2, failed: 1 });
  expect(list[0]).toMatchObject({ url: "blob:a", mjImages: ["blob:m1"] });
  expect(list[1]).toMatchObject({ thumbnailUrl: "blob:t" });
});
