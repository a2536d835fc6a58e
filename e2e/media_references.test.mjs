// Media references shrunk for provider APIs on the webview's own canvas (jsdom has none),
// reached through the test build's page hook. Pictures are painted in the page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

// Page helpers: a gradient picture as a blob of the type, and what a blob is (type, size, digest).
const HELPERS = `
  if (window.__r) return null;
  window.__r = {
    hooks: window.__corvalendixTest.mediaReferences,
    async picture(w, h, type) {
      const c = document.createElement("canvas");
      c.width = w; c.height = h;
      const ctx = c.getContext("2d");
      const g = ctx.createLinearGradient(0, 0, w, h);
      g.addColorStop(0, "#d03030"); g.addColorStop(1, "#3050d0");
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, w, h);
      return await new Promise((r) => c.toBlob(r, type));
    },
    async describe(blob) {
      const digest = Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", await blob.arrayBuffer())), (b) => b.toString(16).padStart(2, "0")).join("");
      let width = 0, height = 0;
      if (blob.type.startsWith("image/")) {
        try {
          const bitmap = await createImageBitmap(blob);
          width = bitmap.width; height = bitmap.height;
          bitmap.close();
        } catch {
          // not a picture after all: no size
        }
      }
      return { type: blob.type, size: blob.size, digest, width, height };
    },
  };
  return null;
`;

let app;

const page = (body, ...args) => pageValue(app, body, ...args);

before(async () => {
  app = await startApp({ name: "media-references", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest;"));
  await app.run(HELPERS);
});
after(async () => {
  await app?.stop();
});

test("the downscaler shrinks only pictures larger than 2048 pixels and keeps everything else as it is", async () => {
  const seen = await page(`
    const { downscaleImageForApi } = __r.hooks;
    const video = new Blob([new Uint8Array(4096).fill(7)], { type: "video/mp4" });
    const broken = new Blob(["not a picture"], { type: "image/png" });
    const out = {};
    for (const [name, blob] of [
      ["wide", await __r.picture(3000, 1500, "image/png")],
      ["fits", await __r.picture(2048, 2048, "image/png")],
      ["fitsJpeg", await __r.picture(2000, 1500, "image/jpeg")],
      ["tall", await __r.picture(1000, 4100, "image/webp")],
      ["video", video],
      ["broken", broken],
    ]) {
      const result = await downscaleImageForApi(blob);
      out[name] = { input: await __r.describe(blob), output: await __r.describe(result), same: result === blob };
    }
    return out;`);
  assert.deepEqual([seen.wide.output.type, seen.wide.output.width, seen.wide.output.height], ["image/jpeg", 2048, 1024]);
  assert.deepEqual([seen.tall.output.type, seen.tall.output.width, seen.tall.output.height], ["image/jpeg", 500, 2048]);
  for (const name of ["fits", "fitsJpeg", "video", "broken"]) {
    assert.equal(seen[name].same, true, name);
    assert.deepEqual(seen[name].output, seen[name].input, name);
  }
  assert.equal(seen.fits.output.type, "image/png");
});

test("references resolve to shrunk pictures, or byte for byte without compression", async () => {
  const seen = await page(`
    const { resolveMediaBlob } = __r.hooks;
    const big = await __r.picture(4000, 3000, "image/png");
    const url = URL.createObjectURL(big);
    const dataUrl = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(big); });
    try {
      return {
        input: await __r.describe(big),
        blobRaw: await __r.describe(await resolveMediaBlob(url, { compressForApi: false })),
        blobApi: await __r.describe(await resolveMediaBlob(url)),
        dataApi: await __r.describe(await resolveMediaBlob(dataUrl)),
      };
    } finally {
      URL.revokeObjectURL(url);
    }`);
  assert.deepEqual(seen.blobRaw, seen.input);
  for (const out of [seen.blobApi, seen.dataApi]) assert.deepEqual([out.type, out.width, out.height], ["image/jpeg", 2048, 1536]);
});
