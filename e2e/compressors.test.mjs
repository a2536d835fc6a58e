// The JPEG compressors, the large-data path and the audio cut in the real page, which has the
// canvas and audio decoder jsdom lacks: images that already meet a service's rules pass
// untouched, the others come back in its window, large data goes to the backend with the page
// as its fall-back, and an audio segment becomes a WAV of its length.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { pageValue, startApp, TEST_BINARY } from "./harness.mjs";
import { bundleMedia, injectMedia } from "./media-bundle.mjs";

const MiB = 1024 * 1024;
let app;

// Pictures painted in the page, and sizes, pixels and size estimates of URLs.
const HELPERS = `
  if (window.__c) return null;
  const load = async (url) => { const img = new Image(); img.src = url; await img.decode(); return img; };
  const canvas = (w, h) => { const c = document.createElement("canvas"); c.width = w; c.height = h; return c; };
  window.__c = {
    paint(w, h, kind) {
      const c = canvas(w, h);
      const ctx = c.getContext("2d");
      if (kind === "noise") {
        // Random bytes, so neither PNG nor JPEG can squeeze them much.
        const img = ctx.createImageData(w, h);
        for (let at = 0; at < img.data.length; at += 65536) crypto.getRandomValues(img.data.subarray(at, at + 65536));
        for (let i = 3; i < img.data.length; i += 4) img.data[i] = 255;
        ctx.putImageData(img, 0, 0);
      } else if (kind === "bands") {
        // Red and blue ends 500 px wide around a green middle.
        ctx.fillStyle = "#00ff00"; ctx.fillRect(0, 0, w, h);
        ctx.fillStyle = "#ff0000"; ctx.fillRect(0, 0, 500, h);
        ctx.fillStyle = "#0000ff"; ctx.fillRect(w - 500, 0, 500, h);
      } else {
        const g = ctx.createLinearGradient(0, 0, w, h);
        g.addColorStop(0, "#204080"); g.addColorStop(1, "#e0a040");
        ctx.fillStyle = g; ctx.fillRect(0, 0, w, h);
      }
      return c;
    },
    async size(url) { const img = await load(url); return [img.naturalWidth, img.naturalHeight]; },
    async pixel(url, x, y) {
      const img = await load(url);
      const c = canvas(img.naturalWidth, img.naturalHeight);
      const ctx = c.getContext("2d");
      ctx.drawImage(img, 0, 0);
      return Array.from(ctx.getImageData(x, y, 1, 1).data).slice(0, 3);
    },
    estimate(url) { return Math.ceil((url.length - url.indexOf(",") - 1) * 3 / 4); },
  };
  return null;
`;

const page = (body, ...args) => pageValue(app, body, ...args);

before(async () => {
  const bundle = await bundleMedia();
  app = await startApp({ name: "compressors", binary: TEST_BINARY });
  await app.driver.manage().setTimeouts({ script: 180_000 });
  await injectMedia(app, bundle);
  await app.runAsync(HELPERS);
});

after(async () => {
  await app?.stop();
});

