// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { ensureWindow, fakeCanvasKit, freshIndexedDb, installFakeDesktop, quietConsole, until, type FakeDesktop } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

const DIR = "/home/u/Documents/cache";
let store: typeof import("./assetStore")["assetStore"];
let mod: typeof import("./assetStore");
let cache: typeof import("./localCacheManager")["localCacheManager"];

async function load(): Promise<void> {
  vi.resetModules();
  mod = await import("./assetStore");
  store = mod.assetStore;
  cache = (await import("./localCacheManager")).localCacheManager;
}

const blobText = async (b: Blob | null | undefined): Promise<string | null> => (b ? b.text() : null);
const urlText = async (url: string | null): Promise<string> => (await fetch(url!)).text();

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  freshIndexedDb();
  await load();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeFakeShell();
});

describe("saving and reading", () => {
  it("keeps a typed record and hands out one cached blob URL", async () => {
    const blob = new Blob(["pixels"], { type: "image/png" });
    expect(await store.saveBlobAsset("local_n1", blob, "file://canvas-import/a.png", "local")).toBe(true);
    expect(await store.getAssetRecord("local_n1")).toMatchObject({
      id: "local_n1",
      mimeType: "image/png",
      size: 6,
      remoteUrl: "file://canvas-import/a.png",
      cacheSubdir: "local",
      cachedAt: expect.any(Number),
    });
    const url = await store.getAssetUrl("local_n1");
    expect(url).toMatch(/^blob:/);
    expect(await store.getAssetUrl("local_n1")).toBe(url);
    expect(await urlText(url)).toBe("pixels");
    expect(await store.hasAsset("local_n1")).toBe(true);
    expect(await store.getAllAssetIds()).toEqual(["local_n1"]);
    expect(await store.getStorageUsage()).toEqual({ totalSize: 6, count: 1, formattedSize: "6.00 B", blobUrlCacheSize: 1 });

    expect(await store.saveBlobAsset("untyped", new Blob(["x"]), "")).toBe(true);
    expect((await store.getAssetRecord("untyped"))?.mimeType).toBe("application/octet-stream");

    expect(await store.deleteAsset("local_n1")).toBe(true);
    expect(await store.getAssetUrl("local_n1")).toBeNull();
    await expect(fetch(url!)).rejects.toThrow();
    expect(await store.clearAll()).toBe(true);
    expect(await store.getAllAssets()).toEqual([]);
  });

  it.each([
    ["the same http URL", "https://x.test/a.png"],
    ["two empty URLs", ""],
  ])("keeps the stored blob for %s", async (_name, remoteUrl) => {
    await store.saveBlobAsset("a", new Blob(["old"]), remoteUrl);
    expect(await store.saveBlobAsset("a", new Blob(["new"]), remoteUrl)).toBe(true);
    expect(await blobText(await store.getAssetBlob("a"))).toBe("old");
  });

  it("revokes the old blob URL when an id is overwritten with another URL", async () => {
    await store.saveBlobAsset("a", new Blob(["old"]), "https://x.test/1.png");
    const first = await store.getAssetUrl("a");
    await store.saveBlobAsset("a", new Blob(["new"]), "https://x.test/2.png");
    await expect(fetch(first!)).rejects.toThrow();
    const second = await store.getAssetUrl("a");
    expect(second).not.toBe(first);
    expect(await urlText(second)).toBe("new");
  });

  it("renews a cached URL on a hit and replaces it after four hours without one", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    await store.saveBlobAsset("a", new Blob(["x"]), "");
    const first = await store.getAssetUrl("a");
    vi.advanceTimersByTime(3 * 3_600_000);
    expect(await store.getAssetUrl("a")).toBe(first);
    vi.advanceTimersByTime(3 * 3_600_000);
    expect(await store.getAssetUrl("a")).toBe(first);
    vi.advanceTimersByTime(4 * 3_600_000 + 1);
    const renewed = await store.getAssetUrl("a");
    expect(renewed).not.toBe(first);
    await expect(fetch(first!)).rejects.toThrow();
  });

  it("drops the least recently renewed URL beyond the cap without revoking it", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const cap = mod.MAX_BLOB_URL_CACHE_SIZE;
    const urls: string[] = [];
    for (let i = 0; i <= cap; i++) {
      vi.advanceTimersByTime(1);
      await store.saveBlobAsset(`id${i}`, new Blob([`c${i}`]), "");
      urls.push((await store.getAssetUrl(`id${i}`))!);
      if (i === 0) continue;
      if (i === 1) {
        vi.advanceTimersByTime(1);
        await store.getAssetUrl("id0"); // renewed: id1 is now the least recent
      }
    }
    expect((await store.getStorageUsage()).blobUrlCacheSize).toBe(cap);
    expect(await urlText(urls[1]!)).toBe("c1");
    expect(await store.getAssetUrl("id0")).toBe(urls[0]);
    expect(await store.getAssetUrl("id1")).not.toBe(urls[1]);
  });

  it("calls listeners after each save and survives one that throws", async () => {
    const seen: string[] = [];
    store.addListener(() => {
      throw new Error("boom");
    });
    const stop = store.addListener((id, record) => seen.push(`${id}:${record.size}`));
    await store.saveBlobAsset("a", new Blob(["12"]), "");
    stop();
    await store.saveBlobAsset("b", new Blob(["1"]), "");
    expect(seen).toEqual(["a:2"]);
    expect(console.error).toHaveBeenCalledWith("[AssetStore] Listener error:", expect.any(Error));
  });

  it("finds a signed storage result by its path under another query", async () => {
    await store.saveBlobAsset("h1", new Blob(["video"]), "https://prod.vidu.cn/out/abc.mp4?sig=1&exp=2");
    expect(await blobText(await store.getAssetBlobByRemoteUrl("https://prod.vidu.cn/out/abc.mp4?sig=1&exp=2"))).toBe("video");
    expect(await blobText(await store.getAssetBlobByRemoteUrl("https://other.vidu.cn/out/abc.mp4?sig=9"))).toBe("video");
    expect(await store.getAssetBlobByRemoteUrl("https://plain.test/out/abc.mp4?sig=9")).toBeNull();
  });
});

