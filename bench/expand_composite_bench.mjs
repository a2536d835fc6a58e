// The expand dialog's composite step in Debian's Chromium: a 4000×3000 picture at 2 × 2
// (an 8000×6000 composite and its mask, from the picture's URL to the PNG blob and the mask's
// Base64), median, against a bare load, draw and toBlob of one canvas of the same size with the
// same picture, in the same page and run (goal: at most 1.2x).
// Run by hand: node bench/expand_composite_bench.mjs   (RUNS, default 5)
import { openCompositePage } from "../e2e/expand-composite-page.mjs";

const RUNS = Number(process.env.RUNS || 5);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const { run, close } = await openCompositePage();
try {
  await run("window.__benchPicture = await window.__makePicture(4000, 3000);");
  const composite = () =>
    run(`
      const t0 = performance.now();
      const out = await window.__outpaint.buildOutpaintComposite(window.__benchPicture, "Auto", 1.5, 2, 2);
      const ms = performance.now() - t0;
      if (out.width !== 8000 || out.height !== 6000) throw new Error("unexpected size " + out.width + "×" + out.height);
      return ms;`);
  const bare = () =>
    run(`
      const t0 = performance.now();
      const img = new Image();
      img.crossOrigin = "anonymous";
      await new Promise((res, rej) => { img.onload = res; img.onerror = rej; img.src = window.__benchPicture; });
      const c = document.createElement("canvas");
      c.width = 8000;
      c.height = 6000;
      const ctx = c.getContext("2d");
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, 8000, 6000);
      ctx.drawImage(img, 2000, 1500);
      const blob = await new Promise((res) => c.toBlob(res, "image/png"));
      c.width = c.height = 0;
      if (!blob) throw new Error("toBlob failed");
      return performance.now() - t0;`);
  // One of each first, unmeasured, so neither pays the page's warm-up; then interleaved.
  await composite();
  await bare();
  const ours = [];
  const reference = [];
  for (let i = 0; i < RUNS; i++) {
    reference.push(await bare());
    ours.push(await composite());
  }
  const o = median(ours);
  const r = median(reference);
  console.log(JSON.stringify({ runs: RUNS, compositeMs: Math.round(o), bareDrawToBlobMs: Math.round(r), ratio: (o / r).toFixed(2), goal: "≤ 1.2" }));
} finally {
  await close();
}
