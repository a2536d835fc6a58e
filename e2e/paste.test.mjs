// Pasting a picture in the real window: with nothing selected it becomes an image input node at
// the pointer; pasted into a selected image input it replaces the picture. Projects are not saved
// yet, so the node itself is gone after a reload; what the reload does find is both files in the
// asset store, under the ids the node records, which is what a saved project will refer to.
// The same window also shows that the start-up runs the memory pool monitoring.
import assert from "node:assert/strict";
import { crc32, deflateSync } from "node:zlib";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startApp, waitFor, waitForPage } from "./harness.mjs";

/** A PNG of one colour, so the two pastes differ in their bytes. */
function solidPng(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}
const RED = solidPng(64, 32, [220, 30, 30]);
const BLUE = solidPng(40, 40, [30, 30, 220]);

let app;
before(async () => {
  app = await startApp({ name: "paste" });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

// WebKitGTK does fire "paste" on a real Ctrl+V, but it hands the page no files from the X
// clipboard (an image/png target arrives empty, a file uri-list only as text), so the test
// dispatches the paste event a file copy would give, with the PNG in its DataTransfer.
const pastePng = (name, bytes) =>
  app.run(
    `const file = new File([new Uint8Array(arguments[1])], arguments[0], { type: "image/png" });
     const data = new DataTransfer();
     data.items.add(file);
     const ev = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
     document.body.dispatchEvent(ev);
     return ev.defaultPrevented;`,
    name,
    Array.from(bytes),
  );

/** The asset store's records, read straight from the page's IndexedDB. */
const storedAssets = async () =>
  (await app.runAsync(`
    const db = await new Promise((ok, fail) => { const r = indexedDB.open("QuilletAssetCache", 1); r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
    const all = await new Promise((ok, fail) => { const r = db.transaction("assets").objectStore("assets").getAll(); r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
    db.close();
    return Promise.all(all.map(async (a) => ({ id: a.id, remoteUrl: a.remoteUrl, cacheSubdir: a.cacheSubdir, bytes: Array.from(new Uint8Array(await a.blob.arrayBuffer())) })));
  `)).value;

test("a pasted PNG makes a node, fills a selected image input, and is stored for the next page", async () => {
  const canvas = await app.driver.findElement(By.id("canvas-bg"));
  const rect = await canvas.getRect();
  await app.driver.actions().move({ origin: canvas, x: 0, y: 0 }).click().perform();
  assert.equal(await pastePng("red.png", RED), true, "the page took the paste");
  const node = await waitFor("the pasted node", async () => (await doc()).nodes.find((n) => n.type === "input-image"), 10_000);
  const { view } = await doc();
  const pointer = { x: (rect.width / 2 - view.x) / view.zoom, y: (rect.height / 2 - view.y) / view.zoom };
  assert.ok(Math.abs(node.x - pointer.x) <= 1 && Math.abs(node.y - pointer.y) <= 1, `node at ${node.x},${node.y}, pointer at ${pointer.x},${pointer.y}`);
  assert.deepEqual([node.width, node.height], [440, 220]);
  const dropAsset = `local_${node.id}`;
  await waitFor("the pasted file in the asset store", async () => (await storedAssets()).some((a) => a.id === dropAsset));

  // Select the new node and paste another picture into it.
  await app.driver.findElement(By.css(`.node-wrapper[data-node-id="${node.id}"]`)).click();
  assert.equal(await pastePng("blue.png", BLUE), true);
  const filled = await waitFor("the clip asset id on the node", async () => {
    const n = (await doc()).nodes.find((x) => x.id === node.id);
    return n?.settings?._assetId?.startsWith(`local_clip_${node.id}_`) && n;
  });
  assert.equal(filled._contentAssetId, filled.settings._assetId);
  assert.equal((await doc()).nodes.length, 1);

  await app.driver.navigate().refresh();
  await waitForPage(app.driver);
  const assets = await storedAssets();
  const clip = assets.find((a) => a.id === filled.settings._assetId);
  const dropped = assets.find((a) => a.id === dropAsset);
  assert.ok(clip && Buffer.from(clip.bytes).equals(BLUE), "the picture pasted into the node is stored under its clip id");
  assert.deepEqual([clip.remoteUrl, clip.cacheSubdir], ["file://clipboard-paste/blue.png", "local"]);
  assert.ok(dropped && Buffer.from(dropped.bytes).equals(RED), "the first paste's file is stored as a dropped file");
});

test("the start-up runs the memory pool monitoring: heap counters above 4096 MB bring a warning and a clean-up", async () => {
  // WebKit offers no heap counters; the page is given the ones a Chromium-style webview would have.
  const seen = await app.runAsync(`
    const seen = [];
    for (const type of ["memoryWarning", "memoryCleanup"]) window.addEventListener(type, (e) => seen.push({ type, detail: e.detail }));
    Object.defineProperty(performance, "memory", { configurable: true, value: { usedJSHeapSize: 5000 * 1048576, jsHeapSizeLimit: 8192 * 1048576 } });
    const deadline = Date.now() + 15000;
    while (seen.length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    delete performance.memory;
    return seen;
  `);
  assert.deepEqual(seen.value?.map((e) => e.type), ["memoryWarning", "memoryCleanup"], JSON.stringify(seen));
  assert.deepEqual(seen.value[0].detail, { usedMemoryMB: 5000, limitMemoryMB: 8192 });
});
