// The stitch-back node's stitch in Debian's Chromium: a 4096×4096 source and a 1248×1248 repainted
// cut-out pasted into a 1024×1024 region with its feathered mask (both decodes, the blend, the full
// PNG export and the 400 px display copy), median, against one PNG export of a 4096×4096 canvas
// holding the same picture, in the same page and run (goal: at most 2x). The export is measured
// both ways: as a blob (toBlob) and as the PNG data URL the node stores (toDataURL).
// Run by hand: node bench/inpaint_stitch_bench.mjs   (RUNS, default 5)
import { openStitchPage } from "../e2e/inpaint-stitch-page.mjs";

const RUNS = Number(process.env.RUNS || 5);
const SIDE = 4096;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const { run, close } = await openStitchPage();
try {
  await run(
    `window.__source = await window.__detailed(arguments[0], arguments[0]);
     window.__result = await window.__detailed(1248, 1248);
     const bmp = await createImageBitmap(window.__source);
     const c = document.createElement("canvas");
     c.width = c.height = arguments[0];
     c.getContext("2d").drawImage(bmp, 0, 0);
     bmp.close();
     window.__exportCanvas = c;`,
    SIDE,
  );
  const stitch = () =>
    run(
      `const record = { sourceWidth: arguments[0], sourceHeight: arguments[0], x0: 1500, y0: 1200, outWidth: 1024, outHeight: 1024 };
       const t0 = performance.now();
       const out = await window.__stitch.stitchBlobs(window.__source, window.__result, record);
       const ms = performance.now() - t0;
       if (!out.content.startsWith("data:image/png") || out.preview === out.content) throw new Error("unexpected stitch output");
       return ms;`,
      SIDE,
    );
  const exportOnce = () =>
    run(`const t0 = performance.now();
      const blob = await new Promise((res) => window.__exportCanvas.toBlob(res, "image/png"));
      if (!blob) throw new Error("toBlob failed");
      return performance.now() - t0;`);
  const exportDataUrl = () =>
    run(`const t0 = performance.now();
      const url = window.__exportCanvas.toDataURL("image/png");
      if (!url.startsWith("data:image/png")) throw new Error("toDataURL failed");
      return performance.now() - t0;`);
  // One of each first, unmeasured, so neither pays the page's warm-up; then interleaved.
  await stitch();
  await exportOnce();
  await exportDataUrl();
  const ours = [];
  const blobs = [];
  const urls = [];
  for (let i = 0; i < RUNS; i++) {
    blobs.push(await exportOnce());
    ours.push(await stitch());
    urls.push(await exportDataUrl());
  }
  const o = median(ours);
  const b = median(blobs);
  const u = median(urls);
  console.log(JSON.stringify({
    runs: RUNS, side: SIDE, stitchMs: Math.round(o), toBlobMs: Math.round(b), toDataUrlMs: Math.round(u),
    ratioToBlob: (o / b).toFixed(2), ratioToDataUrl: (o / u).toFixed(2), goal: "≤ 2",
  }));
} finally {
  await close();
}
