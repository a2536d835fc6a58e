// Preview pictures at a far zoom, in the real page: 40 preview nodes holding 3 MiB PNGs at zoom
// 0.3, from loading the document until every picture shows, when the node's stored thumbnails
// answer against when each original is decoded and scaled (goal: at most 0.25x).
// Run by hand (after scripts/build.sh with tests on):
//   flock /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/preview_thumbs_bench.mjs
import { pageValue, startApp, TEST_BINARY } from "../e2e/harness.mjs";

const COUNT = Number(process.env.PREVIEWS || 40);
const ROUNDS = Number(process.env.ROUNDS || 3);

// Noise compresses badly, so a 1024×768 picture is a PNG of about 3 MiB; one pixel differs per picture.
const MAKE = `
  const [count] = arguments;
  const c = document.createElement("canvas");
  c.width = 1024; c.height = 768;
  const ctx = c.getContext("2d");
  const img = ctx.createImageData(1024, 768);
  let s = 99;
  for (let i = 0; i < img.data.length; i += 4) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    img.data[i] = s >>> 24; img.data[i + 1] = (s >>> 16) & 255; img.data[i + 2] = (s >>> 8) & 255; img.data[i + 3] = 255;
  }
  ctx.putImageData(img, 0, 0);
  window.__benchPictures = [];
  for (let k = 0; k < count; k++) {
    ctx.fillStyle = "rgb(" + (k * 6) + ",0,0)";
    ctx.fillRect(0, 0, 1, 1);
    window.__benchPictures.push(c.toDataURL("image/png"));
  }
  return window.__benchPictures[0].length;
`;

// Loads the previews under the prefix and answers the milliseconds until all their pictures show.
const SHOW = `
  const [prefix, count] = arguments;
  const api = window.__corvalendixCanvas;
  const pictures = window.__benchPictures;
  const nodes = pictures.slice(0, count).map((content, i) => ({
    id: prefix + i, type: "preview", x: (i % 8) * 460, y: Math.floor(i / 8) * 340, width: 440, height: 330,
    content, prompt: "", settings: { previewSize: "1024×768" }, nodeName: "预览" + i,
  }));
  api.loadDocument({ nodes: [], connections: [], view: { x: 0, y: 0, zoom: 0.3 } });
  await new Promise((r) => requestAnimationFrame(() => r()));
  const t0 = performance.now();
  api.loadDocument({ nodes, connections: [], view: { x: 20, y: 20, zoom: 0.3 } });
  for (;;) {
    const shown = [...document.querySelectorAll('[data-testid="adaptive-image"]')].filter((e) => e.complete && e.naturalWidth > 0);
    if (shown.length >= count) break;
    if (performance.now() - t0 > 120000) throw new Error("only " + shown.length + " pictures showed");
    await new Promise((r) => requestAnimationFrame(() => r()));
  }
  return performance.now() - t0;
`;

// Stores the standard sizes under the ids the view asks for, then empties the store's memory
// so the measured run reads them back from IndexedDB.
const STORE = `
  const [prefix, count] = arguments;
  const store = window.__corvalendixTest.media.thumbnailStore;
  const pictures = window.__benchPictures;
  for (let i = 0; i < count; i++) await store.generateAndStoreStandardSizes(prefix + i + ":" + pictures[i].length, pictures[i]);
  store.clearMemoryCache();
  return null;
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const app = await startApp({ name: "preview_thumbs_bench", binary: TEST_BINARY });
try {
  const size = await pageValue(app, MAKE, COUNT);
  console.log(`${COUNT} previews of ${(size / 1024 / 1024).toFixed(2)} MiB PNG data URLs at zoom 0.3`);
  const scaled = [];
  const stored = [];
  for (let r = 0; r < ROUNDS; r++) {
    // Fresh ids each round: nothing stored for them, so every original is decoded and scaled.
    scaled.push(await pageValue(app, SHOW, `scale${r}_`, COUNT));
    await pageValue(app, STORE, `stored${r}_`, COUNT);
    stored.push(await pageValue(app, SHOW, `stored${r}_`, COUNT));
  }
  const s = median(scaled);
  const t = median(stored);
  console.log(`scaling originals: median ${s.toFixed(0)} ms (${scaled.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`stored thumbnails: median ${t.toFixed(0)} ms (${stored.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`ratio ${(t / s).toFixed(3)}x (goal: at most 0.25x)`);
} finally {
  await app.stop();
}
