// The add-node menu and the history panel in the real window: a connection dragged from an audio
// input onto empty canvas offers exactly three entries; seeded history cards show docked and floating.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "canvas_menus", binary: TEST_BINARY });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

test("a drag from an audio input onto empty canvas offers 音乐, Comfy UI and 保存, and makes the chosen node fed by it", async () => {
  const { driver } = app;
  const audio = { id: "au", type: "input-image", x: 200, y: 200, width: 260, height: 260, content: "data:audio/mpeg;base64,SUQzBAAAAAAA", prompt: "", settings: {}, nodeName: "音频" };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [audio], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  const out = await waitFor("the output connector", async () => (await driver.findElements(By.css('.node-wrapper[data-node-id="au"] .connector')))[0]);
  const canvas = await driver.findElement(By.id("canvas-bg"));
  const rect = await canvas.getRect();
  // Release well right of the node, on empty canvas.
  await driver.actions().move({ origin: out }).press().move({ origin: canvas, x: Math.round(800 - rect.width / 2), y: Math.round(300 - rect.height / 2), duration: 150 }).release().perform();
  const menu = await waitFor("the add-node menu", async () => (await driver.findElements(By.css('[data-testid="add-node-menu"]')))[0]);
  const labels = await app.run(`return [...document.querySelectorAll('[data-testid="add-node-menu"] button')].map((b) => b.textContent);`);
  assert.deepEqual(labels, ["音乐", "Comfy UI", "保存"]);
  await menu.findElement(By.xpath('.//button[.//span[text()="保存"]]')).click();
  const made = await waitFor("the save node", async () => {
    const d = await doc();
    const n = d.nodes.find((x) => x.type === "local-save");
    return n && d.connections.some((c) => c.from === "au" && c.to === n.id) && n;
  });
  assert.ok(made.x > 600, `placed at the release point, x ${made.x}`);
  await waitFor("the menu to close", async () => (await driver.findElements(By.css('[data-testid="add-node-menu"]'))).length === 0);
});

const SEED = [
  { id: "hist-done", type: "image", status: "completed", url: "https://example.invalid/a.png", prompt: "海边的灯塔", modelName: "Flux", time: "10:00", durationMs: 12_345 },
  { id: "hist-run", type: "video", status: "generating", progress: 30, remoteTaskId: "t-1", prompt: "奔跑的马", modelName: "Kling O1", time: "10:01" },
  { id: "hist-fail", type: "image", status: "failed", errorMsg: "额度不足", prompt: "雪山", modelName: "Flux", time: "10:02" },
];

test("the history panel shows the seeded cards docked, then floating", async () => {
  const { driver } = app;
  await app.run("window.__corvalendixTest.editor.getState().setHistory(arguments[0]); return null;", SEED);
  await (await driver.findElement(By.css('[data-testid="left-toolbar-history"]'))).click();
  const docked = await waitFor("the docked panel", async () => (await driver.findElements(By.css('[data-testid="history-panel-docked"][data-open="true"]')))[0]);
  const cards = async (root) => Promise.all((await root.findElements(By.css("[data-history-id]"))).map((c) => c.getAttribute("data-history-id")));
  await waitFor("three cards", async () => (await cards(docked)).length === 3);
  assert.deepEqual(await cards(docked), SEED.map((h) => h.id));
  // Read once the panel has slid in.
  await waitFor("the panel slid in", async () => (await docked.getRect()).x >= 0, 10_000);
  // The page's own text: the driver skips text inside clipped (truncated) boxes.
  const textOf = (id) => app.run("return document.querySelector('[data-history-id=\"' + arguments[0] + '\"]').innerText;", id);
  await waitFor("the failed card's text", async () => /生成失败[\s\S]*额度不足/.test(await textOf("hist-fail")));
  assert.match(await textOf("hist-run"), /生成中\.\.\./);
  assert.match(await textOf("hist-done"), /\*\*海边的灯塔/);

  await (await docked.findElement(By.css('[title="弹出为悬浮窗口"]'))).click();
  const floating = await waitFor("the floating panel", async () => (await driver.findElements(By.css('[data-testid="history-panel-floating"]')))[0]);
  const box = await floating.getRect();
  assert.deepEqual([box.x, box.y, box.width, box.height], [24, 72, 340, 560]);
  await waitFor("the cards in the floating frame", async () => (await cards(floating)).length === 3);
  // 340 px less the frame's borders holds two columns.
  const [a, b] = await Promise.all(["hist-done", "hist-run"].map(async (id) => (await floating.findElement(By.css(`[data-history-id="${id}"]`))).getRect()));
  assert.equal(Math.round(a.y), Math.round(b.y), "the first two cards share a row");

  await (await floating.findElement(By.css('[title="收起为侧边栏"]'))).click();
  await waitFor("docked again", async () => (await driver.findElements(By.css('[data-testid="history-panel-docked"][data-open="true"]'))).length === 1);
});
