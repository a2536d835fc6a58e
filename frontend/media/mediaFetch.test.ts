// @vitest-environment node
import { resolveObjectURL } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { describeBlob, fakeImageBlob, fakeImageCanvas, resetFakeImageCanvas } from "./test-image-canvas";
import { reply, startServer, type TestServer } from "./test-http";
import { ensureWindow, freshIndexedDb, quietConsole, until } from "./test-support";

vi.mock("./imageCanvas", () => fakeImageCanvas);

type Fetch = typeof import("./mediaFetch");
let m: Fetch;
let assetStore: typeof import("./assetStore")["assetStore"];
let registry: typeof import("./displayUrlRegistry");
let proxies: typeof import("./publicProxies");
const servers: TestServer[] = [];

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  freshIndexedDb();
  resetFakeImageCanvas();
  vi.resetModules();
  m = await import("./mediaFetch");
  assetStore = (await import("./assetStore")).assetStore;
  registry = await import("./displayUrlRegistry");
  proxies = await import("./publicProxies");
});
afterEach(async () => {
  vi.restoreAllMocks();
  removeFakeShell();
  await Promise.all(servers.splice(0).map((s) => s.close()));
});

async function serve(handle: Parameters<typeof startServer>[0]): Promise<TestServer> {
  const s = await startServer(handle);
  servers.push(s);
  return s;
}

const blobOf = (url: string): Blob => {
  const b = resolveObjectURL(url);
  if (!b) throw new Error(`no blob behind ${url}`);
  return b as unknown as Blob;
};
const bytes = async (b: Blob | null): Promise<string> => (b ? Buffer.from(await b.arrayBuffer()).toString("hex") : "none");

/** A desktop whose backend download answers with the bytes, or fails when there are none. */
function desktopDownloading(answer: (url: string) => Uint8Array | null) {
  const downloads: string[] = [];
  installFakeShell((cmd, args) => {
    if (cmd !== "download_file_bypass_cors") throw `unexpected command ${cmd}`;
    const url = String(args?.url);
    downloads.push(url);
    const body = answer(url);
    if (!body) throw "Download failed. Standard: fetch: connection refused";
    return Uint8Array.from(body);
  });
  return downloads;
}

describe("downloadUrlToLocal", () => {
  it.each([
    ["/clip.mp4", "video/mp4"],
    ["/results/video/123", "video/mp4"],
    ["/pic.webp?x=1", "image/webp"],
    ["/a.jpeg", "image/jpeg"],
    ["/file.bin", "application/octet-stream"],
  ])("types the backend's untyped bytes of %s as %s", async (path, type) => {
    const downloads = desktopDownloading(() => Uint8Array.from([1, 2, 3]));
    const url = `https://results.test${path}`;
    await m.downloadUrlToLocal(url, "a1");
    expect(downloads).toEqual([url]);
    expect(await assetStore.getAssetRecord("a1")).toMatchObject({ mimeType: type, size: 3, remoteUrl: url });
  });

  it("falls back to the page's fetch when the backend download fails", async () => {
    const server = await serve((_, res) => reply(res, 200, "from the page", "image/png"));
    const downloads = desktopDownloading(() => null);
    await m.downloadUrlToLocal(`${server.url}/x.png`, "a2");
    expect(downloads).toHaveLength(1);
    expect(await (await assetStore.getAssetBlob("a2"))?.text()).toBe("from the page");
  });

  it("stores nothing, and says why, when every way fails", async () => {
    const server = await serve((_, res) => reply(res, 404));
    const errors = vi.spyOn(console, "error");
    await m.downloadUrlToLocal(`${server.url}/gone.png`, "a3");
    expect(await assetStore.hasAsset("a3")).toBe(false);
    expect(errors).toHaveBeenCalledWith("[downloadUrlToLocal] ❌ 处理失败:", expect.objectContaining({ message: "HTTP 404" }));
  });
});

