// The drawing board in the real window: a pen stroke drawn with pointer actions, then an image
// node newly connected from the board receives the board rendered at 1024 pixels.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "drawing_board", binary: TEST_BINARY });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

test("a pen stroke, then a connected image node holding a 1024-pixel PNG of the board", async () => {
  const { driver } = app;
  const board = { id: "cb", type: "canvas-node", x: 100, y: 100, width: 600, height: 500, content: "", prompt: "", settings: {}, nodeName: "画板" };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [board], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  // The board gets its default layer on first mount.
  await waitFor("the default layer", async () => (await doc()).nodes.find((n) => n.id === "cb")?.settings.canvasData?.layers?.[0]?.id === "layer-default");

  await (await waitFor("the pen", async () => (await driver.findElements(By.css('.node-wrapper[data-node-id="cb"] button[title="画笔"]')))[0])).click();
  const surface = await driver.findElement(By.css('.node-wrapper[data-node-id="cb"] [data-testid="drawing-board-surface"]'));
  let actions = driver.actions().move({ origin: surface, x: -100, y: -50 }).press();
  for (let i = 1; i <= 10; i++) actions = actions.move({ origin: surface, x: -100 + i * 20, y: -50 + i * 8 });
  await actions.release().perform();

  const drawn = await waitFor("the stroke", async () => (await doc()).nodes.find((n) => n.id === "cb")?.settings.canvasData?.strokes?.[0]);
  assert.ok(drawn.points.length >= 2);
  assert.equal(drawn.color, "#ef4444");
  assert.equal(drawn.layerId, "layer-default");

  await app.run(`
    const s = window.__corvalendixTest.editor.getState();
    s.setNodes((prev) => [...prev, { id: "out", type: "input-image", x: 800, y: 100, width: 280, height: 280, content: "", prompt: "", settings: {}, nodeName: "图片" }]);
    s.setConnections((prev) => [...prev, { id: "c1", from: "cb", to: "out" }]);
    return null;`);
  const content = await waitFor("the rendering", async () => (await doc()).nodes.find((n) => n.id === "out")?.content || null, 10_000);
  assert.match(content, /^data:image\/png;base64,/);
  const size = await pageValue(app, `
    const img = new Image();
    await new Promise((ok, fail) => { img.onload = ok; img.onerror = fail; img.src = arguments[0]; });
    return [img.naturalWidth, img.naturalHeight];`, content);
  assert.deepEqual(size, [1024, 1024]);
});
