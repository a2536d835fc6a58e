// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { describeImage, ensureWindow, fakeCanvasKit, fakeImage, freshIndexedDb, installFakeDesktop, quietConsole, until } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

let store: typeof import("./thumbnailStore")["thumbnailStore"];

async function load(): Promise<void> {
  vi.resetModules();
  store = (await import("./thumbnailStore")).thumbnailStore;
}

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  freshIndexedDb();
  fakeCanvasKit.drawJpeg.mockClear();
  await load();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeFakeShell();
});

const sizeOf = async (dataUrl: string | null): Promise<string> => {
  const d = await describeImage(dataUrl!);
  return `${d.width}x${d.height}`;
};

describe("thumbnails and previews", () => {
  it.each([
    ["a 30 KiB data URL", 30 * 1024, true],
    ["a 20 KiB data URL", 20 * 1024, false],
  ])("a 200×200 image as %s (%i characters) gets them: %s", async (_n, length, made) => {
    await store.storeWithThumbnails("img", fakeImage(200, 200, { length }));
    expect(store.hasThumbnail("img")).toBe(made);
    expect(store.hasPreview("img")).toBe(made);
  });

  it("stores a 128-pixel thumbnail and a 720-pixel preview that outlive the memory caches", async () => {
    await store.storeWithThumbnails("img", fakeImage(3000, 1500));
    expect(await sizeOf(await store.getThumbnail("img"))).toBe("128x64");
    expect(await sizeOf(await store.getPreview("img"))).toBe("720x360");
    const qualities = fakeCanvasKit.drawJpeg.mock.calls.map((c) => c[3]).sort();
    expect(qualities).toEqual([0.36, 0.5]);

    await store.generateAndStoreStandardSizes("img", fakeImage(3000, 1500));
    store.clearMemoryCache();
    expect(store.hasThumbnail("img")).toBe(false);
    expect(store.getStats()).toEqual({ thumbnails: 0, previews: 0, metadata: 0 });
    expect(await sizeOf(await store.getThumbnail("img"))).toBe("128x64");
    expect(await sizeOf(await store.getBestMatchThumbnail("img", 300))).toBe("256x128");

    await load(); // a new page over the same database
    expect(await sizeOf(await store.getPreview("img"))).toBe("720x360");
    await store.delete("img");
    expect(await store.getThumbnail("img")).toBeNull();
    expect(await store.getBestMatchThumbnail("img", 300)).toBeNull(); // the metadata went with it
  });

  it("ignores texts that are not image data URLs", async () => {
    await store.storeWithThumbnails("x", "https://x.test/a.png");
    await store.storeWithThumbnails("y", "data:video/mp4;base64,AAAA");
    expect(fakeCanvasKit.drawJpeg).not.toHaveBeenCalled();
  });

  it.each([
    [0.2, "thumb"],
    [0.5, "preview"],
    [1.0, "fallback"],
  ])("getImageForZoom at %f answers the %s", async (zoom, expected) => {
    await store.storeWithThumbnails("img", fakeImage(1000, 1000));
    const got = await store.getImageForZoom("img", zoom, "fallback");
    const name = got === "fallback" ? "fallback" : (await sizeOf(got)) === "128x128" ? "thumb" : "preview";
    expect(name).toBe(expected);
  });

  it("saves the preview into the cache directory as preview_<id>", async () => {
    installFakeDesktop();
    const { localCacheManager } = await import("./localCacheManager");
    await localCacheManager.setDirectoryPathVelmik("/c");
    await store.storeWithThumbnails("img", fakeImage(1000, 500));
    await until(() => localCacheManager.hasThumbnail("img", "preview"));
    expect(localCacheManager.getManifest()!.assets.preview_img!.fileName).toMatch(/^thumbnails\//);
  });
});

describe("images saved in the asset store", () => {
  const image = (bytes: number, type = "image/png"): Blob => new Blob(["IMG:1000:800:0;".padEnd(bytes, "x")], { type });

  it("get thumbnails while a cache directory is in use, when large, remote and pictures", async () => {
    installFakeDesktop();
    const { localCacheManager } = await import("./localCacheManager");
    const { assetStore } = await import("./assetStore");
    const made = vi.spyOn(store, "storeWithThumbnails");
    await assetStore.saveBlobAsset("before", image(60_000), "https://x.test/before.png");
    await localCacheManager.setDirectoryPathVelmik("/c");
    await assetStore.saveBlobAsset("small", image(51_200), "https://x.test/small.png");
    await assetStore.saveBlobAsset("local_drop", image(60_000), "file://canvas-import/a.png", "local");
    await assetStore.saveBlobAsset("clip", image(60_000, "video/mp4"), "https://x.test/clip.mp4");
    await assetStore.saveBlobAsset("big", image(60_000), "https://x.test/big.png");
    await until(() => localCacheManager.hasThumbnail("big", "preview"));
    expect(made.mock.calls.map(([id]) => id)).toEqual(["big"]);
  });
});

describe("standard sizes", () => {
  it.each([
    [3000, 1000, [128, 256, 512, 1024, 2048]],
    [600, 400, [128, 256, 512]],
    [250, 250, []],
  ])("a %i×%i image gets %j", async (w, h, sizes) => {
    await store.generateAndStoreStandardSizes("img", fakeImage(w, h));
    const made = await Promise.all(STANDARD.map((s) => store.getBestMatchThumbnail("img", s)));
    const longSides = await Promise.all(made.map(async (d) => (d ? Math.max(...(await sizeOf(d)).split("x").map(Number)) : null)));
    expect([...new Set(longSides.filter((n) => n !== null))].sort((a, b) => a! - b!)).toEqual(sizes);
  });

  it("answers the largest size not above the one asked for, else the smallest", async () => {
    await store.generateAndStoreStandardSizes("img", fakeImage(600, 600));
    await load();
    expect(await sizeOf(await store.getBestMatchThumbnail("img", 300))).toBe("256x256");
    expect(await sizeOf(await store.getBestMatchThumbnail("img", 100))).toBe("128x128");
    expect(await store.getBestMatchThumbnail("nothing", 100)).toBeNull();
  });
});
const STANDARD = [128, 256, 512, 1024, 2048];

describe("worker", () => {
  class FakeWorker {
    static created: FakeWorker[] = [];
    static answer: ((msg: { id: string; imageData: string; maxSize: number }) => unknown) | null = null;
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { message: string }) => void) | null = null;
    posted: unknown[] = [];
    constructor(
      readonly url: URL,
      readonly options: WorkerOptions,
    ) {
      FakeWorker.created.push(this);
    }
    postMessage(msg: { id: string; imageData: string; maxSize: number }): void {
      this.posted.push(msg);
      const reply = FakeWorker.answer?.(msg);
      if (reply) queueMicrotask(() => this.onmessage?.({ data: reply }));
    }
    terminate(): void {}
  }

  beforeEach(async () => {
    FakeWorker.created = [];
    FakeWorker.answer = null;
    vi.stubGlobal("Worker", FakeWorker);
    vi.stubGlobal("OffscreenCanvas", class {});
    await load();
  });

  it("starts one module worker and takes its answers", async () => {
    FakeWorker.answer = (m) => ({ type: "result", id: m.id, thumbnailData: "data:image/jpeg;base64,V09SS0VS" });
    expect(await store.generateThumbnail("data:image/png;base64,AAAA", 128, 0.5)).toBe("data:image/jpeg;base64,V09SS0VS");
    await store.generateThumbnail("data:image/png;base64,AAAA");
    expect(FakeWorker.created).toHaveLength(1);
    expect(FakeWorker.created[0]!.options).toEqual({ type: "module" });
    expect(String(FakeWorker.created[0]!.url)).toMatch(/thumbnailWorker\.ts$/);
    expect(FakeWorker.created[0]!.posted[0]).toMatchObject({ type: "generate", maxSize: 128, quality: 0.5 });
    expect(fakeCanvasKit.drawJpeg).not.toHaveBeenCalled();
  });

  it("draws on the page when the worker reports an error", async () => {
    FakeWorker.answer = (m) => ({ type: "result", id: m.id, thumbnailData: "", error: "decode failed" });
    expect(await sizeOf(await store.generateThumbnail(fakeImage(512, 256), 128))).toBe("128x64");
  });

  it("draws on the page after five seconds when the worker never answers", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const pending = Promise.all([store.generateThumbnail(fakeImage(400, 400), 100), store.generateThumbnail(fakeImage(50, 50), 100)]);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(fakeCanvasKit.drawJpeg).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    const [a, b] = await pending;
    expect([await sizeOf(a), await sizeOf(b)]).toEqual(["100x100", "50x50"]);
  });

  it("hands every queued request to the page when the worker fails, and starts a new one next time", async () => {
    const pending = store.generateThumbnail(fakeImage(300, 300), 128);
    FakeWorker.created[0]!.onerror?.({ message: "script failed" });
    expect(await sizeOf(await pending)).toBe("128x128");
    FakeWorker.answer = (m) => ({ type: "result", id: m.id, thumbnailData: "data:image/jpeg;base64,TkVX" });
    expect(await store.generateThumbnail(fakeImage(300, 300))).toBe("data:image/jpeg;base64,TkVX");
    expect(FakeWorker.created).toHaveLength(2);
  });

  it("answers the input itself when the page cannot draw it either", async () => {
    FakeWorker.answer = (m) => ({ type: "result", id: m.id, thumbnailData: "", error: "x" });
    expect(await store.generateThumbnail("data:image/png;base64,bm90IGFuIGltYWdl")).toBe("data:image/png;base64,bm90IGFuIGltYWdl");
  });
});