describe("compressImageForAPI", () => {
  test("a 2 MiB 1600 x 1200 JPEG within the rules comes back as it was", async () => {
    const got = await page(
      `const c = __c.paint(1600, 1200, "noise");
       let jpeg = "";
       for (let q = 0.95; q > 0.3; q -= 0.05) { jpeg = c.toDataURL("image/jpeg", q); if (__c.estimate(jpeg) <= 2.3 * 1048576) break; }
       const out = await __media.compressImageForAPI(jpeg);
       return { size: __c.estimate(jpeg), same: out === jpeg };`,
    );
    assert.ok(got.size >= 1.5 * MiB && got.size <= 2.3 * MiB, `the JPEG is ${got.size} bytes`);
    assert.equal(got.same, true);
  });

  test("a picture whose encodings stay under 100 KiB comes back as a JPEG at 70 % of its sides", async () => {
    const got = await page(
      `const png = __c.paint(400, 300, "gradient").toDataURL("image/png");
       const out = await __media.compressImageForAPI(png);
       return { head: out.slice(0, 23), size: await __c.size(out) };`,
    );
    assert.deepEqual(got, { head: "data:image/jpeg;base64,", size: [280, 210] });
  });

  test("a large-data answer over maxSize is not taken: the canvas path brings it within", async () => {
    // A noise PNG over 5 MiB goes to the large-data path, which answers within the 20 MiB
    // target but not within the 1 MiB limit.
    const got = await page(
      `const png = __c.paint(1600, 1200, "noise").toDataURL("image/png");
       const direct = await __media.processLargeData("process_image", png.slice(png.indexOf(",") + 1), { maxDimension: 1920, maxSize: 20 * 1048576, quality: 0.92 });
       const out = await __media.compressImageForAPI(png, 20 * 1048576, 1048576);
       return { source: __c.estimate(png), direct: Math.ceil(direct.length * 3 / 4), out: __c.estimate(out), head: out.slice(0, 23) };`,
    );
    assert.ok(got.source >= 5 * MiB, `the PNG is ${got.source} bytes`);
    assert.ok(got.direct > MiB, `the large-data answer is ${got.direct} bytes`);
    assert.ok(got.out <= MiB, `the answer is ${got.out} bytes`);
    assert.equal(got.head, "data:image/jpeg;base64,");
  });
});

describe("the service compressors", () => {
  test("Kling keeps a 250 x 800 picture whatever its size", async () => {
    const got = await page(
      `const png = __c.paint(250, 800, "noise").toDataURL("image/png");
       return { size: __c.estimate(png), same: (await __media.compressImageForKling(png)) === png };`,
    );
    assert.ok(got.size > 500_000, `the PNG is ${got.size} bytes`);
    assert.equal(got.same, true);
  });

  test("Vidu crops a 5000 x 1000 picture to its 4000 x 1000 middle", async () => {
    const got = await page(
      `const png = __c.paint(5000, 1000, "bands").toDataURL("image/png");
       const out = await __media.compressImageForVidu(png);
       return { head: out.slice(0, 23), size: await __c.size(out), left: await __c.pixel(out, 2, 500), right: await __c.pixel(out, 3997, 500) };`,
    );
    assert.deepEqual({ head: got.head, size: got.size }, { head: "data:image/jpeg;base64,", size: [4000, 1000] });
    for (const [r, g, b] of [got.left, got.right]) assert.ok(g > 200 && r < 60 && b < 60, `edge pixel ${[r, g, b]} is not the green middle`);
  });

  test("super-resolution fits maxDimension and maxSize and reports its steps", async () => {
    const got = await page(
      `const png = __c.paint(3000, 2000, "noise").toDataURL("image/png");
       const lines = [];
       const out = await __media.compressImageForSuperRes(png, 400 * 1024, 1024, (l) => lines.push(l));
       const url = "data:image/jpeg;base64," + out;
       return { bare: !out.startsWith("data:"), bytes: __c.estimate(url), size: await __c.size(url), lines: lines.length };`,
    );
    assert.equal(got.bare, true);
    assert.ok(got.bytes <= 400 * 1024, `${got.bytes} bytes`);
    assert.deepEqual(got.size, [1024, 682]);
    assert.ok(got.lines >= 2);
  });

  test("JPEG data URLs and measurements", async () => {
    const got = await page(
      `const png = __c.paint(321, 123, "gradient").toDataURL("image/png");
       const jpeg = await __media.ensureJpegDataUrl(png);
       return { head: jpeg.slice(0, 23), kept: (await __media.ensureJpegDataUrl(jpeg)) === jpeg, dims: await __media.getImageDimensions(jpeg),
                bad: await __media.getImageDimensions("data:image/png;base64,AAAA").then(() => "loaded", (e) => e.message) };`,
    );
    assert.deepEqual(got, { head: "data:image/jpeg;base64,", kept: true, dims: { w: 321, h: 123 }, bad: "Failed to load image" });
  });
});

