// The chrome at the smallest window and the things a new user trips over: every left-tool-bar
// button reachable at 800×600, the add-node menu beside its button, a side edge that resizes,
// and a two-line text box on the dark theme that is readable and grows.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { sleep, startApp, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "chrome-fit" });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");
const load = (d) => app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", d);

test("at 800×600 the left tool bar stays between the bars and every button takes a press at its centre", async () => {
  const win = app.driver.manage().window();
  try {
    await win.setRect({ width: 800, height: 600 });
    await waitFor("the small window", async () => (await app.run("return window.innerHeight;")) === 600);
    await sleep(200);
    const report = await app.run(`
      const bar = document.querySelector('[data-testid="left-toolbar-bar"]');
      const low = document.querySelector('[data-testid="add-node"]').getBoundingClientRect();
      const r = bar.getBoundingClientRect();
      const missed = [];
      const buttons = [...bar.querySelectorAll("button")];
      for (const b of buttons) {
        b.scrollIntoView({ block: "nearest" });
        const c = b.getBoundingClientRect();
        const hit = document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2);
        if (!hit || hit.closest("button") !== b) missed.push(b.dataset.testid + " -> " + (hit ? hit.outerHTML.slice(0, 80) : "nothing"));
      }
      return { top: r.top, bottom: r.bottom, lowTop: low.top, count: buttons.length, missed };`);
    assert.deepEqual(report.missed, []);
    assert.ok(report.count >= 15, `${report.count} buttons`);
    assert.ok(report.top >= 56, `bar top ${report.top} under the top bar`);
    assert.ok(report.bottom <= report.lowTop, `bar bottom ${report.bottom} over the bottom bar at ${report.lowTop}`);
  } finally {
    await win.setRect({ width: 1280, height: 720 });
  }
});

test("the add-node menu opens beside its button, inside the window", async () => {
  const button = await app.driver.findElement(By.css('[data-testid="add-node"]'));
  await button.click();
  const menu = await app.driver.findElement(By.css('[data-testid="add-node-menu"]'));
  await waitFor("the placed menu", async () => (await menu.getRect()).y > 0);
  const [b, m, size] = [await button.getRect(), await menu.getRect(), await app.run("return [window.innerWidth, window.innerHeight];")];
  const dx = Math.max(0, m.x - (b.x + b.width), b.x - (m.x + m.width));
  const dy = Math.max(0, m.y - (b.y + b.height), b.y - (m.y + m.height));
  assert.ok(Math.hypot(dx, dy) <= 300, `menu ${JSON.stringify(m)} is far from the button ${JSON.stringify(b)}`);
  assert.ok(m.x >= 0 && m.y >= 0 && m.x + m.width <= size[0] && m.y + m.height <= size[1], `menu ${JSON.stringify(m)} leaves the window`);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor("the menu to close", async () => (await app.driver.findElements(By.css('[data-testid="add-node-menu"]'))).length === 0);
});

test("a press on the middle of a side edge resizes; the output connector still takes its outer part", async () => {
  await load({
    nodes: [{ id: "n1", type: "text-node", x: 200, y: 150, width: 360, height: 280, content: "", prompt: "", settings: {}, nodeName: "文本节点" }],
    connections: [],
  });
  const frame = await waitFor("the node", async () => (await app.driver.findElements(By.css('.node-wrapper[data-node-id="n1"]')))[0]);
  const r = await frame.getRect();
  const mid = Math.round(r.y + r.height / 2);
  const at = (x) => app.run(`const e = document.elementFromPoint(arguments[0], arguments[1]); return e ? (e.closest(".connector") ? "connector" : e.closest("[data-resize-handle]")?.dataset.resizeHandle ?? e.className) : null;`, x, mid);
  assert.equal(await at(Math.round(r.x + r.width + 12)), "connector");
  assert.equal(await at(Math.round(r.x + 2)), "l");

  const zoom = (await doc()).view.zoom;
  const pressX = Math.round(r.x + r.width - 2);
  await app.driver.actions().move({ x: pressX, y: mid }).press().move({ x: pressX + 60, y: mid, duration: 100 }).release().perform();
  const node = await waitFor("the wider node", async () => {
    const n = (await doc()).nodes.find((x) => x.id === "n1");
    return (n.settings?.savedNodeWidth ?? n.width) > 360 && n;
  });
  assert.ok(Math.abs((node.settings?.savedNodeWidth ?? node.width) - (360 + 60 / zoom)) <= 4, JSON.stringify(node));
  assert.equal((await doc()).connections.length, 0);
});

