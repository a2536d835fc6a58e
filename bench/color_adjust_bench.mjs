// Colour grade figures in Debian's Chromium on a loopback page that loads only the grading
// module: applyColorAdjust on a 6000×4000 picture (every value set, sharpening and clarity on)
// against a bare load and read of the same picture's pixels, write-back and PNG export, in the same run
// (goal: at most 2x). Peak memory is the resident peak of the browser's processes per phase.
// Run by hand: node bench/color_adjust_bench.mjs   (RUNS, default 3)
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { evaluateBody, openModulePage } from "../e2e/chromium-page.mjs";

const RUNS = Number(process.env.RUNS || 3);
const W = 6000;
const H = 4000;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The browser is our child; its renderers and helpers are its descendants.
function descendants() {
  const parent = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const m = /PPid:\s+(\d+)/.exec(readFileSync(`/proc/${entry}/status`, "utf8"));
      if (m) parent.set(Number(entry), Number(m[1]));
    } catch {
      // gone
    }
  }
  const ours = new Set([process.pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (ours.has(pid) || !ours.has(ppid)) continue;
      ours.add(pid);
      grew = true;
    }
  }
  ours.delete(process.pid);
  return [...ours];
}
function resetPeaks() {
  for (const pid of descendants()) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
    } catch {
      // not permitted: the peak then counts from the process start
    }
  }
}
/** The largest resident peak among the browser's processes, in MB. */
function peakMb() {
  let peak = 0;
  for (const pid of descendants()) {
    try {
      const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) peak = Math.max(peak, Math.round(Number(m[1]) / 1024));
    } catch {
      // gone
    }
  }
  return peak;
}

const opened = await openModulePage({
  entry: "frontend/nodes/input-image/colorAdjust.ts",
  fileName: "color-adjust",
  hook: "window.__colorAdjust = entry;",
  ready: () => !!window.__colorAdjust,
});
try {
  const run = evaluateBody(opened.page);
  // A picture with gradients and many shapes, so PNG's work is not unfairly small.
  await run(`
    const c = document.createElement("canvas");
    c.width = ${W}; c.height = ${H};
    const ctx = c.getContext("2d");
    const g = ctx.createLinearGradient(0, 0, ${W}, ${H});
    g.addColorStop(0, "#203060"); g.addColorStop(0.5, "#c08040"); g.addColorStop(1, "#40a070");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, ${W}, ${H});
    for (let k = 0; k < 4000; k++) {
      ctx.fillStyle = "hsla(" + ((k * 37) % 360) + ",70%,55%,0.5)";
      ctx.fillRect((k * 131) % ${W}, (k * 71) % ${H}, 20 + (k % 90), 20 + (k % 60));
    }
    const blob = await new Promise((res) => c.toBlob(res, "image/png"));
    c.width = c.height = 0;
    window.__picture = URL.createObjectURL(blob);`);

  const bare = () =>
    run(`
      const t0 = performance.now();
      const img = new Image();
      img.src = window.__picture;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const ctx = c.getContext("2d", { willReadFrequently: true });
      ctx.drawImage(img, 0, 0);
      const px = ctx.getImageData(0, 0, c.width, c.height);
      ctx.putImageData(px, 0, 0);
      const url = c.toDataURL("image/png");
      const ms = performance.now() - t0;
      c.width = c.height = 0;
      return { ms, length: url.length };`);
  const graded = () =>
    run(`
      const params = { light: 10, exposure: 5, contrast: 20, highlights: -15, shadows: 25, whites: 10, blacks: 5, temperature: 30, tint: -10, vibrance: 20, saturation: 15, sharpness: 40, clarity: 20 };
      const t0 = performance.now();
      const url = await window.__colorAdjust.applyColorAdjust(window.__picture, params);
      return { ms: performance.now() - t0, length: url.length };`);

  await bare();
  await graded();
  const ref = [];
  const ours = [];
  let refPeak = 0;
  let ourPeak = 0;
  for (let i = 0; i < RUNS; i++) {
    resetPeaks();
    ref.push((await bare()).ms);
    refPeak = Math.max(refPeak, peakMb());
    resetPeaks();
    ours.push((await graded()).ms);
    ourPeak = Math.max(ourPeak, peakMb());
  }
  const r = median(ref);
  const o = median(ours);
  console.log(`reference (load, draw, read, write-back, PNG export ${W}×${H}): median ${r.toFixed(0)} ms, peak ${refPeak} MB`);
  console.log(`applyColorAdjust ${W}×${H} (load, grade, sharpen, clarity, PNG export): median ${o.toFixed(0)} ms, peak ${ourPeak} MB`);
  console.log(`ratio ${(o / r).toFixed(2)} (goal ≤ 2)`);
} finally {
  await opened.close();
}
