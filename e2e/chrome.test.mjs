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