describe("downloads", () => {
  it("fetches a URL, types an untyped video and answers false on an HTTP error", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) =>
        url.includes("missing")
          ? new Response("no", { status: 404, statusText: "Not Found" })
          : new Response(new Blob(["movie"]), { status: 200 }),
      ),
    );
    expect(await store.saveAsset("h1_video", "https://cdn.test/r.mp4")).toBe(true);
    expect(await store.getAssetRecord("h1_video")).toMatchObject({ mimeType: "video/mp4", remoteUrl: "https://cdn.test/r.mp4" });
    expect(await store.saveAsset("h2", "https://cdn.test/missing.png")).toBe(false);
    expect(await store.saveAsset("h1_video", "https://cdn.test/r.mp4")).toBe(true);
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it("downloads a video through the backend in the desktop app", async () => {
    const desktop = installFakeDesktop();
    desktop.shell.invoke = async (cmd, args) => {
      desktop.shell.calls.push({ cmd, args });
      return Array.from(new TextEncoder().encode("from backend"));
    };
    expect(await store.saveAsset("h1", "https://cdn.test/clip.webm")).toBe(true);
    expect(desktop.calls("download_file_bypass_cors")).toEqual([{ url: "https://cdn.test/clip.webm" }]);
    expect(await store.getAssetRecord("h1")).toMatchObject({ mimeType: "video/mp4" });
    expect(await blobText(await store.getAssetBlob("h1"))).toBe("from backend");
  });

  it("copies the full asset behind a registered display URL", async () => {
    const { registerDisplayUrlAssetId } = await import("./displayUrlRegistry");
    await store.saveBlobAsset("full", new Blob(["full size"], { type: "image/png" }), "https://x.test/full.png", "thumbnails");
    const display = URL.createObjectURL(new Blob(["small"]));
    registerDisplayUrlAssetId(display, "full");
    expect(await store.saveAsset("copy", display)).toBe(true);
    expect(await store.getAssetRecord("copy")).toMatchObject({ remoteUrl: "https://x.test/full.png", cacheSubdir: "thumbnails" });
    expect(await blobText(await store.getAssetBlob("copy"))).toBe("full size");
  });

  it("persists blob results of completed history items once", async () => {
    const url = URL.createObjectURL(new Blob(["result"], { type: "image/png" }));
    const mj = URL.createObjectURL(new Blob(["grid 1"], { type: "image/png" }));
    const history = [
      { id: "h1", status: "completed", url, mjImages: ["https://x.test/0.png", mj] },
      { id: "h2", status: "generating", url },
    ];
    await mod.persistHistoryBlobs(history);
    expect((await store.getAllAssetIds()).sort()).toEqual(["h1", "h1_mj_1"]);
    expect(await blobText(await store.getAssetBlob("h1_mj_1"))).toBe("grid 1");
  });

  it("tries a history item again on the next change when the store refused it", async () => {
    const url = URL.createObjectURL(new Blob(["result"], { type: "image/png" }));
    const history = [{ id: "h1", status: "completed", url }];
    const save = vi.spyOn(store, "saveBlobAsset").mockResolvedValueOnce(false);
    await mod.persistHistoryBlobs(history);
    expect(await store.hasAsset("h1")).toBe(false);
    await mod.persistHistoryBlobs([...history]);
    expect(save).toHaveBeenCalledTimes(2);
    expect(await blobText(await store.getAssetBlob("h1"))).toBe("result");
  });
});

