// The media stores in the real page: assets and the cache directory survive a restart of the
// application, and thumbnails are drawn by the module worker.
//
// Until the canvas can take a dropped file, the page reaches the stores through their own API:
// the test bundles frontend/media with Vite and imports that bundle into the running page, so
// the code under test runs in the app's origin, webview and shell.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { makeAppRoot, startApp } from "./harness.mjs";
import { bundleMedia, injectMedia } from "./media-bundle.mjs";

const ASSET = { id: "local_e2e_node", remoteUrl: "file://canvas-import/e2e.png" };
const CACHED = { id: "gen_e2e_result", remoteUrl: "https://results.example/e2e.jpg" };

let bundle;
let root;
let home;
let stored;

before(async () => {
  bundle = await bundleMedia();
  root = makeAppRoot();
  const first = await startApp({ name: "media-first", root });
  home = first.dirs.home;
  try {
    await injectMedia(first, bundle);
    await first.driver.manage().setTimeouts({ script: 60_000 });
    const { value, error } = await first.runAsync(
      `const [asset, cached, folder] = arguments;
       const { assetStore, localCacheManager } = window.__media;
       const hex = async (bytes) =>
         [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))].map((b) => b.toString(16).padStart(2, "0")).join("");
       const bytes = new Uint8Array(3 * 1024 * 1024).map((_, i) => (i * 31 + (i >> 10)) % 256);
       const saved = await assetStore.saveBlobAsset(asset.id, new Blob([bytes], { type: "image/png" }), asset.remoteUrl, "local");

       localStorage.setItem("corvalendix_cache_directory_config", JSON.stringify({ enabled: true, directoryPath: folder }));
       await localCacheManager.setDirectoryPathVelmik(folder);
       const jpeg = new Uint8Array(200 * 1024).map((_, i) => (i * 7) % 256);
       const cachedSaved = await assetStore.saveBlobAsset(cached.id, new Blob([jpeg], { type: "image/jpeg" }), cached.remoteUrl);
       for (let i = 0; i < 200 && !localCacheManager.hasAsset(cached.id); i++) await new Promise((r) => setTimeout(r, 25));
       await localCacheManager.flushManifest();
       return {
         saved,
         cachedSaved,
         digest: await hex(bytes),
         cachedDigest: await hex(jpeg),
         fileName: localCacheManager.getManifest().assets[cached.id]?.fileName ?? null,
       };`,
      ASSET,
      CACHED,
      path.join(home, "Documents", "资源缓存"),
    );
    if (error) throw new Error(error);
    stored = value;
  } finally {
    await first.stop();
  }
});

after(() => {
  if (root && !process.env.E2E_KEEP) rmSync(root, { recursive: true, force: true, maxRetries: 5 });
});

describe("the first start", () => {
  test("stored the asset and wrote the cache directory through the file-system plug-in", () => {
    assert.equal(stored.saved, true);
    assert.equal(stored.cachedSaved, true);
    assert.match(stored.fileName, /^images\/\d{8}_gen_e2e_result\.jpg$/);
    const folder = path.join(home, "Documents", "资源缓存");
    assert.ok(existsSync(path.join(folder, stored.fileName)), "the cached file is on disk");
    const manifest = JSON.parse(readFileSync(path.join(folder, "manifest.json"), "utf8"));
    assert.equal(manifest.version, "1.0");
    assert.deepEqual(
      { fileName: manifest.assets[CACHED.id].fileName, remoteUrl: manifest.assets[CACHED.id].remoteUrl, size: manifest.assets[CACHED.id].size },
      { fileName: stored.fileName, remoteUrl: CACHED.remoteUrl, size: 200 * 1024 },
    );
    // The user's own original goes to "local"; it was saved before the folder was chosen.
    assert.equal(manifest.assets[ASSET.id], undefined);
  });
});