describe("downloadAndGetLocalUrl", () => {
  it.each(["blob:nodedata:1", "data:image/png;base64,AA==", "file:///tmp/a.png", "asset://x"])("returns %s unchanged", async (url) => {
    expect(await m.downloadAndGetLocalUrl(url, "x")).toBe(url);
  });

  it.each([
    [false, 1024, 256, "q=0.75;"],
    [true, 720, 180, "q=0.36;"],
  ])("stores the full picture and shows a registered display copy (preview quality %s)", async (preview, w, h, tag) => {
    const full = fakeImageBlob(4000, 1000);
    const server = await serve((_, res) => reply(res, 200, full, "image/png"));
    const url = `${server.url}/result.png`;
    const shown = await m.downloadAndGetLocalUrl(url, "gen_1", undefined, { usePreviewQuality: preview });
    expect(registry.getAssetIdForDisplayBlobUrl(shown)).toBe("gen_1");
    expect(await describeBlob(blobOf(shown))).toEqual({ width: w, height: h, tag });
    expect(await bytes(await assetStore.getAssetBlob("gen_1"))).toBe(await bytes(full));
    await until(() => registry.getOriginalDimensionsForDisplayUrl(shown) !== null);
    expect(registry.getOriginalDimensionsForDisplayUrl(shown)).toEqual({ width: 4000, height: 1000 });
  });

  it("stores a picture that refuses cross-origin reads through the image element", async () => {
    const server = await serve((_, res) => reply(res, 403));
    fakeImageCanvas.urlToPngBlob.mockResolvedValueOnce(fakeImageBlob(2048, 2048));
    const shown = await m.downloadAndGetLocalUrl(`${server.url}/a.png`, "gen_2");
    expect(registry.getAssetIdForDisplayBlobUrl(shown)).toBe("gen_2");
    expect(await describeBlob(blobOf(shown))).toMatchObject({ width: 1024, height: 1024 });
  });

  it("in desktop mode stores a picture that refuses cross-origin reads through the backend, typed by its bytes", async () => {
    const server = await serve((_, res) => reply(res, 403));
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.from(await fakeImageBlob(3000, 1500).arrayBuffer())]);
    const downloads = desktopDownloading(() => new Uint8Array(png));
    const url = `${server.url}/result?id=7`;
    const shown = await m.downloadAndGetLocalUrl(url, "gen_3");
    expect(downloads).toEqual([url]);
    expect(registry.getAssetIdForDisplayBlobUrl(shown)).toBe("gen_3");
    expect(await describeBlob(blobOf(shown))).toMatchObject({ width: 1024, height: 512 });
    expect(await assetStore.getAssetRecord("gen_3")).toMatchObject({ mimeType: "image/png", size: png.length, remoteUrl: url });
  });

  it("uses a public proxy only when one is set, and never for a signed URL", async () => {
    const origin = await serve((_, res) => reply(res, 403));
    const proxy = await serve((_, res) => reply(res, 200, fakeImageBlob(800, 600), "image/png"));
    const plain = `${origin.url}/a.png`;
    expect(await m.downloadAndGetLocalUrl(plain, "p0")).toBe(plain);

    proxies.setPublicImageProxies({ resize: proxy.url });
    const shown = await m.downloadAndGetLocalUrl(plain, "p1");
    expect(registry.getAssetIdForDisplayBlobUrl(shown)).toBe("p1");
    expect(proxy.hits.map((h) => new URL(h.url, proxy.url).searchParams.get("url"))).toEqual([plain]);

    for (const signed of [`${plain}?X-Amz-Signature=abc&X-Amz-Credential=k`, `${plain}?token=t`, `${plain}?Expires=1&Signature=s`, `${plain}?api_key=k`]) {
      expect(await m.downloadAndGetLocalUrl(signed, "p2")).toBe(signed);
    }
    expect(proxy.hits).toHaveLength(1);
    expect(await assetStore.hasAsset("p2")).toBe(false);
  });

  it("shows a video as a blob URL of itself, not as a display copy", async () => {
    const server = await serve((_, res) => reply(res, 200, "mp4 bytes", "video/mp4"));
    const shown = await m.downloadAndGetLocalUrl(`${server.url}/v.mp4`, "v1");
    expect(await blobOf(shown).text()).toBe("mp4 bytes");
    expect(registry.getAssetIdForDisplayBlobUrl(shown)).toBeNull();
    expect(await assetStore.hasAsset("v1")).toBe(true);
  });
});

