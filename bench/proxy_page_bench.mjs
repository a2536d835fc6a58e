// The cost of one request through the real page: `proxy_fetch` invoked from the page and a page
// fetch of the built-in proxy's "/proxy", against a direct curl of the same upstream (a new
// connection each time, as the backend makes), with the bare invoke round trip for reference.
// Run by hand: xvfb-run -a node bench/proxy_page_bench.mjs (CORVALENDIX_BINARY picks the build).
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { createServer } from "node:http";
import { startApp } from "../e2e/harness.mjs";

const CALLS = Number(process.env.CALLS || 1000);
const BODY = "x".repeat(1024);

const server = createServer((req, res) => {
  req.resume();
  req.on("end", () => {
    res.setHeader("Content-Type", "text/plain");
    res.setHeader("Access-Control-Allow-Origin", "*");  // for the page's direct fetch
    res.end(BODY);
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/1k`;

const median = (t) => [...t].sort((a, b) => a - b)[t.length >> 1];

// curl of the upstream, one process for all transfers, each on a new connection. Not a
// synchronous child: the upstream runs on this process's event loop.
async function curlDirect(n) {
  const args = ["-s", "-H", "Connection: close", "-w", "\\n%{time_total}\\n"];
  for (let i = 0; i < n; i++) args.push("-o", "/dev/null", url);
  const { stdout } = await promisify(execFile)("curl", args, { encoding: "utf8", maxBuffer: 1 << 24 });
  return stdout.split("\n").filter((l) => /^[0-9.]+$/.test(l)).map((s) => Number(s) * 1000);
}

const app = await startApp({ name: "proxy-page-bench" });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  // The page clock is coarse (about 1 ms), so batches of 50 are timed.
  const page = await app.runAsync(
    `const [n, url] = arguments;
     const batch = async (fn) => {
       const t = [];
       for (let i = 0; i < 20; i++) await fn();
       for (let b = 0; b < n / 50; b++) {
         const s = performance.now();
         for (let i = 0; i < 50; i++) await fn();
         t.push((performance.now() - s) / 50);
       }
       t.sort((a, b) => a - b);
       return t[t.length >> 1];
     };
     const args = { url, method: "GET", headers: {} };
     const invoke = await batch(() => window.__CORVALENDIX__.invoke("plugin:app|version"));
     const task = await batch(() => window.__CORVALENDIX__.invoke("get_proxy_server_status"));
     const pageDirect = await batch(async () => {
       const body = await (await fetch(url)).text();
       if (body.length !== 1024) throw "wrong length " + body.length;
     });
     const proxyFetch = await batch(async () => {
       const body = await window.__CORVALENDIX__.invoke("proxy_fetch", { args });
       if (body.length !== 1024) throw "wrong length " + body.length;
     });
     const pageProxy = await batch(async () => {
       const res = await fetch("http://127.0.0.1:41600/proxy", {
         method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args) });
       const body = await res.text();
       if (body.length !== 1024) throw "wrong length " + body.length;
     });
     return { invoke, task, pageDirect, proxyFetch, pageProxy };`,
    CALLS,
    url,
  );
  if (page.error) throw new Error(page.error);
  const curl = median(await curlDirect(CALLS));
  const { invoke, task, pageDirect, proxyFetch, pageProxy } = page.value;
  console.log(`1 KB GET of a local upstream, median of ${CALLS} (page timings in batches of 50):`);
  console.log(`  curl direct, new connection each:   ${curl.toFixed(3)} ms`);
  console.log(`  bare invoke round trip (reference): ${invoke.toFixed(3)} ms`);
  console.log(`  task command round trip (reference): ${task.toFixed(3)} ms`);
  console.log(`  page fetch of the upstream itself:  ${pageDirect.toFixed(3)} ms`);
  console.log(`  proxy_fetch from the page:          ${proxyFetch.toFixed(3)} ms   ratio to curl ${(proxyFetch / curl).toFixed(2)}, added ${(proxyFetch - curl).toFixed(3)} ms (${(proxyFetch - curl - task).toFixed(3)} ms beyond a task round trip)`);
  console.log(`  page fetch of POST /proxy:          ${pageProxy.toFixed(3)} ms   ratio to curl ${(pageProxy / curl).toFixed(2)}, added ${(pageProxy - curl).toFixed(3)} ms (${(pageProxy - pageDirect).toFixed(3)} ms beyond the page's own fetch)`);
} finally {
  await app.stop();
  server.close();
}
