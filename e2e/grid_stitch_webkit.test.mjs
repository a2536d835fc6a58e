// The stitch dialog once in the app's WebKitGTK page, mounted alone through the test build's hook;
// then written into a preview node of the page's editor store.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";
import { checkFourByTwo, mountFour, waitResult } from "./grid_stitch_table.mjs";

let app;
const run = (body, ...args) => pageValue(app, body, ...args);
const clickStart = async () => app.driver.findElement(By.xpath('//button[normalize-space()="开始拼接"]')).click();

before(async () => {
  app = await startApp({ name: "grid-stitch", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.gridStitch;"));
});
after(async () => {
  await app?.stop();
});

test("four 1024×768 pictures stitched 2×2 in the app's page", async () => {
  await checkFourByTwo(run, clickStart);
});

test("the stitched picture lands in a preview node as stored references", async () => {
  const id = await run(`return window.__corvalendixTest.editor.getState().addNode({ type: "preview", x: 100, y: 100 });`);
  await mountFour(run, { nodeId: id });
  await clickStart();
  await waitResult(run, []);
  const node = await waitFor(
    "the node's update",
    () => app.run(`const n = window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === arguments[0]); return n?.settings?._isStoryboardMosaic ? n : null;`, id),
    15_000,
  );
  assert.match(node.content, /^content_ref:/);
  assert.equal(node.previewType, "image");
  assert.equal(node.settings._stitchedPreviewUrl, node.content);
  assert.match(node.settings._stitchedFullUrl, /^content_ref:/);
  assert.notEqual(node.settings._stitchedFullUrl, node.content);
  assert.deepEqual([node.settings.previewGridRows, node.settings.previewGridCols], [1, 1]);
});
