// @vitest-environment node
import JSZip from "jszip";
import { describe, expect, it, vi } from "vitest";
import { buildAssetZip } from "./assetZip";
import { archiveName, assetExtension, cutHistory, historyKeepCount, intervalMinutes, replacesShownHeap, zipEntryName } from "./storageRules";

describe("autosave interval", () => {
  it.each([["abc", 5], ["90", 60], ["0", 1], ["-3", 1], ["7.9", 7], ["", 5], ["12", 12]])("%j → %i minutes", (text, n) => expect(intervalMinutes(text)).toBe(n));
});

describe("memory clean-up", () => {
  it("keeps the newest 500 of 1,234 on macOS and Windows, 200 elsewhere", () => {
    const history = Array.from({ length: 1234 }, (_, i) => i);
    const mac = cutHistory(history, historyKeepCount("mac"));
    expect([mac.kept.length, mac.removed, mac.kept[0]]).toEqual([500, 734, 0]);
    expect(historyKeepCount("windows")).toBe(500);
    expect(cutHistory(history, historyKeepCount("other")).removed).toBe(1034);
    expect(cutHistory([1, 2], 200)).toEqual({ kept: [1, 2], removed: 0 });
  });

  it("replaces the shown heap reading at first, every third tick, or at a change of 0.03", () => {
    const at = (ratio: number) => ({ used: 0, total: 0, ratio, formatted: "" });
    expect([replacesShownHeap(null, at(0.5), 1), replacesShownHeap(at(0.5), at(0.52), 2), replacesShownHeap(at(0.5), at(0.52), 3), replacesShownHeap(at(0.5), at(0.53), 4)])
      .toEqual([true, false, true, true]);
  });
});

describe("archive names", () => {
  it.each([
    ["pic", "image/webp", "pic.webp"],
    ["doc", "application/pdf", "doc.bin"],
    ["v", "video/", "v.mp4"],
    ["a", "audio/mpeg; rate=44100", "a.mpeg"],
    ["none", "", "none.bin"],
    ["../../etc/passwd", "image/png", "____etc_passwd.png"],
    ["a\\b/c", "image/png", "a_b_c.png"],
  ])("%j (%s) → %s", (id, mime, name) => expect(zipEntryName(id, mime)).toBe(name));

  it("uses the image default when the subtype is empty, and dates the archive by UTC", () => {
    expect(assetExtension("image/")).toBe("png");
    expect(archiveName(new Date("2026-03-09T23:30:00-05:00"))).toBe("corvalendix-assets-2026-03-10.zip");
  });
});

describe("asset archive", () => {
  it("stores each record in the root, undeflated, and skips one that fails to read", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const records: Record<string, { blob: Blob; mimeType: string } | null> = {
      "a/b": { blob: new Blob(["one"]), mimeType: "image/webp" },
      a_b: { blob: new Blob(["two"]), mimeType: "image/webp" },
      empty: null,
    };
    const progress: number[] = [];
    const { blob, written } = await buildAssetZip(["a/b", "a_b", "bad", "empty"], async (id) => {
      if (id === "bad") throw new Error("unreadable");
      return records[id] ?? null;
    }, (current) => progress.push(current));
    expect([written, progress]).toEqual([2, [1, 2]]);
    const zip = await JSZip.loadAsync(await blob.arrayBuffer());
    expect(Object.keys(zip.files)).toEqual(["a_b.webp", "a_b (2).webp"]);
    expect(await zip.file("a_b (2).webp")!.async("string")).toBe("two");
    // Method 0 (stored) in the first local header.
    expect(new DataView(await blob.arrayBuffer()).getUint16(8, true)).toBe(0);
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining("Failed to export asset bad:"), expect.any(Error));
  });
});