describe("the large-data path", () => {
  test("a 120 MiB blob goes to the backend even with the heap at rest", async () => {
    // A small JPEG padded to 120 MiB: decoders stop at its end marker.
    const got = await page(
      `const jpeg = await new Promise((r) => __c.paint(2000, 1000, "gradient").toBlob(r, "image/jpeg", 0.9));
       const blob = new Blob([jpeg, new Uint8Array(120 * 1048576 - jpeg.size)], { type: "image/jpeg" });
       const out = await __media.processLargeData("process_image", blob, { maxDimension: 512 });
       return { blob: blob.size, size: await __c.size("data:image/jpeg;base64," + out) };`,
    );
    assert.deepEqual(got, { blob: 120 * MiB, size: [512, 256] });
    const sent = Math.ceil((120 * MiB) / 3) * 4;
    assert.match(app.readLog(), new RegExp(`\\[Kelv大数据处理\\] 操作: process_image, 数据大小: ${sent} bytes`));
  });

  test("when the backend refuses the data, the page does the work", async () => {
    // Base64 broken into lines: the page's decoder skips the breaks, the backend's strict one refuses.
    const got = await page(
      `const png = __c.paint(1200, 600, "gradient").toDataURL("image/png");
       const wrapped = png.slice(png.indexOf(",") + 1).replace(/(.{76})/g, "$1\\n");
       const out = await __media.processLargeData("process_image", wrapped, { maxDimension: 300 }, true);
       return { length: wrapped.length, size: await __c.size("data:image/jpeg;base64," + out) };`,
    );
    assert.deepEqual(got.size, [300, 150]);
    assert.match(app.readLog(), new RegExp(`\\[Kelv大数据处理\\] 操作: process_image, 数据大小: ${got.length} bytes`));
  });
});

describe("uploads", () => {
  test("1.5 s to 3 s of a stereo file becomes a WAV of 1.5 s at the decoder's rate", async () => {
    // A DashScope base takes the audio inline, so nothing leaves the page.
    const got = await page(
      `const { AudioUploader, encodeWav } = window.__corvalendixTest.uploads;
       const tone = (f) => Float32Array.from({ length: 88200 }, (_, i) => 0.5 * Math.sin((2 * Math.PI * f * i) / 44100));
       const file = new File([encodeWav([tone(440), tone(660)], 44100)], "voice.wav", { type: "audio/x-wav" });
       const url = await AudioUploader(file, { startTime: 1.5, endTime: 3 }, "sk-test", "http://127.0.0.1:9/dashscope");
       const bytes = Uint8Array.from(atob(url.slice(url.indexOf(",") + 1)), (c) => c.charCodeAt(0));
       const view = new DataView(bytes.buffer);
       return { head: url.slice(0, url.indexOf(",") + 1), length: bytes.length, channels: view.getUint16(22, true), rate: view.getUint32(24, true), data: view.getUint32(40, true) };`,
    );
    assert.equal(got.head, "data:audio/wav;base64,");
    assert.equal(got.channels, 2);
    const frames = Math.floor(1.5 * got.rate);
    assert.deepEqual({ length: got.length, data: got.data }, { length: 44 + frames * 4, data: frames * 4 });
  });

  test("a video file the page cannot open is refused before any upload", async () => {
    const got = await page(
      `const file = new File([new Uint8Array(4096).fill(7)], "broken.mp4", { type: "video/mp4" });
       return await window.__corvalendixTest.uploads.VideoUploader(file, "sk-test", "http://127.0.0.1:9").then(() => "uploaded", (e) => e.message);`,
    );
    assert.equal(got, "无法读取视频信息");
  });
});
