// Frame capture figures in Debian's Chromium on a loopback page holding only the frame module:
// captureVideoFrame of a 1080p clip (made here with ffmpeg) against one bare seek-and-draw of
// the same frame (fresh element, metadata, seek, draw, JPEG export at 0.95), alternated in the
// same run, medians compared (goal: at most 1.2x).
// Run by hand: flock /tmp/corvalendix-ports.lock node bench/video_frame_bench.mjs
//   RUNS (default 9).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { evaluateBody, openModulePage } from "../e2e/chromium-page.mjs";

const RUNS = Number(process.env.RUNS || 9);
const TIME = 1.5;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const dir = mkdtempSync(path.join(tmpdir(), "video-frame-bench-"));
const clip = path.join(dir, "clip.webm");
execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=10:d=3", "-c:v", "libvpx", "-deadline", "realtime", "-b:v", "4M", clip]);

const opened = await openModulePage({
  entry: "frontend/media/videoFrames.ts",
  fileName: "video-frames",
  hook: "window.__frames = entry;",
  ready: () => !!window.__frames,
});
try {
  const run = evaluateBody(opened.page);
  await run(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     window.__clip = URL.createObjectURL(new Blob([bytes], { type: "video/webm" }));`,
    readFileSync(clip).toString("base64"),
  );
  const capture = () =>
    run(`const t0 = performance.now();
         const url = await window.__frames.captureVideoFrame(window.__clip, arguments[0]);
         return { ms: performance.now() - t0, chars: url.length };`, TIME);
  const bare = () =>
    run(`const t0 = performance.now();
         const v = document.createElement("video");
         v.muted = true;
         v.preload = "auto";
         const once = (e) => new Promise((res, rej) => { v.addEventListener(e, res, { once: true }); v.addEventListener("error", rej, { once: true }); });
         const meta = once("loadedmetadata");
         v.src = window.__clip;
         await meta;
         const seeked = once("seeked");
         v.currentTime = arguments[0];
         await seeked;
         const c = document.createElement("canvas");
         c.width = v.videoWidth;
         c.height = v.videoHeight;
         c.getContext("2d").drawImage(v, 0, 0);
         const url = c.toDataURL("image/jpeg", 0.95);
         v.removeAttribute("src");
         v.load();
         return { ms: performance.now() - t0, chars: url.length };`, TIME);

  await capture();
  await bare();
  const ours = [];
  const ref = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push((await capture()).ms);
    ref.push((await bare()).ms);
  }
  const a = median(ours);
  const b = median(ref);
  console.log(`captureVideoFrame 1920x1080 at ${TIME}s: median ${a.toFixed(1)} ms over ${RUNS} runs`);
  console.log(`bare seek-and-draw of the same frame: median ${b.toFixed(1)} ms`);
  console.log(`ratio ${(a / b).toFixed(2)}x (goal <= 1.2x) ${a / b <= 1.2 ? "ok" : "OVER"}`);
} finally {
  await opened.close();
  rmSync(dir, { recursive: true, force: true });
}
