// The stitch-back blend read back as pixels in Debian's Chromium: a white result pasted into a
// black source, so each pixel's red value is the mask's alpha there.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openStitchPage } from "./inpaint-stitch-page.mjs";

let opened;
before(async () => {
  opened = await openStitchPage();
});
after(async () => {
  await opened?.close();
});

const STOPS = [[0, 0], [0.4, 0.25], [0.7, 0.65], [1, 1]];
/** The gradient's alpha at t from the band's outer edge (0) to its inner edge (1). */
function alphaAt(t) {
  for (let i = 1; i < STOPS.length; i++) {
    const [o1, a1] = STOPS[i];
    const [o0, a0] = STOPS[i - 1];
    if (t <= o1) return a0 + ((t - o0) / (o1 - o0)) * (a1 - a0);
  }
  return 1;
}

// A 400 × 400 region at (100, 50) of a 600 × 500 source with a result of the same size: f = 44.
const RECORD = { sourceWidth: 600, sourceHeight: 500, x0: 100, y0: 50, outWidth: 400, outHeight: 400 };
const F = 44;

test("the seam's alpha follows the stops from the region's edge inwards, on all four sides", async () => {
  const offsets = Array.from({ length: F + 4 }, (_, d) => d);
  const mid = { x: 100 + 200, y: 50 + 200 };
  const points = [
    ...offsets.map((d) => [mid.x, 50 + d]), // top band, downwards
    ...offsets.map((d) => [mid.x, 50 + 399 - d]), // bottom band, upwards
    ...offsets.map((d) => [100 + d, mid.y]), // left band
    ...offsets.map((d) => [100 + 399 - d, mid.y]), // right band
    [99, mid.y], [mid.x, 49], [mid.x, mid.y],
  ];
  const r = await opened.run(
    `const [record, points] = arguments;
     const source = await window.__flat(600, 500, "#000");
     const result = await window.__flat(400, 400, "#fff");
     const out = await window.__stitch.stitchBlobs(source, result, record);
     return { full: await window.__readPixels(out.content, points), small: await window.__readPixels(out.preview, [[0, 0]]) };`,
    RECORD,
    points,
  );
  assert.deepEqual([r.full.width, r.full.height], [600, 500]);
  // 600 × 500 shown at most 400 on its longer side.
  assert.deepEqual([r.small.width, r.small.height], [400, 333]);
  const red = r.full.pixels.map((p) => p[0]);
  const sides = [0, 1, 2, 3].map((k) => red.slice(k * offsets.length, (k + 1) * offsets.length));
  for (const [k, side] of sides.entries()) {
    for (const d of offsets) {
      // A pixel's centre sits half a pixel in from its edge.
      const expected = Math.round(255 * (d < F ? alphaAt((d + 0.5) / F) : 1));
      assert.ok(Math.abs(side[d] - expected) <= 3, `side ${k}, ${d} px in: ${side[d]} against ${expected}`);
    }
  }
  const [outsideLeft, outsideTop, centre] = red.slice(4 * offsets.length);
  assert.deepEqual([outsideLeft, outsideTop, centre], [0, 0, 255]);
});

test("a region too small to feather is pasted plainly, and the same picture twice is refused", async () => {
  const r = await opened.run(`
    const source = await window.__flat(100, 100, "#000");
    const out = await window.__stitch.stitchBlobs(source, await window.__flat(36, 18, "#fff"), { sourceWidth: 100, sourceHeight: 100, x0: 10, y0: 10, outWidth: 18, outHeight: 18 });
    const px = await window.__readPixels(out.content, [[10, 10], [9, 10]]);
    const same = await window.__stitch.stitchBlobs(source, source, { sourceWidth: 100, sourceHeight: 100, x0: 0, y0: 0, outWidth: 8, outHeight: 8 }).then(() => "stitched", (e) => e.message);
    return { edge: px.pixels.map((p) => p[0]), same, previewIsFull: out.preview === out.content };`);
  assert.deepEqual(r.edge, [255, 0]);
  assert.match(r.same, /可能为同一张图/);
  assert.equal(r.previewIsFull, true);
});
