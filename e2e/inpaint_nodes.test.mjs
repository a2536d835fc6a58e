// The inpaint crop and stitch-back nodes in the real window: a selection cut out of a picture
// with its margin, an image generation node added beside the crop, and a larger repainted stand-in
// pasted back into the full-size picture.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const PICTURE = `const [w, h, colour] = arguments;
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const g = c.getContext("2d");
  g.fillStyle = colour;
  g.fillRect(0, 0, w, h);
  return c.toDataURL("image/png");`;
const PIXELS = `const [url, points] = arguments;
  const img = new Image();
  img.src = url;
  await img.decode();
  const c = document.createElement("canvas");
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const g = c.getContext("2d");
  g.drawImage(img, 0, 0);
  return { width: c.width, height: c.height, pixels: points.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data].slice(0, 3)) };`;
const press = (app, nodeId, label) =>
  app.run(
    `const b = [...document.querySelectorAll('.node-wrapper[data-node-id="' + arguments[0] + '"] button')].find((x) => x.textContent === arguments[1]);
     if (!b || b.disabled) return false;
     b.click();
     return true;`,
    nodeId,
    label,
  );
const state = (app) => app.run(`const s = window.__corvalendixTest.editor.getState(); return { nodes: s.nodes, connections: s.connections };`);

describe("inpaint crop and stitch-back", () => {
  let app;
  before(async () => {
    app = await startAppWithFakes({ name: "inpaint-nodes" });
    const source = await app.run(PICTURE, 1000, 1000, "#0000ff");
    await app.run(
      `const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 340, height: 380, content: "", prompt: "", nodeName: id, settings: {}, ...over });
       const editor = window.__corvalendixTest.editor.getState();
       editor.setView({ x: 0, y: 0, zoom: 0.6 });
       editor.setNodes([
         node("img", "input-image", 20, 40, { content: arguments[0], width: 320, height: 280, settings: { cropSelection: { x: 10, y: 10, width: 100, height: 100 } } }),
         node("crop", "inpaint-crop", 400, 40),
       ]);
       editor.setConnections([{ id: "l1", from: "img", to: "crop" }]);`,
      source,
    );
  });
  after(async () => {
    await app?.stop();
  });

  test("应用裁剪 cuts 146 × 146 at (0, 0) and adds a connected image generation node beside the crop", async () => {
    await waitFor("the crop button", () => press(app, "crop", "应用裁剪"), 10_000);
    const done = await waitFor("the generation node", async () => {
      const s = await state(app);
      const gen = s.nodes.find((n) => n.type === "gen-image");
      return gen && { crop: s.nodes.find((n) => n.id === "crop"), gen, connections: s.connections };
    }, 10_000);
    assert.deepEqual(done.crop.settings._cropStitcher, { sourceWidth: 1000, sourceHeight: 1000, x0: 0, y0: 0, outWidth: 146, outHeight: 146 });
    assert.match(done.crop.content, /^data:image\/png;base64,/);
    const cut = await app.runAsync(PIXELS, done.crop.content, [[0, 0]]);
    assert.deepEqual([cut.value.width, cut.value.height, cut.value.pixels[0]], [146, 146, [0, 0, 255]]);
    assert.deepEqual([done.gen.x, done.gen.y], [400 + 340 + 80, 40]);
    assert.ok(done.connections.some((c) => c.from === "crop" && c.to === done.gen.id && !c.inputType));
    // A second crop finds the generation node and adds none.
    assert.ok(await press(app, "crop", "应用裁剪"));
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await state(app)).nodes.filter((n) => n.type === "gen-image").length, 1);
  });

  test("拼回原图 pastes a twice-as-large white result back into the full picture", async () => {
    const white = await app.run(PICTURE, 292, 292, "#ffffff");
    await app.run(
      `const editor = window.__corvalendixTest.editor.getState();
       const gen = editor.nodes.find((n) => n.type === "gen-image");
       editor.updateNode(gen.id, { content: arguments[0] });
       editor.setNodes((ns) => [...ns, { id: "stitch", type: "inpaint-stitch", x: 1200, y: 40, width: 340, height: 380, content: "", prompt: "", nodeName: "stitch", settings: {} }]);
       editor.setConnections((cs) => [...cs, { id: "s1", from: "crop", to: "stitch" }, { id: "s2", from: gen.id, to: "stitch" }, { id: "s3", from: "img", to: "stitch" }]);`,
      white,
    );
    await waitFor("the stitch button", () => press(app, "stitch", "拼回原图"), 10_000);
    const stitched = await waitFor("the stitched picture", async () => {
      const n = (await state(app)).nodes.find((x) => x.id === "stitch");
      return n.content && n;
    }, 15_000);
    // Inside the feathered edge, on the seam's outer edge, and far outside the region.
    const full = await app.runAsync(PIXELS, stitched.content, [[73, 73], [145, 73], [500, 500]]);
    assert.equal(full.error, undefined);
    assert.deepEqual([full.value.width, full.value.height], [1000, 1000]);
    const [inside, seam, outside] = full.value.pixels;
    assert.deepEqual(inside, [255, 255, 255]);
    assert.ok(seam[2] === 255 && seam[0] < 40, `the region's last column is nearly the source: ${seam}`);
    assert.deepEqual(outside, [0, 0, 255]);
    const small = await app.runAsync(PIXELS, stitched.settings._stitchPreviewUrl, []);
    assert.deepEqual([small.value.width, small.value.height], [400, 400]);
  });
});
