// Project folder export measured in the real app: NODES nodes, IMAGES of them showing a stored
// picture of IMAGE_MB in the cache directory, saved by the project dialog's export run against
// the backend's export alone copying the same cache files (goal: at most 1.5x). Prints the peak
// page memory of each: the script heap where the webview reports one, and the web process's
// resident memory above its level before the run (sampled every 20 ms).
// Run by hand: xvfb-run -a node bench/project_export_bench.mjs   (CORVALENDIX_BINARY picks the build)
import { randomBytes } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeAppRoot, startApp, TEST_BINARY } from "../e2e/harness.mjs";

const NODES = Number(process.env.NODES || 500);
const IMAGES = Number(process.env.IMAGES || 200);
const IMAGE_MB = Number(process.env.IMAGE_MB || 2);
const ROUNDS = Number(process.env.ROUNDS || 3);
const GOAL = 1.5;

const root = makeAppRoot();
const documents = path.join(root, "home", "Documents");
const cache = path.join(documents, "cache");
mkdirSync(path.join(cache, "images"), { recursive: true });

// The cache directory as the page keeps it: one file per picture and the manifest naming them.
const ids = Array.from({ length: IMAGES }, (_, i) => `bench_img_${i}`);
const assets = {};
for (const id of ids) {
  const bytes = randomBytes(Math.round(IMAGE_MB * 1024 * 1024));
  writeFileSync(path.join(cache, "images", `${id}.png`), bytes);
  assets[id] = { fileName: `images/${id}.png`, mimeType: "image/png", size: bytes.length, cachedAt: Date.now(), remoteUrl: `https://bench.invalid/${id}.png` };
}
const now = new Date().toISOString();
writeFileSync(path.join(cache, "manifest.json"), JSON.stringify({ version: "1.0", createdAt: now, updatedAt: now, assets }));

function webProcessOf(home) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) continue;
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").includes("WebKitWebProcess")) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}
const rssOf = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) * 1024;

const app = await startApp({ name: "project-export-bench", root, binary: TEST_BINARY });
try {
  await app.driver.manage().setTimeouts({ script: 1_800_000 });
  const web = webProcessOf(app.dirs.home);
  if (!web) throw new Error("cannot find the app's web process");
  const page = async (body, ...args) => {
    const { value, error } = await app.runAsync(body, ...args);
    if (error !== undefined) throw new Error(error);
    return value;
  };
  await page(
    `const [folder, nodeCount, ids] = arguments;
     const t = window.__corvalendixTest;
     localStorage.setItem("corvalendix_cache_directory_config", JSON.stringify({ enabled: true, directoryPath: folder }));
     await t.media.localCacheManager.setDirectoryPathVelmik(folder);
     await t.media.localCacheManager.ensureManifestLoaded();
     if (Object.keys(t.media.localCacheManager.getManifest().assets).length !== ids.length) throw new Error("the manifest was not read");
     const nodes = Array.from({ length: nodeCount }, (_, i) => ({
       id: "n" + i, type: i < ids.length ? "input-image" : "text-node", x: (i % 25) * 300, y: Math.floor(i / 25) * 300, width: 260, height: 260,
       content: i < ids.length ? "https://bench.invalid/" + ids[i] + ".png" : "text " + i, _contentAssetId: ids[i], prompt: "", settings: {}, nodeName: "节点_" + i,
     }));
     t.editor.getState().replaceDocument({ nodes, connections: [], groups: [], history: [] });
     return null;`,
    cache,
    NODES,
    ids,
  );

  // One timed run with the web process's memory sampled throughout; the page answers its own time and heap peak.
  async function measured(body, ...args) {
    const base = rssOf(web);
    let peak = base;
    const timer = setInterval(() => (peak = Math.max(peak, rssOf(web))), 20);
    try {
      const value = await page(body, ...args);
      return { ...value, rss: Math.max(peak, rssOf(web)) - base };
    } finally {
      clearInterval(timer);
    }
  }
  // The page's heap counters, where the webview has them, sampled while the run goes.
  const HEAP = `
    const heap = () => performance.memory?.usedJSHeapSize ?? null;
    let heapPeak = heap();
    const sampler = setInterval(() => { const h = heap(); if (h !== null) heapPeak = Math.max(heapPeak ?? 0, h); }, 20);
    const t0 = performance.now();`;
  const END = `const ms = performance.now() - t0; clearInterval(sampler); return { ms, heap: heapPeak, size: answer };`;

  const pageRun = () =>
    measured(
      `const [folder] = arguments;
       const t = window.__corvalendixTest;
       ${HEAP}
       const outcome = await t.project.exportContainer(t.editor.getState(), folder, () => {}, { canvasOnly: false, assetsFilter: "all", exportSelectionOnly: false }, new t.project.ExportRun());
       if (!outcome.success || outcome.failures.length) throw new Error(JSON.stringify(outcome).slice(0, 500));
       const answer = outcome.assetCount;
       ${END}`,
      path.join(documents, "page-export"),
    );
  const backendRun = () =>
    measured(
      `const [folder, directory, ids] = arguments;
       const t = window.__corvalendixTest;
       const payload = JSON.stringify({ version: "3.0-container", nodes: t.editor.getState().nodes, connections: [], groups: [] });
       ${HEAP}
       // The same files, copied by the backend from where they lie; it never deletes them.
       const assetFileRefs = ids.map((id) => ({ id, path: directory + "/images/" + id + ".png", assetType: "image", filename: id }));
       const result = await window.__CORVALENDIX__.invoke("export_categorized_project", { path: folder, payloadJson: payload, assets: [], assetFileRefs });
       if (result.failures.length) throw new Error(result.failures.join("; "));
       const answer = result.meta.asset_count;
       ${END}`,
      path.join(documents, "backend-export"),
      cache,
      ids,
    );

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const runs = { page: [], backend: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const [name, run] of r % 2 ? [["backend", backendRun], ["page", pageRun]] : [["page", pageRun], ["backend", backendRun]]) {
      rmSync(path.join(documents, `${name}-export`), { recursive: true, force: true });
      const got = await run();
      if (got.size !== IMAGES) throw new Error(`${name} export wrote ${got.size} assets, not ${IMAGES}`);
      runs[name].push(got);
    }
  }
  const mb = (v) => (v === null ? "n/a (no heap counters in this webview)" : `${(v / 1024 / 1024).toFixed(1)} MB`);
  const row = (name) => {
    const r = runs[name];
    return { ms: median(r.map((x) => x.ms)), rss: Math.max(...r.map((x) => x.rss)), heap: r.some((x) => x.heap !== null) ? Math.max(...r.map((x) => x.heap ?? 0)) : null };
  };
  const p = row("page");
  const b = row("backend");
  const ratio = p.ms / b.ms;
  console.log(`project export: ${NODES} nodes, ${IMAGES} images of ${IMAGE_MB} MB (${ROUNDS} rounds, medians)`);
  console.log(`  dialog's export run     ${p.ms.toFixed(0)} ms   peak page memory: heap ${mb(p.heap)}, web process +${mb(p.rss)}`);
  console.log(`  backend export alone    ${b.ms.toFixed(0)} ms   peak page memory: heap ${mb(b.heap)}, web process +${mb(b.rss)}`);
  console.log(`  ratio ${ratio.toFixed(2)}x (goal <= ${GOAL}x: ${ratio <= GOAL ? "met" : "NOT met"}); all assets at once would be ${mb(IMAGES * IMAGE_MB * 1024 * 1024 * 4 / 3)} of base64`);
} finally {
  await app.stop();
  rmSync(root, { recursive: true, force: true });
}
