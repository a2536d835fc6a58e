// The canvas in the real page, driven by real pointer and key input: create two nodes, connect
// them, drag one, undo the drag, copy and paste both, group them.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { sleep, startApp, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "canvas" });
});
after(async () => {
  await app?.stop();
});

// Longer than the 500 ms after which an edit is recorded for undo.
const RECORDED = 800;

// The document as the page holds it.
const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");
const frameOf = (id) => app.driver.findElement(By.css(`.node-wrapper[data-node-id="${id}"]`));
// Where the frame stands on the canvas, read from its transform.
const shownAt = async (id) => {
  const t = await app.run(`return document.querySelector('.node-wrapper[data-node-id="${id}"]').style.transform;`);
  const m = /translate3d\((-?[\d.]+)px, (-?[\d.]+)px/.exec(t);
  return m ? [Number(m[1]), Number(m[2])] : t;
};

async function addNodeAt(x, y, typeName) {
  const canvas = await app.driver.findElement(By.id("canvas-bg"));
  const rect = await canvas.getRect();
  await app.driver.actions().move({ origin: canvas, x: Math.round(x - rect.width / 2), y: Math.round(y - rect.height / 2) }).doubleClick().perform();
  const menu = await app.driver.findElement(By.css('[data-testid="add-node-menu"]'));
  const before = (await doc()).nodes.length;
  await menu.findElement(By.xpath(`.//button[.//span[text()="${typeName}"]]`)).click();
  const { nodes } = await waitFor("the new node", async () => {
    const d = await doc();
    return d.nodes.length === before + 1 && d;
  });
  return nodes.at(-1);
}

test("the canvas page is the app's page, driven by the automation hook", async () => {
  assert.equal(await app.run("return navigator.webdriver === true && typeof window.__corvalendixCanvas;"), "object");
  assert.match(await app.text("node-count"), /^0 个节点/);
});

test("create, connect, drag, undo, copy, paste and group", async () => {
  const { driver } = app;
  const text = await addNodeAt(200, 200, "文字");
  const gen = await addNodeAt(700, 200, "绘画");
  assert.equal(text.type, "text-node");
  assert.equal(gen.type, "gen-image");
  assert.deepEqual([text.width, text.height, gen.width, gen.height], [360, 280, 360, 340]);
  assert.notEqual(text.id, gen.id);

  // Connect: press the text node's output, release on the image node's input.
  const out = await frameOf(text.id).findElement(By.css(".connector"));
  const input = await frameOf(gen.id).findElement(By.css(".input-point"));
  await driver.actions().move({ origin: out }).press().move({ origin: input, duration: 100 }).release().perform();
  const connected = await waitFor("the connection", async () => {
    const d = await doc();
    return d.connections.length === 1 && d;
  });
  assert.deepEqual(connected.connections.map((c) => [c.from, c.to]), [[text.id, gen.id]]);
  assert.equal(await driver.findElements(By.css(`[data-connection-id="${connected.connections[0].id}"]`)).then((l) => l.length), 1);

  // Drag the image node by 120, 90 and let the history record it.
  await sleep(RECORDED);
  const start = (await doc()).nodes.find((n) => n.id === gen.id);
  // The generation body's prompt field fills its middle; its top edge is plain frame.
  const body = await frameOf(gen.id);
  const edge = { origin: body, x: 0, y: -Math.floor((await body.getRect()).height / 2) + 4 };
  await driver.actions().move(edge).press().move({ origin: Origin.POINTER, x: 60, y: 40, duration: 100 }).move({ origin: Origin.POINTER, x: 60, y: 50, duration: 100 }).release().perform();
  const dragged = await waitFor("the committed drag", async () => {
    const n = (await doc()).nodes.find((x) => x.id === gen.id);
    return n.x !== start.x && n;
  });
  assert.deepEqual([dragged.x - start.x, dragged.y - start.y], [120, 90]);
  assert.deepEqual(await shownAt(gen.id), [dragged.x, dragged.y]);

  // Undo puts it back, on screen and in the record.
  await sleep(RECORDED);
  await driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
  const undone = await waitFor("the undone drag", async () => {
    const n = (await doc()).nodes.find((x) => x.id === gen.id);
    return n.x === start.x && n.y === start.y && n;
  });
  assert.deepEqual(await shownAt(gen.id), [undone.x, undone.y]);
  assert.equal((await doc()).connections.length, 1, "undoing the drag keeps the connection");

  // Select both (a click, then a Ctrl-click), copy, move the pointer, paste.
  // The text node's middle is its text area, which would take the copy for itself: click its top edge.
  const textFrame = await frameOf(text.id);
  await driver.actions().move({ origin: textFrame, x: 0, y: -Math.floor((await textFrame.getRect()).height / 2) + 4 }).click().perform();
  await driver.actions().keyDown(Key.CONTROL).move({ ...edge, origin: await frameOf(gen.id) }).click().keyUp(Key.CONTROL).perform();
  await driver.actions().keyDown(Key.CONTROL).sendKeys("c").keyUp(Key.CONTROL).perform();
  // Zoom out with the zoom control's panel, so the copies can land well below the originals.
  await driver.actions().doubleClick(await driver.findElement(By.css('[data-testid="zoom-readout"]'))).perform();
  for (let i = 0; i < 2; i++) await driver.findElement(By.css('button[title="缩小"]')).click();
  const view = await waitFor("the zoom", async () => {
    const v = (await doc()).view;
    return v.zoom < 0.7 && v;
  });
  assert.deepEqual(view, { x: 0, y: 0, zoom: 0.69 });
  const canvas = await driver.findElement(By.id("canvas-bg"));
  await driver.actions().move({ origin: canvas, x: 0, y: 340 }).perform();
  await driver.actions().keyDown(Key.CONTROL).sendKeys("v").keyUp(Key.CONTROL).perform();
  const pasted = await waitFor("the pasted pair", async () => {
    const d = await doc();
    return d.nodes.length === 4 && d;
  });
  const copies = pasted.nodes.slice(2);
  assert.deepEqual(copies.map((n) => n.type), ["text-node", "gen-image"]);
  assert.deepEqual(copies.map((n) => n.nodeName), ["文本节点_1", "生成图片_1"]);
  for (const c of copies) assert.match(c.id, /^node-\d+-\d-[0-9a-z]{1,9}$/);
  assert.equal(pasted.connections.length, 2);
  const copyEdge = pasted.connections[1];
  assert.deepEqual([copyEdge.from, copyEdge.to], [copies[0].id, copies[1].id]);
  // Same layout as the originals, shifted as one.
  assert.deepEqual([copies[1].x - copies[0].x, copies[1].y - copies[0].y], [gen.x - text.x, gen.y - text.y]);

  // Group the originals with an Alt box drawn around them on empty canvas.
  const area = await canvas.getRect();
  const left = Math.min(text.x, gen.x) - 30;
  const top = Math.min(text.y, gen.y) - 30;
  const right = Math.max(text.x + text.width, gen.x + gen.width) + 30;
  const bottom = Math.max(text.y + text.height, gen.y + gen.height) + 30;
  assert.ok(Math.min(...copies.map((c) => c.y)) > bottom, "the copies lie outside the box");
  const at = (x, y) => ({ origin: canvas, x: Math.round(x * view.zoom - area.width / 2), y: Math.round(y * view.zoom - area.height / 2) });
  await driver.actions().keyDown(Key.ALT).move(at(left, top)).press().move({ ...at(right, bottom), duration: 150 }).release().keyUp(Key.ALT).perform();
  const grouped = await waitFor("the group", async () => {
    const d = await doc();
    return d.groups.length === 1 && d;
  });
  assert.equal(grouped.groups[0].name, "新建组");
  assert.deepEqual([...grouped.groups[0].nodeIds].sort(), [text.id, gen.id].sort());
  const drawn = await waitFor("the group frame and its tool bar", () =>
    app.run(`const n = document.querySelector('[data-testid="group-name"]');
             return document.querySelectorAll(".group-frame").length === 1 && n && n.textContent;`),
  );
  assert.equal(drawn, "新建组");
});

test("a doodle stroke drawn with the pointer lands in the frame's document", async () => {
  const { driver } = app;
  await app.run("window.__corvalendixCanvas.loadDocument({ nodes: [], connections: [], view: { x: 0, y: 0, zoom: 1 } }); return null;");
  await driver.findElement(By.css('[data-testid="left-toolbar-doodle"]')).click();
  await driver.findElement(By.css('[data-testid="doodle-toolbar"]'));
  const canvas = await driver.findElement(By.id("canvas-bg"));
  const area = await canvas.getRect();
  const at = (x, y) => ({ origin: canvas, x: Math.round(x - area.width / 2), y: Math.round(y - area.height / 2) });
  const before = (await doc()).canvasDoodleStrokes.length;
  await driver.actions().move(at(300, 300)).press().move({ ...at(420, 340), duration: 150 }).move({ ...at(520, 300), duration: 150 }).release().perform();
  const strokes = await waitFor("the stroke", async () => {
    const d = await doc();
    return d.canvasDoodleStrokes.length === before + 1 && d.canvasDoodleStrokes;
  });
  const stroke = strokes.at(-1);
  assert.equal(stroke.color, "#171717");
  assert.equal(stroke.width, 2.75);
  assert.ok(stroke.points.length >= 2);
  const xs = stroke.points.map((p) => p.x);
  assert.ok(Math.min(...xs) <= 310 && Math.max(...xs) >= 500, `the stroke spans the drag: ${xs}`);
  assert.equal(await app.run(`return document.querySelectorAll("[data-stroke-id]").length;`), before + 1);
  // Leaving the tool keeps the drawing.
  await driver.findElement(By.css('[data-testid="left-toolbar-doodle"]')).click();
  assert.equal((await doc()).canvasDoodleStrokes.length, before + 1);
});
