// Media store figures measured in the real page: 200 images of 2 MB and one 50 MB video stored
// and read back through the asset store, against a bare IndexedDB put loop of the same blobs
// in the same page; hydration of a 500-node project; peak memory of the app's processes.
// Run by hand: xvfb-run -a node bench/media_bench.mjs   (CORVALENDIX_BINARY picks the build)
import { bundleMedia, injectMedia } from "../e2e/media-bundle.mjs";
import { startApp } from "../e2e/harness.mjs";
import { peaks, resetPeaks } from "./process-memory.mjs";

const IMAGES = Number(process.env.IMAGES || 200);
const IMAGE_MB = Number(process.env.IMAGE_MB || 2);
const VIDEO_MB = Number(process.env.VIDEO_MB || 50);
const NODES = Number(process.env.NODES || 500);
const NODE_IMAGE_KB = Number(process.env.NODE_IMAGE_KB || 100);
const ROUNDS = Number(process.env.ROUNDS || 4);

const showPeaks = (p) =>
  Object.entries(p)
    .filter(([n]) => n === "corvalendix" || n.startsWith("WebKitWebProc") || n.startsWith("WebKitNetwork"))
    .map(([n, mb]) => `${n} ${mb} MB`)
    .join(", ");

const bundle = await bundleMedia();
const app = await startApp({ name: "media-bench" });
const home = app.dirs.home;
try {
  await app.driver.manage().setTimeouts({ script: 1_800_000 });
  await injectMedia(app, bundle);
  const page = async (label, body, ...args) => {
    resetPeaks(home);
    const { value, error } = await app.runAsync(body, ...args);
    if (error) throw new Error(`${label}: ${error}`);
    return { ...value, peaks: peaks(home) };
  };

  // Blobs share one buffer and differ in a small head, so the page holds 2 MB, not 400.
  const setup = `
    const [count, mb] = arguments;
    const body = new Uint8Array(mb * 1024 * 1024 - 16).map((_, i) => (i * 2654435761) >>> 24);
    window.__benchBlobs = (tag, type) => Array.from({ length: count }, (_, i) =>
      new Blob([String(tag + ":" + i).padEnd(16, "."), body], { type }));
    const open = indexedDB.open("bench_bare", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("assets", { keyPath: "id" });
    window.__bare = await new Promise((resolve, reject) => { open.onsuccess = () => resolve(open.result); open.onerror = () => reject(open.error); });
    window.__barePut = (record) => new Promise((resolve, reject) => {
      const tx = window.__bare.transaction("assets", "readwrite");
      tx.objectStore("assets").put(record);
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    await window.__media.assetStore.init();
    return {};`;
  await page("setup", setup, IMAGES, IMAGE_MB);

  const writeRound = `
    const [round, which] = arguments;
    const blobs = window.__benchBlobs(which + round, "image/png");
    const started = performance.now();
    if (which === "bare") {
      for (const [i, blob] of blobs.entries())
        await window.__barePut({ id: "bare_" + round + "_" + i, blob, mimeType: blob.type, size: blob.size, remoteUrl: "", cachedAt: Date.now() });
    } else {
      for (const [i, blob] of blobs.entries())
        if (!(await window.__media.assetStore.saveBlobAsset("img_" + round + "_" + i, blob, "file://bench/" + i + ".png"))) throw "save failed at " + i;
    }
    return { ms: performance.now() - started };`;
  const bare = [];
  const store = [];
  for (let r = 0; r < ROUNDS; r++) {
    // Alternate the order so neither side always runs on a fuller database.
    const order = r % 2 ? ["store", "bare"] : ["bare", "store"];
    for (const which of order) {
      const { ms, peaks: p } = await page(`write ${which}`, writeRound, r, which);
      (which === "bare" ? bare : store).push({ ms, p });
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  const bareMs = median(bare.map((x) => x.ms));
  const storeMs = median(store.map((x) => x.ms));
  const totalMb = IMAGES * IMAGE_MB;

  const read = await page(
    "read",
    `const [count] = arguments;
     const started = performance.now();
     let bytes = 0;
     for (let i = 0; i < count; i++) {
       const blob = await window.__media.assetStore.getAssetBlob("img_0_" + i);
       bytes += (await blob.arrayBuffer()).byteLength;
     }
     return { ms: performance.now() - started, bytes };`,
    IMAGES,
  );

  const video = await page(
    "video",
    `const [mb] = arguments;
     const bytes = new Uint8Array(mb * 1024 * 1024).map((_, i) => (i * 40503) >>> 8);
     const blob = new Blob([bytes], { type: "video/mp4" });
     let started = performance.now();
     if (!(await window.__media.assetStore.saveBlobAsset("bench_video", blob, "https://bench.example/v.mp4"))) throw "video save failed";
     const writeMs = performance.now() - started;
     started = performance.now();
     const back = await window.__media.assetStore.getAssetBlob("bench_video");
     const length = (await back.arrayBuffer()).byteLength;
     return { writeMs, readMs: performance.now() - started, length };`,
    VIDEO_MB,
  );

  const hydrateBody = `
    const [nodes, kb, streaming] = arguments;
    const { hydrateProjectData, hydrateProjectDataStreaming } = window.__media;
    const pad = "A".repeat(Math.floor((kb * 1024) / 4) * 4 - 8);
    const salt = Math.random().toString(36).slice(2, 8).padEnd(8, "x");
    const project = {
      nodes: Array.from({ length: nodes }, (_, i) => ({
        id: "n" + i, type: "input-image", x: i * 10, y: 0, width: 300, height: 300, prompt: "",
        content: "data:image/png;base64," + btoa(salt.slice(0, 2) + String(i).padStart(4, "0")) + pad,
        settings: { note: "node " + i },
      })),
      connections: Array.from({ length: nodes - 1 }, (_, i) => ({ id: "c" + i, from: "n" + i, to: "n" + (i + 1) })),
      history: [],
    };
    const started = performance.now();
    const { stats } = streaming ? await hydrateProjectDataStreaming(project, () => {}) : await hydrateProjectData(project);
    return { ms: performance.now() - started, converted: stats.converted, failed: stats.failed,
             blobUrls: project.nodes.filter((n) => n.content.startsWith("blob:")).length };`;
  const hydrate = await page("hydrate", hydrateBody, NODES, NODE_IMAGE_KB, false);
  const streamed = await page("hydrate streaming", hydrateBody, NODES, NODE_IMAGE_KB, true);

  const ratio = storeMs / bareMs;
  console.log(`asset store write, ${IMAGES} × ${IMAGE_MB} MB (median of ${ROUNDS}): ${storeMs.toFixed(0)} ms, ${(totalMb / (storeMs / 1000)).toFixed(0)} MB/s`);
  console.log(`bare IndexedDB put loop, same blobs and page:  ${bareMs.toFixed(0)} ms, ${(totalMb / (bareMs / 1000)).toFixed(0)} MB/s`);
  console.log(`  asset store / bare database: ratio ${ratio.toFixed(2)} (goal ≤ 1.30) ${ratio <= 1.3 ? "ok" : "OVER"}`);
  console.log(`  rounds: store ${store.map((x) => x.ms.toFixed(0)).join(", ")} ms; bare ${bare.map((x) => x.ms.toFixed(0)).join(", ")} ms`);
  console.log(`  peak memory while storing: ${showPeaks(store[0].p)}`);
  console.log(`asset store read back ${IMAGES} images: ${read.ms.toFixed(0)} ms, ${(read.bytes / 1048576 / (read.ms / 1000)).toFixed(0)} MB/s; peak ${showPeaks(read.peaks)}`);
  console.log(`${VIDEO_MB} MB video: write ${video.writeMs.toFixed(0)} ms, read back ${video.readMs.toFixed(0)} ms (${video.length} bytes); peak ${showPeaks(video.peaks)}`);
  console.log(`hydrate ${NODES} nodes with ${NODE_IMAGE_KB} KB images: ${hydrate.ms.toFixed(0)} ms (${hydrate.converted} converted, ${hydrate.failed} failed); peak ${showPeaks(hydrate.peaks)}`);
  console.log(`hydrate streaming, same size: ${streamed.ms.toFixed(0)} ms (${streamed.converted} converted); peak ${showPeaks(streamed.peaks)}`);
} finally {
  await app.stop();
}
