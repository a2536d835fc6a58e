// Background removal in the real page: the library, its model and the WebAssembly runtime come
// from the app's own scheme (nothing is fetched elsewhere), and a bold figure on a plain ground
// comes back as a PNG of the same size with a transparent ground and an opaque figure.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { FIGURE_SCRIPT } from "./figure-fixture.mjs";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

// Page helpers: the fixture picture, and what a result PNG holds.
const HELPERS = `
  if (window.__bg) return null;
  window.__bg = {
    hooks: window.__corvalendixTest.backgroundRemoval,
    figure: window.__figure,
    async describe(blob) {
      const bitmap = await createImageBitmap(blob);
      const c = document.createElement("canvas");
      c.width = bitmap.width; c.height = bitmap.height;
      const ctx = c.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      const { data } = ctx.getImageData(0, 0, c.width, c.height);
      let clear = 0, opaque = 0;
      for (let i = 3; i < data.length; i += 4) {
        if (data[i] < 16) clear++;
        else if (data[i] > 240) opaque++;
      }
      const at = (x, y) => data[(Math.floor(y) * c.width + Math.floor(x)) * 4 + 3];
      return {
        type: blob.type, width: c.width, height: c.height,
        clearShare: clear / (c.width * c.height), opaqueShare: opaque / (c.width * c.height),
        corner: at(4, 4), centre: at(c.width / 2, c.height / 2),
        grid: Array.from({ length: 8 }, (_, y) => Array.from({ length: 8 }, (_, x) => at((x + 0.5) * c.width / 8, (y + 0.5) * c.height / 8)).join(" ")),
      };
    },
  };
  return null;
`;

let app;
const page = (body, ...args) => pageValue(app, body, ...args);

before(async () => {
  app = await startApp({ name: "background-removal", binary: TEST_BINARY });
  // The first run loads a 44 MB model and runs it without threads.
  await app.driver.manage().setTimeouts({ script: 240_000 });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest;"));
  await app.run(FIGURE_SCRIPT);
  await app.run(HELPERS);
  // WebKit keeps no resource timing for a custom scheme, so the page's fetches are also noted on
  // their way through (each still goes to the real fetch).
  await app.run(`
    const real = window.fetch.bind(window);
    window.__fetched = [];
    window.fetch = (input, init) => {
      window.__fetched.push(String(input instanceof Request ? input.url : input));
      return real(input, init);
    };
  `);
});
after(async () => {
  await app?.stop();
});

test("a figure on a plain ground loses its ground, keeps its size, and every fetch stays on the app's origin", async (t) => {
  const seen = await page(`
    performance.clearResourceTimings();
    performance.setResourceTimingBufferSize(10000);
    const out = {};
    // A JPEG data URL as the node holds it, and a blob without a type, which the library alone rejects.
    const jpeg = await __bg.figure(384, 320, "image/jpeg");
    const dataUrl = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(jpeg); });
    out.dataUrl = await __bg.describe(await __bg.hooks.remove(dataUrl));
    const untyped = new Blob([await (await __bg.figure(300, 400, "image/png")).arrayBuffer()]);
    out.untyped = await __bg.describe(await __bg.hooks.remove(untyped));
    out.resources = performance.getEntriesByType("resource").map((e) => e.name);
    out.fetched = window.__fetched.filter((u) => !u.startsWith("data:") && !u.startsWith("blob:"));
    const listed = await (await fetch(__bg.hooks.publicPath() + "resources.json")).json();
    const byHash = new Map(Object.entries(listed).flatMap(([key, e]) => e.chunks.map((c) => [c.hash, key])));
    out.keys = [...new Set(out.fetched.map((u) => byHash.get(u.split("/").pop())).filter(Boolean))].sort();
    out.origin = location.origin;
    out.protocol = location.protocol;
    out.publicPath = __bg.hooks.publicPath();
    out.isolated = globalThis.crossOriginIsolated === true;
    return out;
  `);
  assert.equal(seen.isolated, false, "the app scheme sends no isolation headers: the runtime runs single-threaded");
  const own = (url) => url.startsWith(`${seen.origin}/`);
  assert.ok(own(seen.publicPath), seen.publicPath);
  const timed = seen.resources.filter((url) => !url.startsWith("data:") && !url.startsWith("blob:"));
  assert.deepEqual(timed.filter((url) => !own(url)), [], "no resource of the run came from elsewhere");
  assert.deepEqual(seen.fetched.filter((url) => !own(url)), [], "every fetch of the run went to the app's own origin");
  assert.ok(seen.fetched.includes(`${seen.publicPath}resources.json`), seen.fetched.join("\n"));
  // The model's chunks and one single-threaded runtime, from the shipped folder.
  assert.equal(seen.keys[0], "/models/small", seen.keys.join(", "));
  assert.equal(seen.keys.length, 2, seen.keys.join(", "));
  assert.match(seen.keys[1], /^\/onnxruntime-web\/ort-wasm(-simd)?\.wasm$/);
  t.diagnostic(`runtime: ${seen.keys[1]}`);

  for (const [name, size] of [["dataUrl", [384, 320]], ["untyped", [300, 400]]]) {
    const r = seen[name];
    assert.equal(r.type, "image/png", name);
    assert.deepEqual([r.width, r.height], size, name);
    assert.ok(r.corner < 16, `${name}: the ground's corner is transparent (alpha ${r.corner})`);
    assert.ok(r.centre > 240, `${name}: the figure's body is opaque (alpha ${r.centre})`);
    assert.ok(r.clearShare > 0.3 && r.opaqueShare > 0.05, `${name}: ${r.clearShare} clear, ${r.opaqueShare} opaque`);
  }
});

