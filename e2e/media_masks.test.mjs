// Marker masks, squared images and outpaint composites drawn on the webview's own canvas (jsdom
// has none), reached through the test build's page hook. Pictures are painted in the page.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

const WHITE = [255, 255, 255, 255];
const BLACK = [0, 0, 0, 255];
const RED = [255, 0, 0, 255];

// Page helpers: a solid picture as a PNG blob, and the size and chosen pixels of an image.
const HELPERS = `
  if (window.__m) return null;
  const decode = async (src) => {
    const url = src instanceof Blob ? URL.createObjectURL(src) : src;
    try { const img = new Image(); img.src = url; await img.decode(); return img; }
    finally { if (src instanceof Blob) URL.revokeObjectURL(url); }
  };
  window.__m = {
    hooks: window.__corvalendixTest,
    async solid(w, h, color) {
      const c = document.createElement("canvas");
      c.width = w; c.height = h;
      const ctx = c.getContext("2d");
      ctx.fillStyle = color;
      ctx.fillRect(0, 0, w, h);
      return await new Promise((r) => c.toBlob(r, "image/png"));
    },
    async read(src, points) {
      const img = await decode(src);
      const c = document.createElement("canvas");
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const ctx = c.getContext("2d");
      ctx.drawImage(img, 0, 0);
      const pixels = points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
      return { width: c.width, height: c.height, pixels };
    },
    png: (b64) => "data:image/png;base64," + b64,
  };
  return null;
`;

let app;

const page = (body, ...args) => pageValue(app, body, ...args);

before(async () => {
  app = await startApp({ name: "media-masks", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest;"));
  await app.run(HELPERS);
});
after(async () => {
  await app?.stop();
});

describe("marker masks", () => {
  const cases = [
    {
      name: "a 1000 × 500 image squares to 1000 × 1000 with a disc of radius 25 at (500, 500)",
      args: [1000, 500, [{ x: 0.5, y: 0.5, label: "a" }]],
      size: [1000, 1000],
      at: { white: [[500, 500], [524, 500], [500, 476]], black: [[527, 500], [500, 527], [0, 0], [999, 999], [500, 250]] },
    },
    {
      name: "unsquared it keeps 1000 × 500 with the disc at (500, 250)",
      args: [1000, 500, [{ x: 0.5, y: 0.5 }], 0.05, false],
      size: [1000, 500],
      at: { white: [[500, 250], [524, 250], [500, 226]], black: [[527, 250], [500, 277], [0, 0], [999, 499]] },
    },
    {
      name: "a radius of 0.1 on 400 × 800 is 40 pixels, shifted by the squaring offset",
      args: [400, 800, [{ x: 0.5, y: 0.5, radius: 0.1 }, { x: 0, y: 0 }]],
      size: [800, 800],
      at: { white: [[400, 400], [439, 400], [400, 361], [200, 0], [219, 0]], black: [[442, 400], [400, 442], [150, 0], [0, 0]] },
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const points = [...c.at.white, ...c.at.black];
      const seen = await page(
        `const [args, points] = arguments;
         const b64 = __m.hooks.markerMask.generateMarkerMask(...args);
         if (b64.startsWith("data:")) throw new Error("prefix kept");
         return await __m.read(__m.png(b64), points);`,
        c.args,
        points,
      );
      assert.deepEqual([seen.width, seen.height], c.size);
      const expected = [...c.at.white.map(() => WHITE), ...c.at.black.map(() => BLACK)];
      assert.deepEqual(seen.pixels, expected, `pixels at ${JSON.stringify(points)}`);
    });
  }
});

describe("makeImageSquare", () => {
  test("centres a 300 × 100 picture on a black 300 × 300 PNG, its top edge at 100", async () => {
    const seen = await page(
      `const square = await __m.hooks.markerMask.makeImageSquare(await __m.solid(300, 100, "#ff0000"));
       return { type: square.type, ...(await __m.read(square, [[150, 99], [150, 100], [0, 199], [299, 150], [150, 200]])) };`,
    );
    assert.deepEqual(seen, { type: "image/png", width: 300, height: 300, pixels: [BLACK, RED, RED, RED, BLACK] });
  });

  test("a blob that is no picture fails to load", async () => {
    const { error } = await app.runAsync(`return await __m.hooks.markerMask.makeImageSquare(new Blob(["no picture"], { type: "image/png" }));`);
    assert.equal(error, "加载图片失败");
  });
});

describe("outpaint composite", () => {
  const cases = [
    { name: "own ratio by scales 2 × 1.5", img: [1000, 500], args: ["Auto", 1.5, 2, 1.5], size: [2000, 750], offset: [500, 125] },
    { name: "own ratio ignores the position and clamps the scale to 1.1", img: [1000, 500], args: ["原比例", 1, undefined, undefined, "left"], size: [1100, 550], offset: [50, 25] },
    { name: "1:1 at 1.5, the scales playing no part", img: [1000, 500], args: ["1:1", 1.5, 3, 3], size: [1500, 1500], offset: [250, 500] },
    { name: "1:1 placed at the bottom", img: [1000, 500], args: ["1:1", 1.5, undefined, undefined, "bottom"], size: [1500, 1500], offset: [250, 1000] },
    { name: "16:9 around a tall image", img: [500, 1000], args: ["16:9", 1.5], size: [2667, 1500], offset: [1084, 250] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const [w, h] = c.img;
      const [ox, oy] = c.offset;
      // Inside corners of the image and the pixels just outside them.
      const inside = [[ox, oy], [ox + w - 1, oy + h - 1]];
      const outside = [[0, 0], [c.size[0] - 1, c.size[1] - 1], ...(ox > 0 ? [[ox - 1, oy]] : []), ...(oy + h < c.size[1] ? [[ox, oy + h]] : [])];
      const points = [...inside, ...outside];
      const seen = await page(
        `const [w, h, args, points] = arguments;
         const url = URL.createObjectURL(await __m.solid(w, h, "#ff0000"));
         try {
           const r = await __m.hooks.outpaint.buildOutpaintComposite(url, ...args);
           return {
             width: r.width, height: r.height, type: r.compositeBlob.type,
             composite: await __m.read(r.compositeBlob, points),
             mask: await __m.read(__m.png(r.maskBase64), points),
           };
         } finally { URL.revokeObjectURL(url); }`,
        w,
        h,
        c.args,
        points,
      );
      assert.deepEqual([seen.width, seen.height], c.size);
      assert.equal(seen.type, "image/png");
      assert.deepEqual([seen.composite.width, seen.composite.height, seen.mask.width, seen.mask.height], [...c.size, ...c.size]);
      assert.deepEqual(seen.composite.pixels, [...inside.map(() => RED), ...outside.map(() => BLACK)]);
      assert.deepEqual(seen.mask.pixels, [...inside.map(() => BLACK), ...outside.map(() => WHITE)]);
    });
  }

  test("an image that does not load is refused", async () => {
    const { error } = await app.runAsync(`return await __m.hooks.outpaint.buildOutpaintComposite("data:image/png;base64,AAAA", "Auto");`);
    assert.equal(error, "图片加载失败");
  });
});
