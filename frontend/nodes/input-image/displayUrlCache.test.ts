import { afterEach, describe, expect, it, vi } from "vitest";
import { DISPLAY_BLOB_THRESHOLD, DisplayUrlCache } from "./displayUrlCache";

const big = (i: number) => `data:image/png;base64,${String(i).padStart(8, "0")}${"A".repeat(DISPLAY_BLOB_THRESHOLD)}`;

afterEach(() => vi.restoreAllMocks());

describe("display URL cache", () => {
  it("keeps 20 conversions: the 21st drops and releases the oldest, unmount releases the rest", () => {
    const revoked: string[] = [];
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((u) => void revoked.push(u));
    let made = 0;
    const cache = new DisplayUrlCache(20, () => `blob:test/${++made}`);
    for (let i = 0; i < 20; i++) cache.displayUrl(big(i));
    expect(cache.displayUrl(big(0))).toBe("blob:test/1");
    expect(made).toBe(20);
    cache.displayUrl(big(20));
    expect(cache.size).toBe(20);
    expect(revoked).toEqual(["blob:test/1"]);
    // The dropped one is converted again when shown again, dropping the next oldest.
    expect(cache.displayUrl(big(0))).toBe("blob:test/22");
    cache.releaseAll();
    expect(revoked).toHaveLength(22);
    expect(cache.size).toBe(0);
  });

  it("shows small data URLs and other URLs as they are", () => {
    const cache = new DisplayUrlCache(20, () => "blob:never");
    for (const url of ["data:image/png;base64,AAAA", "blob:x/1", "https://a/b.png", `data:video/mp4;base64,${"A".repeat(DISPLAY_BLOB_THRESHOLD)}`]) {
      expect(cache.displayUrl(url)).toBe(url);
    }
    expect(cache.size).toBe(0);
  });

  it("a large picture is converted once and its blob URL reused on later renders", () => {
    const cache = new DisplayUrlCache();
    const url = `data:image/png;base64,${"AAAA".repeat(DISPLAY_BLOB_THRESHOLD / 4 + 1)}`;
    const first = cache.displayUrl(url);
    expect(first.startsWith("blob:")).toBe(true);
    expect(cache.displayUrl(url)).toBe(first);
    cache.releaseAll();
  });
});
