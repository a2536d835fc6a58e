// The picture node in the real window: a data-URL picture is shown and the node fits its box to
// it; a press selects the node and brings its toolbar above it; a right click opens its menu.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "input_image_node", binary: TEST_BINARY });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

// An 800×200 PNG painted in the page: wide enough for the 440 base and the 150 minimum.
const PAINT = `
  const c = document.createElement("canvas");
  c.width = 800; c.height = 200;
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#2a7040"; ctx.fillRect(0, 0, 800, 200);
  ctx.fillStyle = "#e0e0e0"; ctx.fillRect(300, 50, 200, 100);
  return c.toDataURL("image/png");
`;

test("a picture is shown and fitted; a press brings the toolbar; a right click opens the menu", async () => {
  const { driver } = app;
  const picture = await app.run(PAINT);
  const node = { id: "img", type: "input-image", x: 200, y: 240, width: 260, height: 260, content: picture, prompt: "", settings: {}, nodeName: "图片输入_1" };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [node], connections: [], view: { x: 0, y: 0, zoom: 1 } });

  const fitted = await waitFor("the fitted node", async () => (await doc()).nodes.find((n) => n.id === "img" && n.width === 600 && n.height === 150), 10_000);
  assert.equal(fitted.settings.imageSize, "800×200");
  const image = await waitFor("the picture", async () => (await driver.findElements(By.css('.node-wrapper[data-node-id="img"] [data-testid="input-image-picture"]')))[0]);
  const natural = await app.run("const i = arguments[0]; return [i.complete, i.naturalWidth, i.naturalHeight];", image);
  assert.deepEqual(natural, [true, 800, 200]);

  assert.equal((await driver.findElements(By.css('[data-testid="input-image-toolbar"]'))).length, 0, "no toolbar before a press");
  // The picture itself takes no pointer events (it cannot be dragged out); the node's body does.
  const body = await driver.findElement(By.css('.node-wrapper[data-node-id="img"] [data-testid="input-image-node"]'));
  await driver.actions().move({ origin: body }).press().release().perform();
  const toolbar = await waitFor("the toolbar", async () => (await driver.findElements(By.css('.node-wrapper[data-node-id="img"] [data-testid="input-image-toolbar"]')))[0]);
  const place = await app.run(
    // Measured from inside the frame's border, where the node's own box starts.
    `const t = arguments[0].parentElement.getBoundingClientRect(), w = document.querySelector('.node-wrapper[data-node-id="img"]'), n = w.getBoundingClientRect();
     return { rise: n.top + w.clientTop - t.top, centre: (t.left + t.right) / 2 - (n.left + n.right) / 2, visible: t.width > 0 && t.height > 0 };`,
    toolbar,
  );
  assert.ok(place.visible, "the toolbar is drawn outside the node's clipped body");
  assert.ok(Math.abs(place.rise - 96) < 1, `rise ${place.rise}`);
  assert.ok(Math.abs(place.centre) < 1, `centre offset ${place.centre}`);
  const actions = await app.run("return [...arguments[0].querySelectorAll('[data-toolbar-action]')].map((b) => b.dataset.toolbarAction);", toolbar);
  assert.deepEqual(actions, ["multiAngle", "drawingBoard", "marker", "crop", "eraser", "relight", "colour", "textEditor", "changeImage"]);

  await driver.actions().contextClick(body).perform();
  await waitFor("the picture menu", async () => (await driver.findElements(By.css('[data-panel-slot="image-input-context-menu"]'))).length > 0);
});
