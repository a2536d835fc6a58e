// Media helpers in the real page: downloads go through the backend before the page's own
// fetch, display copies, compression and grid splitting draw on the webview's canvas, large
// images go to the backend on request, and a file drop ends with its asset and content stored.
//
// The frame does not route drops to the media module yet, so the page reaches it through the
// media bundle (see media-bundle.mjs) with a node list of its own.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { pageValue, startApp } from "./harness.mjs";
import { bundleMedia, injectMedia } from "./media-bundle.mjs";

// Bodies served by name. "/nocors/" answers without cross-origin headers, so only the backend
// can read it; "/pageonly/" fails requests without an Origin (the backend's) and lets the page in.
const bodies = new Map();
const hits = [];
let server;
let base;
let app;

function serve(req, res) {
  const url = new URL(req.url, base);
  const [, mode, name] = url.pathname.split("/");
  hits.push({ mode, name, origin: req.headers.origin ?? null });
  const body = bodies.get(name);
  if (!body) return res.writeHead(404).end();
  if (mode === "pageonly" && !req.headers.origin) return res.writeHead(500).end("no");
  const headers = { "content-type": body.type };
  if (mode !== "nocors") headers["access-control-allow-origin"] = "*";
  res.writeHead(200, headers).end(body.bytes);
}

// Page helpers: pictures painted on a canvas, sizes and pixels of URLs, digests.
const HELPERS = `
  if (window.__t) return null;
  const paint = {
    gradient(ctx, w, h) {
      const g = ctx.createLinearGradient(0, 0, w, h);
      g.addColorStop(0, "#204080");
      g.addColorStop(1, "#e0a040");
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, w, h);
    },
    noise(ctx, w, h) {
      const img = ctx.createImageData(w, h);
      let s = 12345;
      for (let i = 0; i < img.data.length; i += 4) {
        s = (s * 1103515245 + 12345) >>> 0;
        img.data[i] = s >>> 24; img.data[i + 1] = (s >>> 16) & 255; img.data[i + 2] = (s >>> 8) & 255; img.data[i + 3] = 255;
      }
      ctx.putImageData(img, 0, 0);
    },
    // A 2 x 2 grid with 6 px black gutters between textured cells.
    mj(ctx, w, h) {
      paint.noise(ctx, w, h);
      ctx.fillStyle = "#000";
      ctx.fillRect(w / 2 - 3, 0, 6, h);
      ctx.fillRect(0, h / 2 - 3, w, 6);
    },
    // A dark but textured band down the left side.
    darkEdge(ctx, w, h) {
      paint.noise(ctx, w, h);
      const img = ctx.getImageData(0, 0, 40, h);
      for (let i = 0; i < img.data.length; i += 4) { const v = (i * 7919) % 61; img.data[i] = img.data[i + 1] = img.data[i + 2] = v; }
      ctx.putImageData(img, 0, 0);
    },
    transparentLeft(ctx, w, h) {
      paint.noise(ctx, w, h);
      ctx.clearRect(0, 0, w / 2, h);
    },
  };
  const load = async (url) => { const img = new Image(); img.src = url; await img.decode(); return img; };
  window.__t = {
    async png(w, h, kind) {
      const c = document.createElement("canvas");
      c.width = w; c.height = h;
      paint[kind](c.getContext("2d"), w, h);
      return await new Promise((r) => c.toBlob(r, "image/png"));
    },
    async size(url) { const img = await load(url); return [img.naturalWidth, img.naturalHeight]; },
    async pixel(url, x, y) {
      const img = await load(url);
      const c = document.createElement("canvas");
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const ctx = c.getContext("2d");
      ctx.drawImage(img, 0, 0);
      return Array.from(ctx.getImageData(x, y, 1, 1).data);
    },
    async typeOf(url) { return (await (await fetch(url)).blob()).type; },
    async digest(blob) {
      const d = await crypto.subtle.digest("SHA-256", await blob.arrayBuffer());
      return [...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, "0")).join("");
    },
    async base64(blob) {
      const url = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(blob); });
      return url.slice(url.indexOf(",") + 1);
    },
    dataUrl(blob) { return new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(blob); }); },
  };
  return null;
`;

const page = (body, ...args) => pageValue(app, body, ...args);

/** A picture painted in the page, served by name from the loopback server. */
async function servePicture(name, w, h, kind) {
  const b64 = await page(`const [w, h, kind] = arguments; return await __t.base64(await __t.png(w, h, kind));`, w, h, kind);
  bodies.set(name, { bytes: Buffer.from(b64, "base64"), type: "image/png" });
  return bodies.get(name).bytes;
}