describe("with a cache directory", () => {
  let desktop: FakeDesktop;
  beforeEach(async () => {
    desktop = installFakeDesktop();
    await cache.setDirectoryPathVelmik(DIR);
  });

  it("writes every save to the folder and reads the folder first", async () => {
    await store.saveBlobAsset("a", new Blob(["bytes"], { type: "image/png" }), "https://x.test/a.png");
    await until(() => cache.hasAsset("a"));
    const { fileName } = cache.getManifest()!.assets.a!;
    desktop.files.set(`${DIR}/${fileName}`, new TextEncoder().encode("from disk"));
    expect(await blobText(await store.getAssetBlob("a"))).toBe("from disk");
    expect(await store.getAssetRecord("a")).toMatchObject({ mimeType: "image/png", remoteUrl: "https://x.test/a.png" });
  });

  it("never serves the old file after an id is saved again with new content", async () => {
    await store.saveBlobAsset("a", new Blob(["old"], { type: "image/png" }), "https://x.test/1.png");
    await until(() => cache.hasAsset("a"));
    expect(await urlText(await store.getAssetUrl("a"))).toBe("old");
    await store.saveBlobAsset("a", new Blob(["new"], { type: "image/png" }), "https://x.test/2.png");
    // At once, while the folder is still being written, and after it was.
    expect(await blobText(await store.getAssetBlob("a"))).toBe("new");
    await until(() => cache.getManifest()!.assets.a!.remoteUrl === "https://x.test/2.png");
    expect(await blobText((await cache.readAsset("a"))!.blob)).toBe("new");
    expect(await urlText(await store.getAssetUrl("a"))).toBe("new");
  });

  it("keeps serving the folder when the database does not open within five seconds", async () => {
    await store.saveBlobAsset("a", new Blob(["on disk"], { type: "image/png" }), "");
    await until(() => cache.hasAsset("a"));
    await cache.flushManifest();
    vi.resetModules();
    // A database that never answers.
    globalThis.indexedDB = { open: () => ({}) } as unknown as IDBFactory;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { assetStore } = await import("./assetStore");
    const { localCacheManager } = await import("./localCacheManager");
    await localCacheManager.setDirectoryPathVelmik(DIR);
    const opening = assetStore.init();
    await vi.advanceTimersByTimeAsync(5_000);
    await opening;
    expect(console.error).toHaveBeenCalledWith("[AssetStore] IndexedDB init failed:", expect.objectContaining({ message: "IndexedDB initialization timeout (5s)" }));
    expect(await assetStore.saveBlobAsset("b", new Blob(["x"]), "")).toBe(false);
    expect(await urlText(await assetStore.getAssetUrl("a"))).toBe("on disk");
    expect(await assetStore.getStorageUsage()).toEqual({ totalSize: 0, count: 0, formattedSize: "0 B", blobUrlCacheSize: 0 });
  });
});

it.each([
  [0, "0 B"],
  [1023, "1023.00 B"],
  [1536, "1.50 KB"],
  [5 * 1024 * 1024, "5.00 MB"],
  [3 * 1024 ** 3, "3.00 GB"],
])("formatBytes(%i) is %s", (n, text) => {
  expect(store.formatBytes(n)).toBe(text);
});
