// download_file_bypass_cors of a 50 MB body through the real page, against `curl -o` of the same
// URL in the same run. The answer's wire form is a JSON array of numbers (about 3 bytes of text
// per byte); the page's own JSON parse of such a text is timed too, to show where the time goes
// (bench/network_bench splits the backend's half). Run by hand:
//   CORVALENDIX_BINARY=build/corvalendix xvfb-run -a node bench/download_bench.mjs
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { createServer } from "node:http";
import { startApp } from "../e2e/harness.mjs";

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

const app = await startApp({ name: "download-bench" });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const curl = [];
  const page = [];
  const parse = [];
  await curlMs();
  for (let i = 0; i < RUNS; i++) {
    curl.push(await curlMs());
    const r = await app.runAsync(
      `const [url] = arguments;
       const s = performance.now();
       const bytes = await window.__CORVALENDIX__.invoke("download_file_bypass_cors", { url });
       const invokeMs = performance.now() - s;
       const buffer = new Uint8Array(bytes);   // what the page's callers do with the answer
       const totalMs = performance.now() - s;
       const text = "[" + Array(bytes.length).fill(183).join(",") + "]";
       const p = performance.now();
       const again = JSON.parse(text);
       const parseMs = performance.now() - p;
       if (buffer.length !== again.length) throw "wrong length " + buffer.length;
       return { invokeMs, totalMs, parseMs, textMb: text.length / 1e6 };`,
      url,
    );
    if (r.error) throw new Error(r.error);
    page.push(r.value.totalMs);
    parse.push(r.value.parseMs);
    if (i === 0) console.log(`answer text: ${r.value.textMb.toFixed(0)} MB of JSON for ${MB} MB of bytes`);
  }
  const c = median(curl);
  const p = median(page);
  const j = median(parse);
  console.log(`download_file_bypass_cors, ${MB} MB through the real page (median of ${RUNS})`);
  console.log(`  curl -o                      ${c.toFixed(0).padStart(7)} ms`);
  console.log(`  page: invoke + Uint8Array    ${p.toFixed(0).padStart(7)} ms   ratio to curl ${(p / c).toFixed(1)}`);
  console.log(`  of which the page's JSON.parse of the answer text, about ${j.toFixed(0)} ms;`);
  console.log(`  the rest is the backend's array and JSON text (bench/network_bench) and the scheme transfer`);
} finally {
  await app.stop();
  server.close();
}
