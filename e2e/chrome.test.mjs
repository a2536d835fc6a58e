// Canvas chrome in the real page: the proxy status the start-up probe waits for, the zoom
// control, and a connection redrawn when its node moves.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { sleep, startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "chrome" });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

test("the backend answers the status the probe waits for", async () => {
  const { value, error } = await app.invoke("get_proxy_server_status");
  assert.equal(error, undefined);
  assert.deepEqual(value, { running: true, port: 9527, url: "http://127.0.0.1:9527" });
});

test("the zoom control changes only the zoom", async () => {
  const before = (await doc()).view;
  const readout = await app.driver.findElement(By.css('[data-testid="zoom-readout"]'));
  await app.driver.actions().doubleClick(readout).perform();
  await app.driver.findElement(By.css('[data-testid="zoom-in"]')).click();
  await sleep(100);
  const after = (await doc()).view;
  assert.equal(after.zoom, Math.round(Math.min(3, before.zoom * 1.2) * 100) / 100);
  assert.deepEqual([after.x, after.y], [before.x, before.y]);
  assert.equal(await readout.getText(), `${Math.round(after.zoom * 100)}%`);
});

test("a connection is redrawn when its node moves", async () => {
  const node = (id, x) => ({ id, type: "text-node", x, y: 100, width: 200, height: 120, content: "", prompt: "", settings: {}, nodeName: id });
  await app.run(`window.__corvalendixCanvas.loadDocument(arguments[0]);`, {
    nodes: [node("a", 0), node("b", 400)],
    connections: [{ id: "c", from: "a", to: "b" }],
    view: { x: 0, y: 0, zoom: 1 },
  });
  const pathOf = () => app.run(`return document.querySelector('[data-connection-id="c"] .edge-main')?.getAttribute("d") ?? null;`);
  let first = null;
  for (let i = 0; i < 40 && !first; i++, await sleep(50)) first = await pathOf();
  assert.equal(first, "M 200 160 C 300 160, 300 160, 400 160");
  const d = await doc();
  await app.run(`window.__corvalendixCanvas.loadDocument(arguments[0]);`, { ...d, nodes: d.nodes.map((n) => (n.id === "b" ? { ...n, y: 300 } : n)) });
  let moved = first;
  for (let i = 0; i < 40 && moved === first; i++, await sleep(50)) moved = await pathOf();
  assert.equal(moved, "M 200 160 C 300 160, 300 360, 400 360");
});

test("a release on the canvas brings back the balanced preset; the cursors and the far-zoom frames are styled", async () => {
  const node = (id, type, x) => ({ id, type, x, y: 100, width: 300, height: 300, content: "", prompt: "", settings: {}, nodeName: id });
  await app.run(`window.__corvalendixCanvas.loadDocument(arguments[0]);`, {
    nodes: [node("t", "text-node", 0), node("i", "input-image", 400)],
    connections: [],
    view: { x: 0, y: 0, zoom: 0.1 },
  });
  await app.run(`window.performanceConfig.setPreset("speed-first");`);
  const canvas = await app.driver.findElement(By.id("canvas-bg"));
  // A spot far from both nodes, on the bare canvas.
  await app.driver.actions().move({ origin: canvas, x: 200, y: 200 }).click().perform();
  let preset = null;
  for (let i = 0; i < 40 && preset !== "balanced"; i++, await sleep(50)) preset = await app.run("return window.performanceConfig.getCurrentPreset();");
  assert.equal(preset, "balanced");

  const styles = await app.run(`
    const probe = (cls) => { const d = document.createElement("div"); d.className = cls; document.getElementById("canvas-bg").append(d);
      const c = getComputedStyle(d).cursor; d.remove(); return c; };
    const content = (id) => getComputedStyle(document.querySelector('.node-wrapper[data-node-id="' + id + '"] > .overflow-hidden')).visibility;
    return { arrow: getComputedStyle(document.documentElement).cursor, doodle: probe("canvas-doodle-cursor"), text: probe("canvas-text-create-cursor"),
      panning: probe("canvas-custom-cursor canvas-panning"), tiny: document.getElementById("canvas-bg").classList.contains("zoom-tiny"),
      textNode: content("t"), imageNode: content("i") };`);
  assert.match(styles.arrow, /^url\(.*\) 12 10, default$/);
  assert.match(styles.doodle, /doodle-cursor\.svg.*16 16/);
  assert.equal(styles.text, "crosshair");
  assert.equal(styles.panning, "grabbing");
  assert.deepEqual([styles.tiny, styles.textNode, styles.imageNode], [true, "hidden", "visible"]);
});
