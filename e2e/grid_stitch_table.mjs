// The stitch dialog's checks shared by the Chromium page and the app's page: pictures drawn by
// the page, the dialog mounted alone, "开始拼接" pressed, the result decoded in the page.
import assert from "node:assert/strict";

const RED = [255, 0, 0, 255];
const GREEN = [0, 128, 0, 255];
const BLUE = [0, 0, 255, 255];
const BLACK = [0, 0, 0, 255];

/** Mounts four 1024×768 pictures (red, green, blue, black) in a 2×2 dialog. */
export async function mountFour(page, extra = {}) {
  await page(
    `const h = window.__corvalendixTest.gridStitch;
     const images = await h.makePictures(1024, 768, ["#f00", "#008000", "#00f", "#000"]);
     h.mount({ images, rows: 2, cols: 2, ...arguments[0] });`,
    extra,
  );
}

export async function waitResult(page, points) {
  for (let i = 0; i < 300; i++) {
    const r = await page(`return window.__corvalendixTest.gridStitch.result(arguments[0]);`, points);
    if (r) return r;
    await new Promise((res) => setTimeout(res, 50));
  }
  throw new Error("no stitched result within 15 s");
}

export const QUADRANTS = [
  [512, 384],
  [1536, 384],
  [512, 1152],
  [1536, 1152],
];

/** Four 1024×768 stitched 2×2: a 2048×1536 PNG in the pictures' order and a 1600×1200 preview. */
export async function checkFourByTwo(page, clickStart) {
  await mountFour(page);
  await clickStart();
  const r = await waitResult(page, QUADRANTS);
  assert.deepEqual([r.full.width, r.full.height], [2048, 1536]);
  assert.deepEqual([r.preview.width, r.preview.height], [1600, 1200]);
  assert.deepEqual(r.pixels, [RED, GREEN, BLUE, BLACK]);
  assert.equal(await page("return window.__corvalendixTest.gridStitch.isOpen();"), false, "the dialog closes after the result");
}

export { BLACK, BLUE, GREEN, RED };
