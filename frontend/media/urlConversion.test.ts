// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { describeImage, fakeCanvasKit, fakeImage, quietConsole } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

type Mod = typeof import("./urlConversion");
let u: Mod;

beforeEach(async () => {
  quietConsole();
  fakeCanvasKit.drawJpeg.mockClear();
  vi.resetModules();
  u = await import("./urlConversion");
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** Answers every fetch with the bytes of this data URL. */
function serve(dataUrl: string, delayMs = 0): void {
  const bytes = Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");
  const type = dataUrl.slice(5, dataUrl.indexOf(";"));
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => {
      if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
      return new Response(new Blob([bytes], { type }));
    }),
  );
}

describe("compressImage", () => {
  it("keeps a JPEG under half a MiB as it is", async () => {
    const jpeg = fakeImage(800, 600, { mime: "image/jpeg", length: 400 * 1024 });
    expect(await u.compressImage(jpeg)).toBe(jpeg);
    expect(fakeCanvasKit.drawJpeg).not.toHaveBeenCalled();
  });

  it("re-encodes a large opaque PNG as a 2048-pixel JPEG at 0.85", async () => {
    const out = await u.compressImage(fakeImage(4000, 3000, { length: 1024 * 1024 }));
    expect(await describeImage(out)).toMatchObject({ width: 2048, height: 1536, mime: "image/jpeg" });
    expect(fakeCanvasKit.drawJpeg).toHaveBeenCalledWith(expect.anything(), 2048, 1536, 0.85, { opaque: true, smoothing: "high" });
  });

  it("does not flatten an image with transparency", async () => {
    const cutout = fakeImage(4000, 3000, { alpha: true, length: 1024 * 1024 });
    expect(await u.compressImage(cutout)).toBe(cutout);
  });

  it("answers the input when the image does not load", async () => {
    expect(await u.compressImage("data:image/png;base64,bm9wZQ==")).toBe("data:image/png;base64,bm9wZQ==");
  });
});

describe("convertUrlsToDataURLs", () => {
  it("embeds remote images compressed, except in preserved fields and masks", async () => {
    serve(fakeImage(3000, 3000));
    const value = {
      content: "https://x.test/a.png",
      extra_content: "https://x.test/b.png",
      other: "https://x.test/c.png",
      maskUrl: "https://x.test/mask.png",
    };
    const out = await u.convertUrlsToDataURLs(value, 0, undefined, undefined, undefined, { preserveOriginalFields: ["content"] });
    const sizes = Object.fromEntries(await Promise.all(Object.entries(out).map(async ([k, v]) => [k, (await describeImage(v)).width])));
    expect(sizes).toEqual({ content: 3000, extra_content: 3000, other: 2048, maskUrl: 3000 });
  });

  it("turns a URL that answers too late into the placeholder and lists it", async () => {
    serve(fakeImage(10, 10), 200);
    const failures: string[] = [];
    const out = await u.convertUrlsToDataURLs(["https://slow.test/a.png"], 0, undefined, undefined, failures, {
      onFailedBehavior: "placeholder",
      timeoutMs: 50,
    });
    expect(out).toEqual([u.PLACEHOLDER_IMAGE]);
    expect(failures).toEqual(["https://slow.test/a.png"]);
    expect(atob(u.PLACEHOLDER_IMAGE.split(",")[1]!)).toContain(">N/A</text>");
  });

  it("keeps the order of long lists and reports progress", async () => {
    serve(fakeImage(10, 10, { mime: "image/jpeg" }));
    const list = Array.from({ length: 23 }, (_, i) => (i % 2 ? `https://x.test/${i}.jpg` : `text ${i}`));
    const progress: number[] = [];
    const counter = { count: u.countUrls(list), current: 0 };
    const out = await u.convertUrlsToDataURLs(list, 0, (p) => progress.push(p), counter);
    expect(counter.count).toBe(11);
    expect(out.filter((v, i) => i % 2 === 0)).toEqual(list.filter((_, i) => i % 2 === 0));
    expect(out.filter((v) => v.startsWith("data:image/jpeg"))).toHaveLength(11);
    expect(progress.at(-1)).toBe(100);
  });

  it.each([
    ["/Users/u/a.PNG", true],
    ["/Users/u/notes.txt", false],
    ["C:\\pics\\a.bin", true],
    ["file:///tmp/a", true],
    [" https://x.test/a ", true],
    ["data:image/png;base64,AAAA", false],
    ["plain words", false],
  ])("converts %j: %s", (text, converted) => {
    expect(u.isConvertibleUrl(text)).toBe(converted);
  });
});