describe("after a restart of the application", () => {
  let app;
  before(async () => {
    app = await startApp({ name: "media-second", root });
    await app.driver.manage().setTimeouts({ script: 60_000 });
    await injectMedia(app, bundle);
  });
  after(async () => {
    await app?.stop();
  });

  test("the page is a secure context with persistent storage", async () => {
    const page = await app.run(
      "return { secure: window.isSecureContext, subtle: !!(crypto && crypto.subtle), idb: typeof indexedDB, config: localStorage.getItem('corvalendix_cache_directory_config') };",
    );
    assert.deepEqual(
      { secure: page.secure, subtle: page.subtle, idb: page.idb },
      { secure: true, subtle: true, idb: "object" },
    );
    assert.match(page.config, /"enabled":true/);
  });

  test("the asset store still holds the asset, byte for byte", async () => {
    const { value, error } = await app.runAsync(
      `const [asset] = arguments;
       const { assetStore } = window.__media;
       const record = await assetStore.getAssetRecord(asset.id);
       if (!record) return null;
       const url = await assetStore.getAssetUrl(asset.id);
       const bytes = await (await fetch(url)).arrayBuffer();
       const digest = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))].map((b) => b.toString(16).padStart(2, "0")).join("");
       return { mimeType: record.mimeType, size: record.size, remoteUrl: record.remoteUrl, cacheSubdir: record.cacheSubdir, digest, url: url.slice(0, 5) };`,
      ASSET,
    );
    assert.equal(error, undefined);
    assert.deepEqual(value, {
      mimeType: "image/png",
      size: 3 * 1024 * 1024,
      remoteUrl: ASSET.remoteUrl,
      cacheSubdir: "local",
      digest: stored.digest,
      url: "blob:",
    });
  });

  test("the cache directory is restored from the saved configuration and read first", async () => {
    const { value, error } = await app.runAsync(
      `const [cached] = arguments;
       const { assetStore, localCacheManager } = window.__media;
       for (let i = 0; i < 200 && !localCacheManager.hasAsset(cached.id); i++) await new Promise((r) => setTimeout(r, 25));
       const fromFolder = await localCacheManager.readAsset(cached.id);
       if (!fromFolder) return null;
       const bytes = await fromFolder.blob.arrayBuffer();
       const digest = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))].map((b) => b.toString(16).padStart(2, "0")).join("");
       const viaStore = await assetStore.getAssetBlob(cached.id);
       return { path: localCacheManager.getDirectoryPathVelmik(), mimeType: fromFolder.mimeType, digest, storeSize: viaStore && viaStore.size };`,
      CACHED,
    );
    assert.equal(error, undefined);
    assert.deepEqual(value, {
      path: path.join(home, "Documents", "资源缓存"),
      mimeType: "image/jpeg",
      digest: stored.cachedDigest,
      storeSize: 200 * 1024,
    });
  });

  test("the module worker draws thumbnails in this webview", async () => {
    const { value, error } = await app.runAsync(
      `const { thumbnailStore } = window.__media;
       const canvas = document.createElement("canvas");
       canvas.width = 800;
       canvas.height = 600;
       const ctx = canvas.getContext("2d");
       ctx.fillStyle = "#3366cc";
       ctx.fillRect(0, 0, 800, 600);
       const source = canvas.toDataURL("image/png");
       const lines = [];
       const original = { log: console.log, warn: console.warn, error: console.error };
       for (const level of Object.keys(original)) console[level] = (...a) => { lines.push(a.map(String).join(" ")); original[level](...a); };
       // The page-thread fall-back draws on a canvas element of its own.
       const createElement = document.createElement;
       let pageCanvases = 0;
       document.createElement = function (name, ...rest) {
         if (String(name).toLowerCase() === "canvas") pageCanvases++;
         return createElement.call(this, name, ...rest);
       };
       let thumb;
       try {
         thumb = await thumbnailStore.generateThumbnail(source, 128, 0.5);
       } finally {
         Object.assign(console, original);
         document.createElement = createElement;
       }
       const img = new Image();
       img.src = thumb;
       await img.decode();
       return { head: thumb.slice(0, 23), width: img.naturalWidth, height: img.naturalHeight, pageCanvases,
                offscreen: typeof OffscreenCanvas, fallBack: lines.filter((l) => l.includes("[ThumbnailStore]")) };`,
    );
    assert.equal(error, undefined);
    assert.equal(value.offscreen, "function");
    assert.deepEqual(value.fallBack, [], "no fall-back to the page thread");
    assert.deepEqual({ head: value.head, width: value.width, height: value.height }, { head: "data:image/jpeg;base64,", width: 128, height: 96 });
    assert.equal(value.pageCanvases, 0, "drawn by the worker, not on the page's thread");
  });
});
