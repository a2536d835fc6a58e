// The drawing-board renderer's table, run in a real engine: each case renders a board and reads
// back the pixels that show whether the mapping, the layers and the cropping came out right.
// `page(body, ...args)` runs an async function body in a page whose test hook offers the renderer.
import assert from "node:assert/strict";

// Runs in the page: pictures are drawn there (a list of filled boxes), the board is rendered,
// and the output is decoded to read pixels and the rows any light pixel falls on.
const RENDER = `
  const [data, width, height, maskOnly, useGivenSize, points] = arguments;
  const picture = ([w, h, boxes]) => {
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    const g = c.getContext("2d");
    for (const [color, x, y, bw, bh] of boxes) { g.fillStyle = color; g.fillRect(x, y, bw, bh); }
    return c.toDataURL("image/png");
  };
  const board = { ...data, images: (data.images ?? []).map((i) => (i.draw ? { ...i, src: picture(i.draw) } : i)) };
  const url = await window.__corvalendixTest.canvasRender.drawCanvasToImage(board, width, height, maskOnly, useGivenSize);
  if (!url.startsWith("data:image/png;base64,")) return { url };
  const img = new Image();
  await new Promise((ok, fail) => { img.onload = ok; img.onerror = () => fail(new Error("the rendering does not decode")); img.src = url; });
  const c = document.createElement("canvas");
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const g = c.getContext("2d", { willReadFrequently: true });
  g.drawImage(img, 0, 0);
  const px = g.getImageData(0, 0, c.width, c.height).data;
  const at = points.map(([x, y]) => Array.from(px.slice((y * c.width + x) * 4, (y * c.width + x) * 4 + 4)));
  let first = -1, last = -1;
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      const i = (y * c.width + x) * 4;
      if (px[i] > 128) { if (first < 0) first = y; last = y; break; }
    }
  }
  return { width: c.width, height: c.height, at, lit: [first, last] };
`;

const BG = [23, 23, 23, 255];
const near = (actual, expected, what) => {
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) <= 3), `${what}: ${JSON.stringify(actual)} is not ${JSON.stringify(expected)}`);
};