before(async () => {
  server = createServer(serve);
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  const bundle = await bundleMedia();
  // Every confirmation is answered "no": a drop of too many files must stop there.
  app = await startApp({ name: "media-canvas", env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ confirm: false }) } });
  await app.driver.manage().setTimeouts({ script: 120_000 });
  await injectMedia(app, bundle);
  await app.runAsync(HELPERS);
});

after(async () => {
  await app?.stop();
  await new Promise((r) => (server ? server.close(r) : r()));
});

describe("downloads", () => {
  test("the backend download comes first and reads a host that refuses cross-origin reads", async () => {
    bodies.set("bytes.bin", { bytes: Buffer.from([0, 1, 2, 250, 255]), type: "application/octet-stream" });
    hits.length = 0;
    const got = await page(`const blob = await __media.downloadWithFallback(arguments[0]); return Array.from(new Uint8Array(await blob.arrayBuffer()));`, `${base}/nocors/bytes.bin`);
    assert.deepEqual(got, [0, 1, 2, 250, 255]);
    assert.deepEqual(hits, [{ mode: "nocors", name: "bytes.bin", origin: null }]);
  });

  test("the page's fetch takes over when the backend download fails", async () => {
    bodies.set("page.txt", { bytes: Buffer.from("for the page"), type: "text/plain" });
    hits.length = 0;
    const got = await page(`return await (await __media.downloadWithFallback(arguments[0])).text();`, `${base}/pageonly/page.txt`);
    assert.equal(got, "for the page");
    assert.deepEqual(hits.map((h) => h.origin), [null, "corvalendix://localhost"]);
  });

  test("a result on a host that refuses cross-origin reads is stored and shown as a 1024 px display copy", async () => {
    const bytes = await servePicture("result.png", 4000, 1000, "gradient");
    const got = await page(
      `const { downloadAndGetLocalUrl, getAssetIdForDisplayBlobUrl, getOriginalDimensionsForDisplayUrl, assetStore } = __media;
       const shown = await downloadAndGetLocalUrl(arguments[0], "gen_e2e_1");
       for (let i = 0; i < 100 && !getOriginalDimensionsForDisplayUrl(shown); i++) await new Promise((r) => setTimeout(r, 20));
       const full = await assetStore.getAssetBlob("gen_e2e_1");
       return { head: shown.slice(0, 5), assetId: getAssetIdForDisplayBlobUrl(shown), size: await __t.size(shown), type: await __t.typeOf(shown),
                dims: getOriginalDimensionsForDisplayUrl(shown), fullType: full.type, fullSize: full.size };`,
      `${base}/nocors/result.png`,
    );
    assert.deepEqual(got, {
      head: "blob:",
      assetId: "gen_e2e_1",
      size: [1024, 256],
      type: "image/jpeg",
      dims: { width: 4000, height: 1000 },
      fullType: "image/png",
      fullSize: bytes.length,
    });
  });

  test("downloadUrlToLocal types the backend's bytes by the URL", async () => {
    bodies.set("clip.mp4", { bytes: Buffer.from("not really a video"), type: "application/octet-stream" });
    const got = await page(
      `await __media.downloadUrlToLocal(arguments[0], "vid_e2e"); const r = await __media.assetStore.getAssetRecord("vid_e2e");
       return r && { mimeType: r.mimeType, size: r.size };`,
      `${base}/nocors/clip.mp4`,
    );
    assert.deepEqual(got, { mimeType: "video/mp4", size: 18 });
  });
});

