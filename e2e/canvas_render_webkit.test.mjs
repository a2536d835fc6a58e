// The drawing-board renderer's real-engine table once in the app's WebKitGTK page, through the
// test build's hook (the renderer chunk is fetched from the app scheme as in use), and the
// image-compare node showing a board in the real window.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";
import { runCanvasRenderTable } from "./canvas_render_table.mjs";

let app;
before(async () => {
  app = await startApp({ name: "canvas-render", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.canvasRender;"));
});
after(async () => {
  await app?.stop();
});

test("the drawing-board renderer in the app's page", async (t) => {
  await runCanvasRenderTable(t, { page: (body, ...args) => pageValue(app, body, ...args) });
});

test("an image-compare node shows a connected board on both sides and stores its divider", async () => {
  await app.run(`
    const editor = window.__corvalendixTest.editor.getState();
    const node = (id, type, x, settings) => ({ id, type, x, y: 120, width: 400, height: 300, content: "", prompt: "", settings, nodeName: id });
    const canvasData = { backgroundColor: "#000000", shapes: [{ type: "rectangle", x: 0, y: 0, width: 200, height: 300, color: "#ff0000", fillMode: "fill", opacity: 1 }] };
    editor.setNodes([node("board", "canvas-node", 80, { canvasData }), node("cmp", "image-compare", 620, {})]);
    editor.setConnections([{ id: "c1", from: "board", to: "cmp", inputType: "default" }]);`);
  const sides = await waitFor(
    "both sides drawn",
    () => app.run(`
      const imgs = [...document.querySelectorAll('.node-wrapper[data-node-id="cmp"] img[data-side]')];
      return imgs.length === 2 && imgs.every((i) => i.complete && i.naturalWidth > 0) && imgs.map((i) => ({ side: i.dataset.side, src: i.src.slice(0, 22), w: i.naturalWidth, h: i.naturalHeight }));`),
    15_000,
  );
  // The board is drawn at its own size.
  assert.deepEqual(sides, [
    { side: "left", src: "data:image/png;base64,", w: 400, h: 300 },
    { side: "right", src: "data:image/png;base64,", w: 400, h: 300 },
  ]);

  const view = await app.driver.findElement(By.css('.node-wrapper[data-node-id="cmp"] [data-testid="image-compare"]'));
  const { width } = await view.getRect();
  const comparePos = () => app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "cmp").settings.comparePos;`);
  // Pressed in the middle, dragged far past the right edge: 100; then to a quarter of the width.
  await app.driver.actions().move({ origin: view }).press().move({ origin: view, x: Math.round(width), y: 0, duration: 50 }).release().perform();
  assert.equal(await waitFor("the divider at the right edge", async () => ((await comparePos()) === 100 ? 100 : null)), 100);
  await app.driver.actions().move({ origin: view }).press().move({ origin: view, x: -Math.round(width / 4), y: 0, duration: 50 }).release().perform();
  const quarter = await waitFor("the divider at a quarter", async () => {
    const p = await comparePos();
    return p !== 100 && p;
  });
  assert.ok(Math.abs(quarter - 25) <= 1, `the divider sits at ${quarter}`);
  assert.equal(Math.round(quarter * 10) / 10, quarter);
  // The press moved the divider, not the node.
  assert.equal(await app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "cmp").x;`), 620);
});
