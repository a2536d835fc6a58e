// A 3-minute 44.1 kHz stereo WAV saved as MP3 through encodeBlobToMp3 in the real page (decode
// and encode), against Debian's `lame -b 128` on the same samples in the same run. While the page
// encodes, a 10 ms timer records the longest gap between its ticks: the page's longest stall.
// Run by hand:
//   xvfb-run -a node bench/mp3_bench.mjs
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { startApp, TEST_BINARY } from "../e2e/harness.mjs";
import { bundleOutputs } from "../e2e/media-bundle.mjs";
import { wavBuffer } from "../e2e/wav.mjs";

const SECONDS = Number(process.env.MP3_SECONDS || 180);
const RATE = 44100;
const RUNS = Number(process.env.BENCH_RUNS || 3);

const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
const dir = mkdtempSync(path.join(tmpdir(), "mp3-bench-"));
const wavPath = path.join(dir, "in.wav");
writeFileSync(wavPath, Buffer.from(wavBuffer(2, SECONDS, RATE)));

async function lameMs() {
  const start = performance.now();
  await promisify(execFile)("lame", ["--quiet", "-b", "128", wavPath, path.join(dir, "out.mp3")]);
  return performance.now() - start;
}

const outputs = await bundleOutputs("frontend/panels/downloads/mp3.ts", "mp3");
const main = outputs.find((o) => o.type === "chunk" && o.isEntry);
const app = await startApp({ name: "mp3-bench", binary: TEST_BINARY });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const loaded = await app.runAsync(
    `window.__mp3 = await import(URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" })));
     window.__wav = new Blob([(${wavBuffer.toString()})(2, arguments[1], arguments[2])], { type: "audio/wav" });
     return window.__wav.size;`,
    main.code,
    SECONDS,
    RATE,
  );
  if (loaded.error) throw new Error(loaded.error);
  const lame = [];
  const page = [];
  const stalls = [];
  await lameMs();
  for (let i = 0; i < RUNS; i++) {
    lame.push(await lameMs());
    const r = await app.runAsync(
      `let last = performance.now();
       let longest = 0;
       const tick = setInterval(() => {
         const now = performance.now();
         longest = Math.max(longest, now - last);
         last = now;
       }, 10);
       const start = performance.now();
       const mp3 = await window.__mp3.encodeBlobToMp3(window.__wav);
       const ms = performance.now() - start;
       clearInterval(tick);
       if (!mp3 || mp3.size < 1000) throw "no MP3";
       return { ms, longest, size: mp3.size };`,
    );
    if (r.error) throw new Error(r.error);
    page.push(r.value.ms);
    stalls.push(r.value.longest);
  }
  const l = median(lame);
  const p = median(page);
  console.log(`MP3 at 128 kbit/s of a ${SECONDS} s 44.1 kHz stereo WAV (median of ${RUNS})`);
  console.log(`  lame -b 128                       ${l.toFixed(0).padStart(7)} ms`);
  console.log(`  page: encodeBlobToMp3             ${p.toFixed(0).padStart(7)} ms   ratio ${(p / l).toFixed(2)} (goal 4 at most)`);
  console.log(`  page: longest stall while encoding ${Math.max(...stalls).toFixed(0).padStart(6)} ms   (goal 100 at most)`);
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