test("a two-line text box on the dark theme is readable and grows with its text", async () => {
  await load({ nodes: [], connections: [] });
  assert.equal(await app.run(`return document.documentElement.classList.contains("theme-light");`), false);
  await app.driver.findElement(By.css('[data-testid="left-toolbar-text"]')).click();
  const canvas = await app.driver.findElement(By.css('[data-testid="canvas"]'));
  const c = await canvas.getRect();
  const from = { x: Math.round(c.x + 400), y: Math.round(c.y + 300) };
  await app.driver.actions().move(from).press().move({ x: from.x + 300, y: from.y + 60, duration: 100 }).release().perform();
  const field = await waitFor("the text field", async () => (await app.driver.findElements(By.css("[data-text-box-id] textarea")))[0]);
  await waitFor("the focused field", async () => app.run(`return document.activeElement?.tagName === "TEXTAREA";`));
  const before = await app.run(`return document.querySelector("[data-text-box-id]").getBoundingClientRect().height;`);
  await field.sendKeys("第一行", Key.ENTER, "第二行");
  const look = await app.run(`
    const box = document.querySelector("[data-text-box-id]");
    const area = box.querySelector("textarea");
    const bg = document.querySelector("[data-canvas-bg]");
    return { text: area.value, height: box.getBoundingClientRect().height, scroll: area.scrollHeight - area.clientHeight,
             color: getComputedStyle(area).color, canvas: getComputedStyle(bg).backgroundColor };`);
  assert.equal(look.text, "第一行\n第二行");
  assert.notEqual(look.color, look.canvas);
  assert.notEqual(look.color, "rgb(17, 17, 17)");
  assert.ok(look.height > before, `box ${before} → ${look.height}`);
  assert.ok(look.scroll <= 1, `the field scrolls by ${look.scroll}`);
  assert.deepEqual((await doc()).canvasTextBoxes.map((b) => b.text), ["第一行\n第二行"]);
});

test("names of nodes stacked 20 units apart stay readable: each label ends at its node's width, the full name in its tip", async () => {
  const long = (i) => `第${i}个拖入的文件名字很长很长很长很长很长很长很长很长很长很长`;
  await load({
    nodes: Array.from({ length: 15 }, (_, i) => ({
      id: `f${i}`, type: "text-node", x: 100 + i * 20, y: 200, width: 240, height: 160, content: "", prompt: "", settings: {}, nodeName: long(i),
    })),
    connections: [],
  });
  await waitFor("the nodes", async () => (await app.run(`return document.querySelectorAll(".node-wrapper").length;`)) === 15);
  const labels = await app.run(`
    return [...document.querySelectorAll(".node-wrapper")].map((n) => {
      const label = n.querySelector('[data-testid="node-name"]');
      const name = label.querySelector("[data-node-name-label]");
      return { node: n.getBoundingClientRect().width, label: label.getBoundingClientRect().width, tip: name.title,
               clipped: name.scrollWidth > name.clientWidth, overflow: getComputedStyle(name).textOverflow, chip: getComputedStyle(label).backgroundColor };
    });`);
  labels.forEach((l, i) => {
    assert.ok(l.label <= l.node + 1, `label ${i}: ${l.label} wider than its node ${l.node}`);
    assert.equal(l.tip, long(i));
    assert.ok(l.clipped, `label ${i} is not clipped`);
    assert.equal(l.overflow, "ellipsis");
    assert.notEqual(l.chip, "rgba(0, 0, 0, 0)", "a see-through label runs into the next one");
  });
});
