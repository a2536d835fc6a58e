// What the expand dialog's choices send to the model, read back as pixels in Debian's Chromium:
// the picture on a larger black canvas and a mask that is white where content is to be made.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openCompositePage } from "./expand-composite-page.mjs";

let opened;
before(async () => {
  opened = await openCompositePage();
});
after(async () => {
  await opened?.close();
});

const BLACK = [0, 0, 0, 255];
const WHITE = [255, 255, 255, 255];

test("a 1000×500 picture at Auto with scales 2 × 1.5 becomes a 2000×750 composite with the picture at (500, 125)", async () => {
  const r = await opened.run(`
    const url = await window.__makePicture(1000, 500);
    const out = await window.__outpaint.buildOutpaintComposite(url, "Auto", 1.5, 2, 1.5);
    // Just outside and just inside each corner of the picture.
    const points = [[499, 125], [500, 124], [500, 125], [1499, 624], [1500, 624], [1499, 625]];
    const composite = await window.__readPixels(out.compositeBlob, points);
    const maskBlob = await (await fetch("data:image/png;base64," + out.maskBase64)).blob();
    const mask = await window.__readPixels(maskBlob, points);
    const source = await window.__readPixels(await (await fetch(url)).blob(), [[0, 0], [999, 499]]);
    return { width: out.width, height: out.height, composite, mask, source };`);
  assert.deepEqual([r.width, r.height, r.composite.width, r.composite.height, r.mask.width, r.mask.height], [2000, 750, 2000, 750, 2000, 750]);
  const [outLeft, outTop, corner, farCorner, outRight, outBottom] = r.composite.pixels;
  assert.deepEqual([outLeft, outTop, outRight, outBottom], [BLACK, BLACK, BLACK, BLACK]);
  assert.deepEqual([corner, farCorner], r.source.pixels);
  assert.deepEqual(r.mask.pixels, [WHITE, WHITE, BLACK, BLACK, WHITE, WHITE]);
});

test("a picture that does not load is the error 图片加载失败", async () => {
  const message = await opened.run(`
    return window.__outpaint.buildOutpaintComposite("data:image/png;base64,AAAA", "Auto").then(() => "resolved", (e) => e.message);`);
  assert.equal(message, "图片加载失败");
});
