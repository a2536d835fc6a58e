// resolveMediaBlob in the real page against what the platform needs for the same in the same
// run: ten 6000 × 4000 JPEGs shrunk to 2048 pixels against `vipsthumbnail --size 2048` of the
// same files, and ten 2000 × 1500 JPEGs (which fit and keep their bytes) against a bare
// `fetch(url).blob()` of the same URLs. The files are made with `vips` and served on 127.0.0.1.
// Run by hand (after scripts/build.sh):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/media_references_bench.mjs
//   BENCH_RUNS (default 3) rounds, each alternating ours and the reference; medians are printed.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";
import { ratio } from "./reference.mjs";

const RUNS = Number(process.env.BENCH_RUNS || 3);
const COUNT = 10;
const run = promisify(execFile);
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

const dir = mkdtempSync(path.join(tmpdir(), "media-refs-bench-"));
const out = path.join(dir, "thumbs");
mkdirSync(out);

// Smooth colour fields (noise enlarged tenfold) with fine grain on top, so the JPEGs are about
// as large as photographs of their size.
async function makeJpeg(name, width, height, seed) {
  const v = (part) => path.join(dir, `${name}-${part}.v`);
  for (let b = 0; b < 3; b++) {
    await run("vips", ["gaussnoise", v(b), String(width / 10), String(height / 10), "--mean", "128", "--sigma", "40", "--seed", String(seed * 4 + b)]);
  }
  await run("vips", ["bandjoin", [0, 1, 2].map(v).join(" "), v("rgb")]);
  await run("vips", ["resize", v("rgb"), v("big"), "10"]);
  await run("vips", ["gaussnoise", v("grain"), String(width), String(height), "--mean", "0", "--sigma", "30", "--seed", String(seed * 4 + 3)]);
  const file = path.join(dir, `${name}.jpg`);
  await run("vips", ["add", v("big"), v("grain"), `${file}[Q=90]`]);
  for (const part of [0, 1, 2, "rgb", "big", "grain"]) rmSync(v(part));
  return file;
}

const large = [];
const fitting = [];
for (let i = 0; i < COUNT; i++) large.push(await makeJpeg(`large${i}`, 6000, 4000, i));
for (let i = 0; i < COUNT; i++) fitting.push(await makeJpeg(`fit${i}`, 2000, 1500, 100 + i));

const server = createServer((req, res) => {
  try {
    const body = readFileSync(path.join(dir, path.basename(decodeURIComponent(req.url ?? ""))));
    res.writeHead(200, { "Content-Type": "image/jpeg", "Content-Length": body.length, "Access-Control-Allow-Origin": "*", "Cache-Control": "no-store" });
    res.end(body);
  } catch {
    res.writeHead(404, { "Access-Control-Allow-Origin": "*" });
    res.end();
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;
const urls = (files) => files.map((f) => `${base}/${path.basename(f)}`);

async function vipsMs() {
  const s = performance.now();
  for (const f of large) await run("vipsthumbnail", ["--size", "2048", "-o", `${out}/%s.jpg[Q=88]`, f]);
  return performance.now() - s;
}

const app = await startApp({ name: "media-references-bench", binary: TEST_BINARY });
try {
  await app.driver.manage().setTimeouts({ script: 1_800_000 });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest;"));
  // Every blob is read to its end, so lazily filled blobs cost the same on both sides.
  const inPage = async (list, mode) => {
    const { value, error } = await app.runAsync(
      `const [list, mode] = arguments;
       const { resolveMediaBlob } = window.__corvalendixTest.mediaReferences;
       const s = performance.now();
       const sides = [];
       for (const url of list) {
         const blob = mode === "fetch" ? await (await fetch(url)).blob() : await resolveMediaBlob(url);
         await blob.arrayBuffer();
         sides.push(blob.type + " " + blob.size);
       }
       return { ms: performance.now() - s, sides };`,
      list,
      mode,
    );
    if (error) throw new Error(error);
    return value;
  };

  const ours = { large: [], fitting: [] };
  const reference = { large: [], fitting: [] };
  await inPage(urls(fitting), "fetch");
  await vipsMs();
  let shrunk;
  for (let i = 0; i < RUNS; i++) {
    reference.large.push(await vipsMs());
    const r = await inPage(urls(large), "resolve");
    ours.large.push(r.ms);
    shrunk = r.sides;
    reference.fitting.push((await inPage(urls(fitting), "fetch")).ms);
    ours.fitting.push((await inPage(urls(fitting), "resolve")).ms);
  }
  const size = (f) => (readFileSync(f).length / 1024 / 1024).toFixed(1);
  console.log(`resolveMediaBlob in the real page (median of ${RUNS}; files ${size(large[0])} MB and ${size(fitting[0])} MB)`);
  console.log(`  vipsthumbnail --size 2048, 10 × 6000×4000   ${median(reference.large).toFixed(0).padStart(7)} ms`);
  console.log(`  resolveMediaBlob, same files                ${median(ours.large).toFixed(0).padStart(7)} ms   ratio ${ratio(median(ours.large), median(reference.large))} (goal 4 at most)`);
  console.log(`  fetch(url).blob(), 10 × 2000×1500           ${median(reference.fitting).toFixed(0).padStart(7)} ms`);
  console.log(`  resolveMediaBlob, same URLs                 ${median(ours.fitting).toFixed(0).padStart(7)} ms   ratio ${ratio(median(ours.fitting), median(reference.fitting))} (goal 1.5 at most)`);
  console.log(`  shrunk results: ${shrunk[0]}`);
} finally {
  await app.stop();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