describe("canvas work", () => {
  test("display copies: 600 x 400 stays as it is, 4000 x 1000 becomes a 1024 x 256 JPEG", async () => {
    const got = await page(
      `const small = await __t.png(600, 400, "gradient");
       const large = await __t.png(4000, 1000, "gradient");
       const a = await __media.resizeBlobForDisplay(small);
       const b = await __media.resizeBlobForDisplay(large);
       const bu = URL.createObjectURL(b);
       return { same: a === small, type: b.type, size: await __t.size(bu) };`,
    );
    assert.deepEqual(got, { same: true, type: "image/jpeg", size: [1024, 256] });
  });

  test("compression for the canvas and for AI requests", async () => {
    const got = await page(
      `const { compressImageForCanvas, createThumbnailForAi } = __media;
       const small = await __t.dataUrl(await __t.png(300, 200, "noise"));
       const big = await __t.png(2000, 1000, "noise");
       const bigUrl = await __t.dataUrl(big);
       const squeezed = await compressImageForCanvas(bigUrl);
       const thumb = await createThumbnailForAi(bigUrl);
       return { smallKept: (await compressImageForCanvas(small)) === small, bigSize: big.size, head: squeezed.slice(0, 23), size: await __t.size(squeezed),
                thumb: [thumb.width, thumb.height, thumb.url.slice(0, 23)], thumbSize: await __t.size(thumb.url) };`,
    );
    assert.ok(got.bigSize > 819_200, `the noise picture is ${got.bigSize} bytes`);
    assert.deepEqual(
      { smallKept: got.smallKept, head: got.head, size: got.size, thumb: got.thumb, thumbSize: got.thumbSize },
      { smallKept: true, head: "data:image/jpeg;base64,", size: [1536, 768], thumb: [1024, 512, "data:image/jpeg;base64,"], thumbSize: [1024, 512] },
    );
  });

  test("a forced large-data job goes to the backend and comes back as bare base64 JPEG", async () => {
    const got = await page(
      `const source = await __t.dataUrl(await __t.png(2000, 1000, "gradient"));
       const out = await __media.processLargeData("process_image", source, { maxDimension: 512 }, true);
       return { bare: !out.startsWith("data:"), size: await __t.size("data:image/jpeg;base64," + out) };`,
    );
    assert.deepEqual(got, { bare: true, size: [512, 256] });
    // The page cannot watch the frozen shell object; the backend's log tells who did the work.
    assert.match(app.readLog(), /\[Kelv大数据处理\] 操作: process_image/);
  });

  test("the memory figures come from the backend", async () => {
    const got = await page(`const info = await __media.getSystemMemoryInfo(); const s = await __media.getMemoryStatus(); return { info, total: s.systemTotalGB };`);
    assert.ok(got.info.total_memory_gb > 0, JSON.stringify(got.info));
    assert.equal(got.total, got.info.total_memory_gb);
  });
});

describe("grid and region splitting", () => {
  const sizes = (pieces) => pieces.map((p) => p.size);

  test("a 1001 x 1000 picture split 3 x 3 gives columns 334, 334, 333 and rows 334, 333, 333", async () => {
    const got = await page(
      `const url = URL.createObjectURL(await __t.png(1001, 1000, "noise"));
       const pieces = await __media.splitGridImage(url, 3, 3);
       return await Promise.all(pieces.map(async (p) => ({ size: await __t.size(p.url), declared: [p.width, p.height], head: p.url.slice(0, 5) })));`,
    );
    const rows = [334, 333, 333];
    const cols = [334, 334, 333];
    assert.deepEqual(sizes(got), rows.flatMap((h) => cols.map((w) => [w, h])));
    assert.deepEqual(got.map((p) => p.declared), sizes(got));
    assert.ok(got.every((p) => p.head === "blob:"));
  });

  test("a 2 x 2 grid loses its 6 px black gutters; a textured dark edge stays; transparency turns white", async () => {
    const got = await page(
      `const split = async (kind, w, h) => {
         const pieces = await __media.split2x2Image(URL.createObjectURL(await __t.png(w, h, kind)));
         return Promise.all(pieces.map(async (p) => ({ size: await __t.size(p.url), corner: await __t.pixel(p.url, 0, 0) })));
       };
       return { mj: await split("mj", 1000, 800), dark: await split("darkEdge", 400, 400), clear: await split("transparentLeft", 400, 400) };`,
    );
    assert.deepEqual(sizes(got.mj), [[497, 397], [497, 397], [497, 397], [497, 397]]);
    assert.deepEqual(sizes(got.dark), [[200, 200], [200, 200], [200, 200], [200, 200]]);
    // The left cells of the half-transparent picture are flat white, so at most 12 % goes per side.
    assert.deepEqual(got.clear[0].corner, [255, 255, 255, 255]);
  });

  test("splitting reaches the full file behind a display copy and the content behind a reference", async () => {
    const got = await page(
      `const { assetStore, registerDisplayUrlAssetId, contentStore, splitGridImage } = __media;
       const full = await __t.png(1200, 600, "noise");
       await assetStore.saveBlobAsset("split_e2e_full", full, "https://results.example/full.png");
       const display = URL.createObjectURL(await __t.png(120, 60, "noise"));
       registerDisplayUrlAssetId(display, "split_e2e_full");
       const viaDisplay = await splitGridImage(display, 2, 1);
       const ref = "content_ref:" + await contentStore.store(await __t.dataUrl(await __t.png(300, 300, "noise")));
       const viaRef = await splitGridImage(ref, 3, 1);
       const sizeOf = (ps) => Promise.all(ps.map((p) => __t.size(p.url)));
       return { display: await sizeOf(viaDisplay), ref: await sizeOf(viaRef) };`,
    );
    assert.deepEqual(got, { display: [[600, 600], [600, 600]], ref: [[100, 300], [100, 300], [100, 300]] });
  });

  test("regions are cut at the edges and at least one pixel wide", async () => {
    const got = await page(
      `const url = URL.createObjectURL(await __t.png(1001, 1000, "mj"));
       const pieces = await __media.splitImageByRegions(url, [{ x: 900, y: 0, w: 500, h: 100 }, { x: 10, y: 10, w: 0, h: 20 }, { x: 495, y: 0, w: 10, h: 10 }]);
       return Promise.all(pieces.map(async (p) => ({ size: await __t.size(p.url), corner: await __t.pixel(p.url, 3, 3) })));`,
    );
    assert.deepEqual(sizes(got), [[101, 100], [1, 20], [10, 10]]);
    // Regions are never trimmed: the black gutter stays in the third piece.
    assert.deepEqual(got[2].corner, [0, 0, 0, 255]);
  });
});

