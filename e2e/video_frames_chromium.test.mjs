// Frame grabs from a real clip in Debian's Chromium: a loopback page that loads only the frame
// module, with a 10 s clip made by ffmpeg (red for 5 s, then blue) handed in as a blob URL.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { evaluateBody, openModulePage } from "./chromium-page.mjs";

let opened;
let run;
const dir = mkdtempSync(path.join(tmpdir(), "video-frames-"));

before(async () => {
  const clip = path.join(dir, "clip.webm");
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:r=10:d=5", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=5",
    "-filter_complex", "[0][1]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "libvpx", "-b:v", "200k", clip]);
  opened = await openModulePage({
    entry: "frontend/media/videoFrames.ts",
    fileName: "video-frames",
    hook: "window.__frames = entry;",
    ready: () => !!window.__frames,
  });
  run = evaluateBody(opened.page);
  await run(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     window.__clip = URL.createObjectURL(new Blob([bytes], { type: "video/webm" }));`,
    readFileSync(clip).toString("base64"),
  );
});

after(async () => {
  await opened?.close();
  rmSync(dir, { recursive: true, force: true });
});

/** Captures at each time and reads the centre pixel of each frame back from a canvas. */
const captureCentres = (times, options) =>
  run(
    `const f = window.__frames;
     const playable = await f.getPlayableVideoUrl(window.__clip);
     try {
       const d = await f.readVideoDuration(playable.url);
       const shots = [];
       for (const t of arguments[0]) shots.push(await f.captureVideoFrame(playable.url, t, arguments[1]));
       const pixels = await Promise.all(shots.map(async (url) => {
         const img = new Image();
         img.src = url;
         await img.decode();
         const c = document.createElement("canvas");
         c.width = img.naturalWidth;
         c.height = img.naturalHeight;
         const ctx = c.getContext("2d");
         ctx.drawImage(img, 0, 0);
         const [r, g, b] = ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
         return { kind: url.slice(0, 23), size: [c.width, c.height], colour: r > 150 && b < 100 ? "red" : b > 150 && r < 100 ? "blue" : [r, g, b].join(",") };
       }));
       return { d, fresh: playable.url !== window.__clip, left: document.querySelectorAll("video").length, pixels };
     } finally {
       playable.release?.();
     }`,
    times,
    options,
  );

test("first and last frames of the clip, and a time past the end, read back as JPEGs of the right frame", async () => {
  const r = await captureCentres([0, 9.95, 12], {});
  assert.equal(Math.round(r.d), 10);
  assert.equal(r.fresh, true, "a blob URL is played from a fresh copy");
  assert.equal(r.left, 0, "no video element is left behind");
  assert.deepEqual(r.pixels.map((p) => p.colour), ["red", "blue", "blue"]);
  assert.deepEqual(r.pixels.map((p) => p.kind), Array(3).fill("data:image/jpeg;base64,"));
  assert.deepEqual(r.pixels[0].size, [64, 48]);
});

test("without preserveOriginal the frame is scaled to maxSide", async () => {
  const r = await captureCentres([2], { preserveOriginal: false, maxSide: 32 });
  assert.deepEqual(r.pixels[0].size, [32, 24]);
  assert.equal(r.pixels[0].colour, "red");
});

test("a clip that cannot be decoded rejects instead of hanging", async () => {
  const message = await run(
    `const bad = URL.createObjectURL(new Blob([new Uint8Array(64)], { type: "video/webm" }));
     return window.__frames.captureVideoFrame(bad, 0).then(() => "resolved", (e) => e.message);`,
  );
  assert.notEqual(message, "resolved");
  assert.notEqual(message, "Video frame capture timed out");
});
