// Background removal of a 1024×1024 picture in the real page: the app's removeImageBackground
// against the library's removeBackground called directly with the same data folder and model, in
// the same page and run. Prints the first (cold) run of each and the median of the warm runs, and
// the peak memory of the app's processes (WebKit has no performance.memory: /proc is read).
// Run by hand: xvfb-run -a node bench/background_removal_bench.mjs   (CORVALENDIX_BINARY picks the build)
import { FIGURE_SCRIPT } from "../e2e/figure-fixture.mjs";
import { startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";
import { peaks, resetPeaks } from "./process-memory.mjs";

const SIDE = Number(process.env.SIDE || 1024);
const ROUNDS = Number(process.env.ROUNDS || 3);

// The web process runs the page and the WebAssembly; the app process serves the scheme.
const ours = (p) => Object.fromEntries(Object.entries(p).filter(([n]) => n === "corvalendix-tes" || n.startsWith("WebKitWebProc")));

const show = (p) => Object.entries(p).map(([n, mb]) => `${n} ${mb} MB`).join(", ");

const app = await startApp({ name: "background-removal-bench", binary: TEST_BINARY });
const home = app.dirs.home;
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest;"));
  const run = async (label, body, ...args) => {
    resetPeaks(home);
    const { value, error } = await app.runAsync(body, ...args);
    if (error) throw new Error(`${label}: ${error}`);
    return { ...value, peaks: ours(peaks(home)) };
  };

  await app.run(FIGURE_SCRIPT);
  await run(
    "setup",
    `const [side] = arguments;
     window.__benchPicture = await window.__figure(side, side, "image/png");
     const hooks = window.__corvalendixTest.backgroundRemoval;
     const library = await hooks.library();
     window.__benchRemove = {
       app: (blob) => hooks.remove(blob),
       library: (blob) => library.removeBackground(blob, { publicPath: hooks.publicPath(), model: hooks.model, output: { format: "image/png" } }),
     };
     return {};`,
    SIDE,
  );

  const once = `
    const [which] = arguments;
    const started = performance.now();
    const out = await window.__benchRemove[which](window.__benchPicture);
    return { ms: performance.now() - started, bytes: out.size };`;

  const results = { app: { warm: [] }, library: { warm: [] } };
  // The app's path first: it holds the runtime single-threaded before either starts a session.
  for (const which of ["app", "library"]) {
    const first = await run(`${which} cold`, once, which);
    results[which].cold = first;
  }
  for (let r = 0; r < ROUNDS; r++) {
    const order = r % 2 ? ["library", "app"] : ["app", "library"];
    for (const which of order) results[which].warm.push(await run(`${which} warm`, once, which));
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  const isolated = await app.run("return globalThis.crossOriginIsolated === true;");
  console.log(`background removal of a ${SIDE}×${SIDE} PNG, ${isolated ? "cross-origin isolated" : "single-threaded (no cross-origin isolation)"}`);
  for (const which of ["app", "library"]) {
    const r = results[which];
    const warm = median(r.warm.map((x) => x.ms));
    const peak = r.warm.reduce((acc, x) => ({ ...acc, ...Object.fromEntries(Object.entries(x.peaks).map(([n, mb]) => [n, Math.max(acc[n] ?? 0, mb)])) }), {});
    console.log(`  ${which.padEnd(7)} cold ${r.cold.ms.toFixed(0)} ms (peak ${show(r.cold.peaks)}); warm median ${warm.toFixed(0)} ms of ${r.warm.length} (peak ${show(peak)})`);
  }
  const ratio = median(results.app.warm.map((x) => x.ms)) / median(results.library.warm.map((x) => x.ms));
  console.log(`  app / library, warm: ${ratio.toFixed(2)}× (goal ≤ 1.1×)`);
} finally {
  await app.stop();
}
