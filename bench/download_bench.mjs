// download_file_bypass_cors of a 50 MB body through the real page, against what the platform
// needs for the same in the same run: `curl -o` of the URL plus a raw 50 MB scheme fetch of bytes
// in the bare WebKitGTK page (bench/bridge_reference). The backend's half is split by
// bench/network_bench. Run by hand:
//   CORVALENDIX_BINARY=build/corvalendix xvfb-run -a node bench/download_bench.mjs
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { createServer } from "node:http";
import { startApp } from "../e2e/harness.mjs";
import { meanOf, measureReference, ratio } from "./reference.mjs";

const MB = Number(process.env.DOWNLOAD_MB || 50);
const RUNS = Number(process.env.BENCH_RUNS || 3);
const body = Buffer.alloc(MB * 1_000_000, 0xb7);
const server = createServer((_, res) => {
  res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
  res.end(body);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/file.bin`;

const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
// Asynchronous, so that this process's own server can answer it.
async function curlMs() {
  const { stdout } = await promisify(execFile)("curl", ["-s", "-f", "-o", "/dev/null", "-w", "%{time_total}", url]);
  return Number(stdout) * 1000;
}

const sizes = { SMALL_CALLS: 100, LARGE_MB: 1, BYTES_MB: MB, LARGE_RUNS: RUNS };
const before = await measureReference(sizes);
const app = await startApp({ name: "download-bench" });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const curl = [];
  const page = [];
  await curlMs();
  for (let i = 0; i < RUNS; i++) {
    curl.push(await curlMs());
    const r = await app.runAsync(
      `const [url, n] = arguments;
       const s = performance.now();
       const bytes = await window.__CORVALENDIX__.invoke("download_file_bypass_cors", { url });
       const ms = performance.now() - s;
       if (!(bytes instanceof Uint8Array) || bytes.length !== n) throw "wrong answer " + bytes.length;
       return ms;`,
      url,
      body.length,
    );
    if (r.error) throw new Error(r.error);
    page.push(r.value);
  }
  const c = median(curl);
  const p = median(page);
  const b = meanOf(before, await measureReference(sizes)).bytesSchemeMs;
  console.log(`download_file_bypass_cors, ${MB} MB through the real page (median of ${RUNS})`);
  console.log(`  curl -o                          ${c.toFixed(0).padStart(7)} ms`);
  console.log(`  raw scheme fetch of the bytes    ${b.toFixed(0).padStart(7)} ms   (bare WebKitGTK page, before and after ours)`);
  console.log(`  page: invoke to a Uint8Array     ${p.toFixed(0).padStart(7)} ms   ratio to curl + scheme fetch ${ratio(p, c + b)} (goal 1.5 at most)`);
} finally {
  await app.stop();
  server.close();
}
