// The brush editor in Debian's Chromium, mounted alone on a loopback page: real pointer strokes,
// each output read back pixel by pixel. No network beyond loopback.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { evaluateBody, openModulePage } from "./chromium-page.mjs";

let opened;
let page;
let run;
const CANVAS = '[data-testid="brush-mask-canvas"]';

before(async () => {
  opened = await openModulePage({
    entry: "frontend/ui/brushMaskHarness.tsx",
    fileName: "brush-mask",
    hook: "window.__corvalendixTest = { brush: entry.createBrushMaskHarness() };",
    viewport: { width: 800, height: 700 },
    ready: () => !!window.__corvalendixTest?.brush,
  });
  page = opened.page;
  run = evaluateBody(page);
});

after(async () => {
  await opened?.close();
});

/** Renders the editor over a fresh picture and waits until the canvas has the picture's size. */
async function mount(props, color, box) {
  await run(
    `const h = window.__corvalendixTest.brush;
     const imageUrl = h.makePicture(200, 100, arguments[2]);
     window.__brushUrl = imageUrl;
     h.mount({ ...arguments[0], imageUrl }, arguments[1] ?? undefined);`,
    props, box ?? null, color,
  );
  await page.waitForFunction((sel) => document.querySelector(sel)?.width === 200, CANVAS);
}

const rerender = (props) =>
  run("window.__corvalendixTest.brush.render({ ...arguments[0], imageUrl: window.__brushUrl });", props);

/** Drags across the canvas in canvas pixels of its shown box (which may be scaled). */
async function drag(from, to) {
  const box = await page.locator(CANVAS).boundingBox();
  const sx = box.width / 200;
  const sy = box.height / 100;
  await page.mouse.move(box.x + from[0] * sx, box.y + from[1] * sy);
  await page.mouse.down();
  await page.mouse.move(box.x + to[0] * sx, box.y + to[1] * sy, { steps: 8 });
  await page.mouse.up();
}

const saves = () => run("return window.__corvalendixTest.brush.saveCount();");
const last = (points) => run("return window.__corvalendixTest.brush.last(arguments[0]);", points);
const near = (got, want, slack = 3) => got.every((v, i) => Math.abs(v - want[i]) <= slack);

/** Paints one stroke across the picture in the full editor, saves, and reads the points back. */
async function paintAndSave(points) {
  const before = await saves();
  await drag([20, 50], [80, 50]);
  await page.click('button:has-text("保存并替换图片")');
  await page.waitForFunction((n) => window.__corvalendixTest.brush.saveCount() === n + 1, before);
  return last(points);
}

test("red-composite, bare canvas: each stroke saves itself; marks at 0.92, names in order of first use", async () => {
  // The box is twice the picture: strokes land in image pixels all the same.
  const props = { outputType: "red-composite", variant: "canvas-only", externalBrushWidth: 20, markColor: { r: 255, g: 0, b: 0 } };
  await mount(props, "#fff", { width: 400, height: 200 });
  await drag([20, 50], [70, 50]);
  await page.waitForFunction(() => window.__corvalendixTest.brush.saveCount() === 1);
  let out = await last([[45, 50], [150, 50], [45, 70]]);
  assert.equal(out.type, "image/png");
  assert.deepEqual([out.width, out.height, out.names], [200, 100, ["红色"]]);
  assert.ok(near(out.pixels[0], [255, 20, 20, 255]), `mark ${out.pixels[0]}`);
  assert.deepEqual(out.pixels[1], [255, 255, 255, 255]);
  assert.deepEqual(out.pixels[2], [255, 255, 255, 255], "a 20 px brush does not reach 20 px below the line");

  await rerender({ ...props, markColor: { r: 0, g: 120, b: 255 } });
  await drag([130, 50], [180, 50]);
  await page.waitForFunction(() => window.__corvalendixTest.brush.saveCount() === 2);
  out = await last([[45, 50], [155, 50]]);
  assert.deepEqual(out.names, ["红色", "蓝色"]);
  assert.ok(near(out.pixels[0], [255, 20, 20, 255]), "the first mark keeps its own colour");
  assert.ok(near(out.pixels[1], [20, 131, 255, 255]), `blue mark ${out.pixels[1]}`);
});

test("red-composite, full editor: the eraser lifts a mark without making the picture transparent; no mark still names red", async () => {
  await mount({ outputType: "red-composite", initialBrushWidth: 20, initialEraserWidth: 40 }, "#fff");
  const before = await saves();
  await page.click('button:has-text("保存并替换图片")');
  await page.waitForFunction((n) => window.__corvalendixTest.brush.saveCount() === n + 1, before);
  assert.deepEqual((await last([[0, 0]])).names, ["红色"]);

  await drag([20, 50], [80, 50]);
  await page.click('button:has-text("橡皮")');
  await drag([10, 50], [90, 50]);
  await page.click('button:has-text("保存并替换图片")');
  await page.waitForFunction((n) => window.__corvalendixTest.brush.saveCount() === n + 2, before);
  const out = await last([[50, 50]]);
  assert.deepEqual(out.pixels[0], [255, 255, 255, 255]);
  assert.deepEqual(out.names, ["红色"]);
});

test("mask-png: white where painted, black elsewhere", async () => {
  await mount({ outputType: "mask-png", initialBrushWidth: 20 }, "#3a6");
  const out = await paintAndSave([[50, 50], [150, 50]]);
  assert.deepEqual(out.pixels, [[255, 255, 255, 255], [0, 0, 0, 255]]);
  assert.equal(out.names, null);
});

test("comfy-alpha: painted area alpha 0, the rest 255 though the picture was half transparent", async () => {
  await mount({ outputType: "comfy-alpha", initialBrushWidth: 20 }, "rgba(200, 100, 50, 0.5)");
  const out = await paintAndSave([[50, 50], [150, 50]]);
  assert.equal(out.pixels[0][3], 0);
  assert.ok(near(out.pixels[1], [200, 100, 50, 255]), `kept ${out.pixels[1]}`);
});