describe("file drop", () => {
  // The drop with a node list of its own; confirmations go to the shell's dialog.
  const DROP = `
    const nodes = [];
    let n = 0;
    const env = {
      getCanvasRect: () => null, getView: () => ({ x: 0, y: 0, zoom: 1 }), getMousePosition: () => ({ x: 0, y: 250 }),
      setNodes: (update) => { const next = update(nodes.slice()); nodes.length = 0; nodes.push(...next); },
      generateId: () => "drop_e2e_" + (++n),
      // The app hands in the canvas's node maker; this one makes the same image-input record.
      createNode: (id, type, x, y, nodeName, settings) => ({ id, type, x, y, width: 260, height: 260, content: "", prompt: "", settings: { ...settings }, nodeName }),
    };
  `;

  test("a large PNG becomes a node whose content moves into the content store, its file into the asset store", async () => {
    const got = await page(
      `${DROP}
       const png = await __t.png(800, 700, "noise");
       const file = new File([png], "我的 图.png", { type: "image/png" });
       await __media.dropFiles([file], undefined, env);
       const first = { ...nodes[0], settings: { ...nodes[0].settings } };
       for (let i = 0; i < 300 && !(nodes[0].content.startsWith("content_ref:") && nodes[0]._contentAssetId); i++) await new Promise((r) => setTimeout(r, 20));
       const node = nodes[0];
       const asset = await __media.assetStore.getAssetRecord("local_drop_e2e_1");
       const id = node.content.slice("content_ref:".length);
       const stored = await __media.contentStore.get(id);
       // The mirror into the backend cache is sent without waiting; a large one lands a little later.
       let mirrored = false;
       for (let i = 0; i < 100 && !mirrored; i++) {
         mirrored = await window.__CORVALENDIX__.invoke("kelv_cache_has", { id });
         if (!mirrored) await new Promise((r) => setTimeout(r, 30));
       }
       return {
         size: png.size, first: [first.x, first.y, first.width, first.height, first.content.slice(0, 5), first.settings.imageSize, first.nodeName, first.prompt],
         content: node.content.slice(0, 12), assetIds: [node._contentAssetId, node.settings._assetId], blobUrlLeft: "_blobUrl" in node.settings,
         asset: asset && [asset.size, asset.remoteUrl, asset.cacheSubdir, await __t.digest(asset.blob) === await __t.digest(png)],
         stored: stored && stored.slice(0, 22), mirrored,
       };`,
    );
    assert.ok(got.size > 400 * 1024 && got.size <= 15 * 1024 * 1024, `the PNG is ${got.size} bytes`);
    assert.deepEqual(got.first, [100, 250, 260, 228, "blob:", "800×700", "我的 图", "我的 图.png"]);
    assert.deepEqual(
      { content: got.content, assetIds: got.assetIds, blobUrlLeft: got.blobUrlLeft, asset: got.asset, stored: got.stored, mirrored: got.mirrored },
      {
        content: "content_ref:",
        assetIds: ["local_drop_e2e_1", "local_drop_e2e_1"],
        blobUrlLeft: false,
        asset: [got.size, "file://canvas-import/%E6%88%91%E7%9A%84%20%E5%9B%BE.png", "local", true],
        stored: "data:image/png;base64,",
        mirrored: true,
      },
    );
  });

  test("more than 15 files ask through the shell's dialog, and its refusal imports nothing", async () => {
    const got = await page(
      `${DROP}
       const png = await __t.png(10, 10, "gradient");
       const files = Array.from({ length: 16 }, (_, i) => new File([png], "p" + i + ".png", { type: "image/png" }));
       await __media.dropFiles(files, undefined, env);
       return nodes.length;`,
    );
    assert.equal(got, 0);
  });
});