test("a source that is not a picture fails with an error and a later cut-out still works", async () => {
  const seen = await page(`
    let error = null;
    try {
      await __bg.hooks.remove(new Blob(["not a picture"], { type: "image/png" }));
    } catch (e) {
      error = String(e && e.message || e);
    }
    // The library on its own refuses a blob without a type, which the app's call reads.
    let bare = null;
    try {
      const library = await __bg.hooks.library();
      const untyped = new Blob([await (await __bg.figure(64, 64, "image/png")).arrayBuffer()]);
      await library.removeBackground(untyped, { publicPath: __bg.hooks.publicPath(), model: __bg.hooks.model });
    } catch (e) {
      bare = String(e && e.message || e);
    }
    const after = await __bg.describe(await __bg.hooks.remove(await __bg.figure(256, 256, "image/png")));
    return { error, bare, after };
  `);
  assert.ok(seen.error, "the broken picture is reported");
  assert.match(seen.bare ?? "", /Invalid format/);
  assert.deepEqual([seen.after.width, seen.after.height], [256, 256]);
  assert.ok(seen.after.corner < 16 && seen.after.centre > 240, JSON.stringify(seen.after));
});

test('"智能抠图" from the picture node\'s menu adds "<name>_抠图" beside it, holding the cut-out', async () => {
  const source = await page(`
    const jpeg = await __bg.figure(360, 300, "image/jpeg");
    const dataUrl = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(jpeg); });
    window.__corvalendixTest.editor.getState().setNodes([
      { id: "pic", type: "input-image", x: 200, y: 150, width: 300, height: 250, content: dataUrl, prompt: "", nodeName: "人像", settings: { hasCustomSize: true } },
    ]);
    return { length: dataUrl.length };
  `);
  assert.ok(source.length > 1000);
  // What a person does: a right click on the picture opens the menu, then "智能抠图".
  await waitFor("the picture on the node", async () => (await app.driver.findElements(By.css('.node-wrapper[data-node-id="pic"] img'))).length > 0);
  await app.driver.actions().contextClick(await app.driver.findElement(By.css('.node-wrapper[data-node-id="pic"] [data-testid="input-image-node"]'))).perform();
  const entry = await waitFor("the menu entry", async () => (await app.driver.findElements(By.xpath('//button[@role="menuitem" and text()="智能抠图"]')))[0] ?? null);
  // The new node is made with the source's box, then fits itself to its picture.
  await app.run(`
    window.__firstBox = null;
    window.__stopBox = window.__corvalendixTest.editor.subscribe((s) => {
      const n = s.nodes.find((x) => x.nodeName === "人像_抠图");
      if (n && !window.__firstBox) window.__firstBox = { x: n.x, y: n.y, width: n.width, height: n.height };
    });
  `);
  await entry.click();

  const made = await waitFor(
    "the cut-out node",
    () => app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.nodeName === "人像_抠图") ?? null;`),
    240_000,
  );
  assert.equal(made.type, "input-image");
  assert.deepEqual(await app.run("window.__stopBox(); return window.__firstBox;"), { x: 200 + 300 + 24, y: 150, width: 300, height: 250 });
  // 360×300 (r = 1.2) is fitted by the image node's own rule: 440 wide.
  await waitFor("the fitted cut-out", () => app.run(`return window.__corvalendixTest.editor.getState().nodes.some((n) => n.nodeName === "人像_抠图" && n.width === 440 && n.height === 367);`));
  assert.match(made.settings._assetId, /^cutout_pic_\d+$/);
  const result = await page(`return await __bg.describe(await (await fetch(arguments[0])).blob());`, made.content);
  assert.deepEqual([result.width, result.height], [360, 300]);
  assert.ok(result.clearShare > 0.3 && result.opaqueShare > 0.05, JSON.stringify(result));
  // The menu is gone; the source node is as it was.
  assert.equal((await app.driver.findElements(By.xpath('//button[@role="menuitem" and text()="智能抠图"]'))).length, 0);
  const pic = await app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "pic");`);
  assert.equal(pic.content.length, source.length);
});