const CASES = [
  {
    name: "a 600×500 board at \"16:9\" gives 1024×576 with the board scaled by 1.152 and centred across",
    args: [{ aspectRatio: "16:9", backgroundColor: "transparent", shapes: [{ type: "rectangle", x: 0, y: 0, width: 600, height: 500, color: "#ff0000", fillMode: "fill", opacity: 1 }] }, 600, 500, false, false],
    points: [[163, 288], [170, 288], [853, 288], [860, 288], [512, 2], [512, 573]],
    check: (r) => {
      assert.deepEqual([r.width, r.height], [1024, 576]);
      near(r.at[0], BG, "left of the board (it starts at 166.4)");
      near(r.at[1], [255, 0, 0, 255], "the board's left edge");
      near(r.at[2], [255, 0, 0, 255], "the board's right edge (ends at 857.6)");
      near(r.at[3], BG, "right of the board");
      near(r.at[4], [255, 0, 0, 255], "the board fills the height");
      near(r.at[5], [255, 0, 0, 255], "down to the bottom");
    },
  },
  {
    name: "\"16:9\" on 400×300 gives 1024×576, a mark at (0,0) lands at x 128, transparent shows #171717",
    args: [{ aspectRatio: "16:9", backgroundColor: "transparent", shapes: [{ type: "rectangle", x: 0, y: 0, width: 10, height: 10, color: "#ff0000", fillMode: "fill", opacity: 1 }] }, 400, 300, false, false],
    points: [[130, 10], [125, 10], [150, 10], [500, 300]],
    check: (r) => {
      assert.deepEqual([r.width, r.height], [1024, 576]);
      near(r.at[0], [255, 0, 0, 255], "inside the mark");
      near(r.at[1], BG, "left of the mark");
      near(r.at[2], BG, "right of the mark (10 units × 1.92)");
      near(r.at[3], BG, "the empty board");
    },
  },
  {
    name: "strokes beside a picture are drawn at 60 % of their opacity",
    args: [{ backgroundColor: "#000000", images: [{ id: "p", x: 0, y: 0, width: 20, height: 20, opacity: 1, draw: [4, 4, [["#00ff00", 0, 0, 4, 4]]] }], strokes: [{ x: 50, y: 80, points: [{ x: -40, y: 0 }, { x: 40, y: 0 }], color: "#ffffff", width: 10, opacity: 1 }] }, 100, 100, false, true],
    points: [[50, 80], [10, 10]],
    check: (r) => {
      assert.deepEqual([r.width, r.height], [100, 100]);
      near(r.at[0], [153, 153, 153, 255], "the stroke over a board with a picture");
      near(r.at[1], [0, 255, 0, 255], "the picture");
    },
  },
  {
    name: "a stroke on a board without pictures keeps its opacity",
    args: [{ backgroundColor: "#000000", strokes: [{ x: 50, y: 80, points: [{ x: -40, y: 0 }, { x: 40, y: 0 }], color: "#ffffff", width: 10, opacity: 1 }] }, 100, 100, false, true],
    points: [[50, 80]],
    check: (r) => near(r.at[0], [255, 255, 255, 255], "the stroke"),
  },
  {
    name: "a hidden layer is not drawn and a layer at z 2 covers items without a layer",
    args: [{
      backgroundColor: "#000000",
      layers: [{ id: "top", visible: true, zIndex: 2 }, { id: "off", visible: false, zIndex: 3 }],
      shapes: [
        { type: "rectangle", x: 0, y: 0, width: 50, height: 50, color: "#0000ff", fillMode: "fill", opacity: 1, layerId: "top" },
        { type: "rectangle", x: 0, y: 0, width: 50, height: 50, color: "#00ff00", fillMode: "fill", opacity: 1 },
        { type: "rectangle", x: 60, y: 60, width: 30, height: 30, color: "#ff0000", fillMode: "fill", opacity: 1, layerId: "off" },
      ],
    }, 100, 100, false, true],
    points: [[25, 25], [75, 75]],
    check: (r) => {
      near(r.at[0], [0, 0, 255, 255], "the front layer");
      near(r.at[1], [0, 0, 0, 255], "where the hidden layer's item would be");
    },
  },
  {
    name: "a picture cropped through its west handle renders as the board shows it",
    // A 100×100 picture, red on the left half and blue on the right; the frame kept only the right half.
    args: [{
      backgroundColor: "#000000",
      images: [{ id: "p", x: 50, y: 0, width: 50, height: 100, contentX: -50, contentY: 0, contentWidth: 100, contentHeight: 100, opacity: 1, draw: [100, 100, [["#ff0000", 0, 0, 50, 100], ["#0000ff", 50, 0, 50, 100]]] }],
    }, 100, 100, false, true],
    points: [[25, 50], [55, 50], [95, 50]],
    check: (r) => {
      near(r.at[0], [0, 0, 0, 255], "outside the frame");
      near(r.at[1], [0, 0, 255, 255], "the frame's left edge");
      near(r.at[2], [0, 0, 255, 255], "the frame's right edge");
    },
  },
  {
    name: "a text's y is its top",
    args: [{ backgroundColor: "#000000", textElements: [{ x: 10, y: 30, content: "HHH", color: "#ffffff", fontSize: "XL", fontFamily: "sans", align: "left", opacity: 1, scale: 1 }] }, 100, 100, false, true],
    points: [],
    check: (r) => {
      assert.ok(r.lit[0] >= 30 && r.lit[0] < 40, `the text starts on row ${r.lit[0]}`);
      assert.ok(r.lit[1] > 45 && r.lit[1] <= 66, `the text ends on row ${r.lit[1]}`);
    },
  },
  {
    name: "a mask is its mask strokes in white on black",
    args: [{ backgroundColor: "#ff0000", strokes: [{ x: 20, y: 20, points: [{ x: 0, y: 0 }, { x: 1, y: 0 }], color: "#00ff00", width: 10, opacity: 1 }], maskStrokes: [{ x: 50, y: 50, points: [{ x: -10, y: 0 }, { x: 10, y: 0 }], color: "#00ff00", width: 10, opacity: 0.2 }] }, 100, 100, true, true],
    points: [[50, 50], [20, 20]],
    check: (r) => {
      near(r.at[0], [255, 255, 255, 255], "the mask stroke");
      near(r.at[1], [0, 0, 0, 255], "a plain stroke");
    },
  },
];

export async function runCanvasRenderTable(t, { page }) {
  for (const c of CASES) {
    await t.test(c.name, async () => {
      const result = await page(RENDER, ...c.args, c.points);
      assert.ok(result.width !== undefined, `the renderer answered ${JSON.stringify(result.url)?.slice(0, 80)}`);
      c.check(result);
    });
  }
}
