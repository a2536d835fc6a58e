// The node frame in the real window: the hover "×" deletes a node, a click on its name renames
// it, and in the light theme a selected connection is drawn blue.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { startApp, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "node_frame" });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");
const frameOf = (id) => app.driver.findElement(By.css(`.node-wrapper[data-node-id="${id}"]`));

async function addNodeAt(x, y, typeName) {
  const canvas = await app.driver.findElement(By.id("canvas-bg"));
  const rect = await canvas.getRect();
  await app.driver.actions().move({ origin: canvas, x: Math.round(x - rect.width / 2), y: Math.round(y - rect.height / 2) }).doubleClick().perform();
  const menu = await app.driver.findElement(By.css('[data-testid="add-node-menu"]'));
  const count = (await doc()).nodes.length;
  await menu.findElement(By.xpath(`.//button[.//span[text()="${typeName}"]]`)).click();
  const { nodes } = await waitFor("the new node", async () => {
    const d = await doc();
    return d.nodes.length === count + 1 && d;
  });
  return nodes.at(-1);
}

// A press on the empty canvas, far from the nodes.
async function clickBackground() {
  const canvas = await app.driver.findElement(By.id("canvas-bg"));
  const rect = await canvas.getRect();
  await app.driver.actions().move({ origin: canvas, x: 0, y: Math.round(rect.height / 2 - 60) }).click().perform();
}

test("hovering a node shows its ×, which deletes it", async () => {
  const { driver } = app;
  const node = await addNodeAt(300, 250, "文字");
  const frame = await frameOf(node.id);
  await driver.actions().move({ origin: frame }).perform();
  const del = await frame.findElement(By.css('button[title="删除节点"]'));
  await waitFor("the × on hover", () => del.isDisplayed());
  await driver.actions().move({ origin: del, duration: 50 }).click().perform();
  await waitFor("the node gone", async () => !(await doc()).nodes.some((n) => n.id === node.id));
  assert.equal((await driver.findElements(By.css(`.node-wrapper[data-node-id="${node.id}"]`))).length, 0);
});

test("clicking a node's name, typing and Enter renames it", async () => {
  const { driver } = app;
  const node = await addNodeAt(300, 250, "文字");
  await (await frameOf(node.id)).findElement(By.css("[data-node-name-label]")).click();
  await (await frameOf(node.id)).findElement(By.css('[data-testid="node-name-input"]'));
  // Typed through the focused field, as a user does.
  await driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).sendKeys("分镜脚本").sendKeys(Key.ENTER).perform();
  const renamed = await waitFor("the new name", async () => (await doc()).nodes.find((n) => n.id === node.id && n.nodeName === "分镜脚本"));
  assert.equal(renamed.nodeName, "分镜脚本");
  assert.equal(await (await frameOf(node.id)).findElement(By.css("[data-node-name-label]")).getAttribute("textContent"), "分镜脚本");
  assert.equal((await driver.findElements(By.css('[data-testid="node-name-input"]'))).length, 0);
});

test("in the light theme a selected connection is blue", async () => {
  const { driver } = app;
  await driver.findElement(By.css('button[title="切换明暗主题"]')).click();
  await waitFor("the light theme", () => app.run("return document.documentElement.classList.contains('theme-light');"));
  const text = await addNodeAt(250, 500, "文字");
  const gen = await addNodeAt(850, 500, "绘画");
  const out = await (await frameOf(text.id)).findElement(By.css(".connector"));
  const input = await (await frameOf(gen.id)).findElement(By.css(".input-point"));
  await driver.actions().move({ origin: out }).press().move({ origin: input, duration: 100 }).release().perform();
  const { connections } = await waitFor("the connection", async () => {
    const d = await doc();
    return d.connections.length === 1 && d;
  });
  const id = connections[0].id;
  const stroke = () => app.run(`return document.querySelector('[data-connection-id="${id}"] .edge-main').getAttribute("stroke");`);

  await clickBackground();
  await waitFor("the connection unselected", async () => (await stroke()) === "rgba(24, 24, 27, 0.85)");
  // The middle of the drawn curve, in window pixels.
  const mid = await app.run(`
    const p = document.querySelector('[data-connection-id="${id}"] .edge-hit-path');
    const q = p.getPointAtLength(p.getTotalLength() / 2);
    const m = p.getScreenCTM();
    return { x: Math.round(q.x * m.a + q.y * m.c + m.e), y: Math.round(q.x * m.b + q.y * m.d + m.f) };`);
  await driver.actions().move({ origin: Origin.VIEWPORT, x: mid.x, y: mid.y }).click().perform();
  await waitFor("the connection selected", async () => (await stroke()) === "#3b82f6");
  assert.equal(await app.run(`return document.querySelector('[data-connection-id="${id}"] .edge-bg').getAttribute("stroke");`), "#e4e4e7");
});
