// The stitch dialog in Debian's Chromium, on a loopback page that mounts only the dialog (built
// with Vite from its harness module). No network beyond loopback.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openModulePage } from "./chromium-page.mjs";
import { BLACK, BLUE, checkFourByTwo, GREEN, mountFour, QUADRANTS, RED, waitResult } from "./grid_stitch_table.mjs";

let opened;
let page;
const logs = [];

const run = (body, ...args) => page.evaluate(([b, a]) => new Function(b).apply(null, a), [`return (async () => { ${body} }).apply(null, arguments);`, args]);
const START = 'button:has-text("开始拼接")';
const tile = (i) => `[data-testid="grid-stitch-tile"] >> nth=${i}`;

before(async () => {
  opened = await openModulePage({
    entry: "frontend/nodes/generation/gridStitchHarness.tsx",
    fileName: "grid-stitch",
    // The page has none of the app's style sheet: give the tiles a size to drag between.
    head: '<style>[data-testid="grid-stitch-tile"]{width:80px;height:80px;overflow:hidden}img{max-width:80px}</style>',
    hook: "window.__corvalendixTest = { gridStitch: entry.createGridStitchHarness() };",
    viewport: { width: 1024, height: 800 },
    ready: () => !!window.__corvalendixTest?.gridStitch,
  });
  page = opened.page;
  page.on("console", (m) => logs.push(m.text()));
});

after(async () => {
  await opened?.close();
});

test("four 1024×768 pictures stitched 2×2", async () => {
  await checkFourByTwo(run, () => page.click(START));
});

test("a dropped tile swaps places with the one it lands on", async () => {
  await mountFour(run);
  await page.dragAndDrop(tile(0), tile(3));
  await page.click(START);
  const r = await waitResult(run, QUADRANTS);
  assert.deepEqual(r.pixels, [BLACK, GREEN, BLUE, RED]);
});

test("vertical mode stacks the pictures at the first one's width", async () => {
  await run(
    `const h = window.__corvalendixTest.gridStitch;
     const [a] = await h.makePictures(400, 300, ["#f00"]);
     const [b] = await h.makePictures(200, 300, ["#00f"]);
     h.mount({ images: [a, b], rows: 1, cols: 2 });`,
  );
  await page.click('button:has-text("竖排拼接")');
  await page.click(START);
  const r = await waitResult(run, [
    [200, 150],
    [200, 700],
  ]);
  assert.deepEqual([r.full.width, r.full.height, r.preview.width, r.preview.height], [400, 900, 400, 900]);
  assert.deepEqual(r.pixels, [RED, BLUE]);
});

test("a picture that fails to load is skipped; with none left the stitch fails and the dialog stays", async () => {
  await run(
    `const h = window.__corvalendixTest.gridStitch;
     const images = await h.makePictures(1024, 768, ["#f00", "#008000"]);
     h.mount({ images: [images[0], "data:image/png;base64,AAAA", images[1]], rows: 2, cols: 2 });`,
  );
  await page.click(START);
  const r = await waitResult(run, [
    [512, 384],
    [1536, 384],
    [512, 1152],
  ]);
  assert.deepEqual(r.pixels, [RED, [0, 0, 0, 0], GREEN]);

  logs.length = 0;
  await run(`window.__corvalendixTest.gridStitch.mount({ images: ["data:image/png;base64,AAAA", "http://127.0.0.1:9/missing.png"], rows: 2, cols: 2 });`);
  await page.click(START);
  await page.waitForSelector(`${START}:not([disabled])`);
  for (let i = 0; i < 100 && !logs.some((l) => l.startsWith("[GridStitchModal] 拼接失败:")); i++) await new Promise((res) => setTimeout(res, 50));
  assert.ok(logs.some((l) => l.startsWith("[GridStitchModal] 拼接失败:")), logs.join("\n"));
  assert.equal(await run("return window.__corvalendixTest.gridStitch.isOpen();"), true);
  assert.equal(await run("return window.__corvalendixTest.gridStitch.result();"), null);
});
