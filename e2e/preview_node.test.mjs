// The preview node in the real window: its single picture shows through the adaptive view, and
// "发送到画布" puts it beside the node as a 280×280 image node whose bytes were saved first.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "preview_node", binary: TEST_BINARY });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

// A 640×360 PNG painted in the page, so the picture's bytes are real.
const PAINT = `
  const c = document.createElement("canvas");
  c.width = 640; c.height = 360;
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#3060c0"; ctx.fillRect(0, 0, 640, 360);
  ctx.fillStyle = "#f0c040"; ctx.fillRect(100, 80, 200, 120);
  return c.toDataURL("image/png");
`;

// The box a new image node is made with; the node then fits itself to its picture.
const RECORD_FIRST_BOX = `
  window.__firstBox = null;
  window.__stopBox?.();
  window.__stopBox = window.__corvalendixTest.editor.subscribe((s) => {
    const n = s.nodes.find((x) => x.type === "input-image");
    if (n && !window.__firstBox) window.__firstBox = { width: n.width, height: n.height };
  });
  return null;
`;

test("发送到画布 of a plain preview: a 280×280 image node beside it, saved in the asset store", async () => {
  const { driver } = app;
  const picture = await app.run(PAINT);
  const preview = { id: "pv", type: "preview", x: 120, y: 140, width: 440, height: 310, content: picture, prompt: "", settings: {}, nodeName: "预览" };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [preview], connections: [], view: { x: 0, y: 0, zoom: 1 } });

  // The node fits itself to the picture's 16:9 shape.
  await waitFor("the fitted preview", async () => (await doc()).nodes.find((n) => n.id === "pv" && n.height === 248 && n.settings.previewSize === "640×360"));
  const image = await waitFor("the picture", async () => (await driver.findElements(By.css('.node-wrapper[data-node-id="pv"] [data-testid="adaptive-image"]')))[0]);
  await driver.actions().move({ origin: image }).press().release().perform();
  const send = await waitFor("the toolbar", async () => (await driver.findElements(By.xpath('//button[text()="发送到画布"]')))[0]);
  await app.run(RECORD_FIRST_BOX);
  await send.click();

  const made = await waitFor("the new node", async () => (await doc()).nodes.find((n) => n.type === "input-image"), 10_000);
  assert.equal(made.x, 120 + 440 + 100);
  assert.equal(made.y, 140);
  assert.deepEqual(await app.run("return window.__firstBox;"), { width: 280, height: 280 });
  // Then the image node's own rule fits the 640×360 picture: 440 wide.
  await waitFor("the fitted image node", async () => (await doc()).nodes.find((n) => n.type === "input-image" && n.width === 440 && n.height === 248));
  assert.equal(made.settings.mediaType, "image");
  assert.match(made.content, /^blob:/);
  assert.equal(made.settings._blobUrl, made.content);
  assert.match(made.settings._assetId, /^local_\d+_[0-9a-z]+$/);
  // The bytes behind the node live under its asset id, so the node outlives its object URL.
  const stored = await pageValue(
    app,
    "const b = await window.__corvalendixTest.media.assetStore.getAssetBlob(arguments[0]); return b && { size: b.size, type: b.type };",
    made.settings._assetId,
  );
  assert.ok(stored && stored.size > 1000, `stored ${JSON.stringify(stored)}`);
  assert.equal(stored.type, "image/png");
});

test("发送到画布 of a stitched preview: a 320×280 image node holding the full picture", async () => {
  const { driver } = app;
  const full = await app.run(PAINT);
  const small = await app.run("const c = document.createElement('canvas'); c.width = 320; c.height = 180; return c.toDataURL('image/png');");
  const preview = {
    id: "st", type: "preview", x: 100, y: 600, width: 440, height: 310, content: small, prompt: "", nodeName: "拼接",
    settings: { previewGridRows: 1, previewGridCols: 1, _isStoryboardMosaic: true, _stitchedFullUrl: full, _stitchedPreviewUrl: small },
  };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [preview], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  const image = await waitFor("the stitched picture", async () => (await driver.findElements(By.css('.node-wrapper[data-node-id="st"] [data-testid="adaptive-image"]')))[0]);
  await driver.actions().move({ origin: image }).press().release().perform();
  const send = await waitFor("the toolbar", async () => (await driver.findElements(By.xpath('//button[text()="发送到画布"]')))[0]);
  await app.run(RECORD_FIRST_BOX);
  await send.click();

  const made = await waitFor("the new node", async () => (await doc()).nodes.find((n) => n.type === "input-image"), 10_000);
  assert.deepEqual(await app.run("return window.__firstBox;"), { width: 320, height: 280 });
  assert.equal(made.x, 100 + 440 + 100);
  assert.equal(made.content, full, "the node holds the full stitched picture, not its preview");
});
