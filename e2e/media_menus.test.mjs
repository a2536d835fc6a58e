// The preview and history result menus in the real window: "发送到画布" makes a node whose bytes
// were saved under its asset id, so the node shows its picture again after a reload, when its
// object URL is long dead.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, startAppWithFakes, waitFor, waitForPage } from "./harness.mjs";

const HISTORY_KEY = "corvalendix_history";

let app;
before(async () => {
  app = await startAppWithFakes({ name: "media_menus" });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

// The box a new image node is made with; the node then fits itself to its picture.
const RECORD_FIRST_BOX = `
  window.__firstBox = null;
  window.__stopBox?.();
  const before = new Set(window.__corvalendixTest.editor.getState().nodes.map((n) => n.id));
  window.__stopBox = window.__corvalendixTest.editor.subscribe((s) => {
    const n = s.nodes.find((x) => x.type === "input-image" && !before.has(x.id));
    if (n && !window.__firstBox) window.__firstBox = { id: n.id, x: n.x, y: n.y, width: n.width, height: n.height };
  });
  return null;
`;

const CLICK_ENTRY = `
  const menu = document.querySelector(arguments[0]);
  const entry = menu && [...menu.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === arguments[1]);
  if (!entry) return false;
  entry.click();
  return true;
`;

async function storedSize(assetId) {
  return pageValue(app, "const b = await window.__corvalendixTest.media.assetStore.getAssetBlob(arguments[0]); return b ? b.size : 0;", assetId);
}

/** Reloads the page, puts `node` back as a saved document would hold it and waits for its picture to draw. */
async function showsAfterReload(node) {
  await app.run("window.__corvalendixOldPage = true; location.reload(); return null;");
  await waitFor("the reloaded page", () => app.run("return !!window.__corvalendixTest && !window.__corvalendixOldPage;"), 30_000);
  await waitForPage(app.driver);
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [node], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  return waitFor("the picture drawn again", () =>
    app.run(`const imgs = [...document.querySelectorAll('.node-wrapper[data-node-id="' + arguments[0] + '"] img')];
      return imgs.some((i) => i.complete && i.naturalWidth > 0);`, node.id), 20_000);
}

test("a preview result's 发送到画布 from its menu: a 320×280 node beside it, on a saved asset", async () => {
  const preview = { id: "pv", type: "preview", x: 120, y: 140, width: 440, height: 310, content: `${app.scope.origin}/media/image.png`, prompt: "", settings: {}, nodeName: "预览" };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [preview], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  const image = await waitFor("the picture", async () => (await app.driver.findElements(By.css('.node-wrapper[data-node-id="pv"] [data-testid="adaptive-image"]')))[0]);
  await app.driver.actions().contextClick(image).perform();
  await waitFor("the preview menu", () => app.run("return !!document.querySelector('[data-testid=\"preview-context-menu\"]');"));
  const labels = await app.run(`return [...document.querySelectorAll('[data-testid="preview-context-menu"] [role="menuitem"]')].map((b) => b.textContent);`);
  assert.deepEqual(labels.slice(0, 4), ["发送到当前对话", "发送到画布", "缩图", "发送到Eagle端"]);

  // The preview has fitted itself to its picture by now: the new node goes 20 px right of that box.
  const pv = (await doc()).nodes.find((n) => n.id === "pv");
  await app.run(RECORD_FIRST_BOX);
  assert.equal(await app.run(CLICK_ENTRY, '[data-testid="preview-context-menu"]', "发送到画布"), true);
  const box = await waitFor("the new node", () => app.run("return window.__firstBox;"), 10_000);
  assert.deepEqual(box, { id: box.id, x: pv.x + pv.width + 20, y: pv.y, width: 320, height: 280 });
  assert.equal(await app.run("return !!document.querySelector('[data-testid=\"preview-context-menu\"]');"), false);
  const made = (await doc()).nodes.find((n) => n.id === box.id);
  assert.match(made.settings._assetId, /^local_\d+_[0-9a-z]+$/);
  assert.ok((await storedSize(made.settings._assetId)) > 0);
  assert.ok(await showsAfterReload(made));
});

test("a preview video's 提取首尾帧: two JPEG frame nodes side by side beside the video's node", async () => {
  const preview = {
    id: "vid", type: "preview", x: 100, y: 100, width: 400, height: 300, content: `${app.scope.origin}/media/video.mp4`, previewType: "video", prompt: "", settings: {}, nodeName: "视频",
  };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [preview], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  const root = await waitFor("the video preview", async () => (await app.driver.findElements(By.css('[data-testid="preview-node"][data-node-id="vid"]')))[0]);
  await app.driver.actions().contextClick(root).perform();
  await waitFor("the preview menu", () => app.run("return !!document.querySelector('[data-testid=\"preview-context-menu\"]');"));
  const labels = await app.run(`return [...document.querySelectorAll('[data-testid="preview-context-menu"] [role="menuitem"]')].map((b) => b.textContent);`);
  assert.ok(!labels.includes("缩图"), "a video has no working copy");
  assert.equal(await app.run(CLICK_ENTRY, '[data-testid="preview-context-menu"]', "提取首尾帧"), true);
  const frames = await waitFor("the frame nodes", async () => {
    const made = (await doc()).nodes.filter((n) => n.type === "input-image");
    return made.length === 2 && made;
  }, 30_000);
  const box = (await doc()).nodes.find((n) => n.id === "vid");
  assert.deepEqual(frames.map((n) => n.nodeName), ["首帧", "尾帧"]);
  assert.deepEqual(frames.map((n) => n.x), [box.x + box.width + 24, box.x + 2 * (box.width + 24)]);
  assert.ok(frames.every((n) => n.y === box.y && n.content.startsWith("data:image/jpeg") && n.settings.mediaType === "image"));
});

test("a history card's 发送到画布: a 260×260 node that still shows its picture after a reload", async () => {
  const item = { id: "h-menu", type: "image", status: "completed", progress: 100, prompt: "菜单测试", url: `${app.scope.origin}/media/image.png`, time: "12:00:00" };
  await app.run("localStorage.setItem(arguments[0], arguments[1]); window.__corvalendixOldPage = true; location.reload(); return null;", HISTORY_KEY, JSON.stringify([item]));
  await waitFor("the reloaded page", () => app.run("return !!window.__corvalendixTest && !window.__corvalendixOldPage;"), 30_000);
  await waitForPage(app.driver);
  // A loaded document brings its own history, so the stored one is left as the page read it.
  await app.run("window.__corvalendixTest.editor.getState().setPanelFlag('historyOpen', true); return null;");

  // The card is right-clicked in the page: the small window may not show it where a native click lands.
  await waitFor("the history card", () => app.run(`const el = document.querySelector('[data-history-id="h-menu"]');
    if (!el) return false;
    el.scrollIntoView({ block: "center" });
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + 20 }));
    return true;`), 15_000);
  await waitFor("the history menu", () => app.run("return !!document.querySelector('[data-testid=\"history-context-menu\"]');"));

  await app.run(RECORD_FIRST_BOX);
  assert.equal(await app.run(CLICK_ENTRY, '[data-testid="history-context-menu"]', "发送到画布"), true);
  const box = await waitFor("the new node", () => app.run("return window.__firstBox;"), 10_000);
  assert.equal(box.width, 260);
  assert.equal(box.height, 260);
  const made = (await doc()).nodes.find((n) => n.id === box.id);
  assert.match(made.content, /^blob:/);
  assert.match(made.settings._assetId, /^local_\d+_[0-9a-z]+$/);
  assert.ok((await storedSize(made.settings._assetId)) > 0);
  assert.ok(await showsAfterReload(made));
});