describe("display copies", () => {
  it.each([
    ["a 600 x 400 picture", fakeImageBlob(600, 400), 1024, 0.75, null],
    ["a 4000 x 1000 picture", fakeImageBlob(4000, 1000), 1024, 0.75, { width: 1024, height: 256, tag: "q=0.75;" }],
    ["a 1000 x 4000 picture at preview quality", fakeImageBlob(1000, 4000), 720, 0.36, { width: 180, height: 720, tag: "q=0.36;" }],
    ["a text", new Blob(["text"], { type: "text/plain" }), 1024, 0.75, null],
    ["a broken picture", new Blob(["not an image"], { type: "image/png" }), 1024, 0.75, null],
  ])("resizeBlobForDisplay of %s", async (_, input, size, quality, expected) => {
    const out = await m.resizeBlobForDisplay(input, size, quality);
    if (expected === null) expect(out).toBe(input);
    else expect(await describeBlob(out)).toEqual(expected);
  });

  it("makes preview copies of pictures only", async () => {
    expect(await m.createThumbnailBlobForPreview(new Blob(["v"], { type: "video/mp4" }))).toBeNull();
    expect(await describeBlob((await m.createThumbnailBlobForPreview(fakeImageBlob(1440, 720)))!)).toMatchObject({ width: 720, height: 360 });
  });

  it("finds the full file behind a display URL, also by a fall-back id", async () => {
    await assetStore.saveBlobAsset("full", new Blob(["full"], { type: "image/png" }), "https://x.test/f.png");
    const display = URL.createObjectURL(new Blob(["small"], { type: "image/jpeg" }));
    expect(await m.getFullBlobForDisplayUrl(display)).toBeNull();
    expect(await (await m.getFullBlobForDisplayUrl(display, "full"))?.text()).toBe("full");
    registry.registerDisplayUrlAssetId(display, "full");
    const resolved = await m.resolveImageUrlForDisplay(display);
    expect(resolved).not.toBe(display);
    expect(await blobOf(resolved).text()).toBe("full");
    const loadable = await m.getLoadableImageUrl(display);
    expect(loadable.revoke).toBe(true);
    expect(await blobOf(loadable.url).text()).toBe("full");
  });
});

describe("getLoadableImageUrl", () => {
  it("fails for a content reference that never resolves", async () => {
    await expect(m.getLoadableImageUrl("content_ref:missing")).rejects.toThrow("图片加载失败：无法解析 content_ref");
  });

  it("fails in desktop mode when no way downloads the picture", async () => {
    const server = await serve((_, res) => reply(res, 500));
    desktopDownloading(() => null);
    await expect(m.getLoadableImageUrl(`${server.url}/a.png`)).rejects.toThrow("无法下载图片，请检查网络或使用打包版以绕过 CORS");
    expect(fakeImageCanvas.redrawAsPng).not.toHaveBeenCalled();
  });

  it("redraws the picture through an image element in a browser", async () => {
    const server = await serve((_, res) => reply(res, 500));
    const url = `${server.url}/a.png`;
    expect(await m.getLoadableImageUrl(url)).toEqual({ url, revoke: false });
    expect(fakeImageCanvas.redrawAsPng).toHaveBeenCalledWith(url, 30_000);
  });

  it("takes the backend download when the page's fetch is refused", async () => {
    const server = await serve((_, res) => reply(res, 403));
    desktopDownloading(() => new Uint8Array(Buffer.from("via backend")));
    const { url, revoke } = await m.getLoadableImageUrl(`${server.url}/a.png`);
    expect(revoke).toBe(true);
    expect(await blobOf(url).text()).toBe("via backend");
  });
});

