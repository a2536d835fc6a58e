// Bridge figures measured in the real page: one small invoke round trip (median over thousands),
// a 100 MB argument and a command answering 100 MB, each as a ratio to the bare WebKitGTK page
// (bench/bridge_reference) measured in the same run. Run by hand:
//   xvfb-run -a node bench/bridge_bench.mjs
import { startApp } from "../e2e/harness.mjs";
import { meanOf, measureReference, ratio } from "./reference.mjs";

const SMALL_CALLS = Number(process.env.SMALL_CALLS || 5000);
const LARGE_MB = Number(process.env.LARGE_MB || 100);
const LARGE_RUNS = Number(process.env.LARGE_RUNS || 5);

const sizes = { SMALL_CALLS, LARGE_MB, BYTES_MB: 1, LARGE_RUNS };
const before = await measureReference(sizes);
const app = await startApp({ name: "bridge-bench" });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const small = await app.runAsync(
    `const n = arguments[0];
     const t = [];
     for (let i = 0; i < 200; i++) await window.__CORVALENDIX__.invoke("plugin:app|version");
     // The page clock is coarse (about 1 ms), so time batches of 100 calls.
     for (let b = 0; b < n / 100; b++) {
       const s = performance.now();
       for (let i = 0; i < 100; i++) await window.__CORVALENDIX__.invoke("plugin:app|version");
       t.push((performance.now() - s) / 100);
     }
     t.sort((a, b) => a - b);
     return { median: t[t.length >> 1], p90: t[Math.floor(t.length * 0.9)] };`,
    SMALL_CALLS,
  );
  if (small.error) throw new Error(small.error);

  const large = await app.runAsync(
    `const [mb, runs] = arguments;
     const value = "x".repeat(mb * 1024 * 1024);
     const s0 = performance.now();
     await window.__CORVALENDIX__.invoke("kelv_cache_set", { id: "bench", value });
     const setMs = performance.now() - s0;
     const t = [];
     for (let i = 0; i < runs; i++) {
       const s = performance.now();
       const got = await window.__CORVALENDIX__.invoke("kelv_cache_get", { id: "bench" });
       t.push(performance.now() - s);
       if (got.length !== value.length) throw "wrong length " + got.length;
     }
     await window.__CORVALENDIX__.invoke("kelv_cache_clear");
     t.sort((a, b) => a - b);
     return { setMs, getMedian: t[t.length >> 1] };`,
    LARGE_MB,
    LARGE_RUNS,
  );
  if (large.error) throw new Error(large.error);

  const v = small.value;
  const l = large.value;
  const r = meanOf(before, await measureReference(sizes));
  console.log(`bare WebKitGTK page, same run (before and after ours): round trip ${r.smallRoundTripMs.toFixed(3)} ms; ${LARGE_MB} MB reply string ${r.largeReplyMs.toFixed(0)} ms; ${LARGE_MB} MB scheme fetch ${r.largeSchemeTextMs.toFixed(0)} ms`);
  console.log(`small invoke round trip: median ${v.median.toFixed(3)} ms, p90 ${v.p90.toFixed(3)} ms (${SMALL_CALLS} calls in batches of 100)`);
  console.log(`  ratio to the bare round trip ${ratio(v.median, r.smallRoundTripMs)} (goal 1.3 at most)`);
  console.log(`${LARGE_MB} MB argument (scheme request body): ${l.setMs.toFixed(0)} ms`);
  console.log(`  ratio to the raw scheme fetch ${ratio(l.setMs, r.largeSchemeTextMs)}`);
  console.log(`${LARGE_MB} MB result (median of ${LARGE_RUNS}): ${l.getMedian.toFixed(0)} ms`);
  console.log(`  ratio to the raw scheme fetch ${ratio(l.getMedian, r.largeSchemeTextMs)} (goal 1.15 at most)`);
  console.log(`  ratio to the bare reply string ${ratio(l.getMedian, r.largeReplyMs)}`);
} finally {
  await app.stop();
}
