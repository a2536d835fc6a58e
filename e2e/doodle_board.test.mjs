// The doodle board in the real window: a stroke drawn with pointer actions, exported into a new
// image node beside it through the asset store, at the board's own pixel size.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "doodle-board", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.editor;"), 20_000);
});
after(async () => {
  await app?.stop();
});

const BOARD = `.node-wrapper[data-node-id="d1"]`;

test("a doodle drawn with the pointer is exported 60 units right into an asset-store picture of 500 × 260", async () => {
  await app.run(`
    window.__corvalendixTest.editor.getState().setNodes([{
      id: "d1", type: "doodle-canvas", x: 100, y: 100, width: 500, height: 300, content: "", prompt: "", nodeName: "涂鸦画板",
      settings: { doodleBackgroundColor: "#336699", doodleBrushColor: "#ff0000", doodleBrushSize: 8 },
    }]);`);
  const surface = await waitFor("the doodle surface", async () => (await app.driver.findElements(By.css(`${BOARD} [data-testid="doodle-surface"]`)))[0], 15_000);
  const exportButton = await app.driver.findElement(By.css(`${BOARD} button[title="请先绘制"]`));
  assert.equal(await exportButton.isEnabled(), false);
  const { width } = await surface.getRect();
  const reach = Math.round(width / 4);
  await app.driver.actions().move({ origin: surface, x: -reach, y: 0 }).press().move({ origin: surface, x: 0, y: 0, duration: 60 }).move({ origin: surface, x: reach, y: 0, duration: 60 }).release().perform();

  const strokes = await waitFor("the saved stroke", () => app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "d1").settings.doodleStrokes;`));
  assert.equal(strokes.length, 1);
  assert.match(strokes[0].id, /^doodle-\d+-[0-9a-z]{6}$/);
  assert.equal(await app.run(`return window.__corvalendixTest.editor.getState().doodleDrawingNodeId;`), null);

  await app.driver.findElement(By.css(`${BOARD} button[title="导出到画布"]`)).click();
  const made = await waitFor("the exported node", () =>
    app.run(`
      const s = window.__corvalendixTest.editor.getState();
      const n = s.nodes.find((x) => x.id !== "d1");
      return n && { type: n.type, x: n.x, y: n.y, content: n.content, assetId: n._contentAssetId, settings: n.settings, connections: s.connections.length };`),
  15_000);
  assert.equal(made.type, "input-image");
  assert.deepEqual([made.x, made.y], [660, 100]);
  assert.equal(made.connections, 0);
  assert.match(made.assetId, /^doodle_\d+_d1$/);
  assert.match(made.content, /^blob:/);
  assert.equal(made.settings.mediaType, "image");
  assert.equal(made.settings._blobUrl, made.content);

  // The picture the store keeps under that id is the one the node shows: the board at its pixel size.
  const picture = await pageValue(
    app,
    `
    const [assetId, content] = arguments;
    const url = await window.__corvalendixTest.media.assetStore.getAssetUrl(assetId);
    const img = new Image();
    await new Promise((ok, fail) => { img.onload = ok; img.onerror = () => fail(new Error("the export does not decode")); img.src = content; });
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext("2d", { willReadFrequently: true });
    g.drawImage(img, 0, 0);
    const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data);
    return { same: url === content, width: c.width, height: c.height, corner: at(2, 2), middle: at(250, 130) };`,
    made.assetId,
    made.content,
  );
  assert.equal(picture.same, true);
  assert.deepEqual([picture.width, picture.height], [500, 260]);
  assert.deepEqual(picture.corner, [0x33, 0x66, 0x99, 255]);
  assert.deepEqual(picture.middle, [255, 0, 0, 255]);
});