describe("compression", () => {
  const sized = (w: number, h: number, size: number): Blob => {
    const head = fakeImageBlob(w, h);
    return new Blob([head, "x".repeat(size - head.size)], { type: "image/png" });
  };
  const asDataUrl = async (b: Blob): Promise<string> => (await import("./blobs")).blobToDataUrl(b);

  it("returns a picture of 800 KiB as it is and compresses one of 801 KiB to JPEG", async () => {
    const small = await asDataUrl(sized(3000, 2000, 800 * 1024));
    expect(await m.compressImageForCanvas(small)).toBe(small);
    const large = await m.compressImageForCanvas(await asDataUrl(sized(3000, 2000, 801 * 1024)));
    expect(large.startsWith("data:image/jpeg;base64,")).toBe(true);
    expect(await describeBlob(new Blob([Buffer.from(large.slice(large.indexOf(",") + 1), "base64")]))).toEqual({ width: 1536, height: 1024, tag: "q=0.78;" });
  });

  it("fails for a missing content reference", async () => {
    await expect(m.compressImageForCanvas("content_ref:gone")).rejects.toThrow("content_ref 不存在: gone");
  });

  it.each([
    [4000, 2000, 1024, 1024, 512],
    [500, 300, 1024, 500, 300],
    [900, 1800, 600, 300, 600],
  ])("an AI thumbnail of %ix%i within %i is %ix%i at quality 0.88", async (w, h, max, tw, th) => {
    const source = await asDataUrl(fakeImageBlob(w, h));
    const thumb = await m.createThumbnailForAi(source, max);
    expect({ width: thumb.width, height: thumb.height }).toEqual({ width: tw, height: th });
    expect(thumb.url).toContain("data:image/jpeg;base64,");
    expect(fakeImageCanvas.encodeJpegDataUrl).toHaveBeenCalledWith(expect.anything(), tw, th, 0.88);
  });
});

describe("recoverDeadBlobUrl", () => {
  it("tries the registered id, then each candidate once", async () => {
    const { recoverDeadBlobUrl } = await import("./blobRecovery");
    await assetStore.saveBlobAsset("b", new Blob(["b bytes"]), "https://x.test/b");
    const asked = vi.spyOn(assetStore, "getAssetBlob");
    const url = await recoverDeadBlobUrl("blob:nodedata:dead", ["", "a", "a", "b"]);
    expect(asked.mock.calls.map((c) => c[0])).toEqual(["a", "b"]);
    expect(await blobOf(url!).text()).toBe("b bytes");
  });
});

describe("hosts", () => {
  it.each([
    ["https://v3-web.vlabvod.com/obj/a.mp4?x-expires=1&sig=2", true],
    ["https://VLABVOD.com/a.mp4", true],
    ["https://evilvlabvod.com/a.mp4", false],
    ["https://cdn.test/a.mp4", false],
    ["not a url", false],
  ])("%s is on the Jimeng content network: %s", (url, expected) => {
    expect(m.isJimengCdnVideoUrl(url)).toBe(expected);
    expect(m.getVideoDisplayUrl(url)).toBe(expected ? `http://localhost:5100/v1/videos/proxy?url=${encodeURIComponent(url)}` : url);
  });

  it("shows no text as the empty text", () => {
    expect(m.getVideoDisplayUrl("")).toBe("");
    expect(m.getVideoDisplayUrl(undefined)).toBe("");
  });

  it.each([
    ["https://x.test/a.png", false],
    ["https://x.test/a.png?w=1&fit=inside", false],
    ["https://x.test/a.png?X-Amz-Signature=s", true],
    ["https://x.test/a.png?OSSAccessKeyId=k&Signature=s", true],
    ["https://x.test/a.png?auth_key=1-0-0-abc", true],
    ["https://x.test/a.png?Key-Pair-Id=k&Policy=p", true],
    ["https://x.test/a.png?sig=s", true],
    ["https://x.test/a.png?access_token=t", true],
    ["::not a url", true],
  ])("%s is signed: %s", async (url, expected) => {
    expect(proxies.isSignedUrl(url)).toBe(expected);
  });
});
