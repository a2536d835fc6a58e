// "保存到本地" of 20 pictures of 2 MB and one 100 MB video through the real page to the real
// receiver, from the click to the stored reply, against one page fetch posting a JSON body of the
// same batch (built beforehand) to the same receiver; with the page process's peak memory during
// each. The receiver listens on the fixed port 9528, so run it under the port lock:
//   flock -o /tmp/corvalendix-ports.lock xvfb-run -a node bench/local_save_bench.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";
import { readFileSync } from "node:fs";
import { peaks, processesOf, resetPeaks } from "./process-memory.mjs";

const RUNS = Number(process.env.BENCH_RUNS || 3);
const PICTURES = 20;
const PICTURE_MB = 2;
const VIDEO_MB = 100;
const MEDIA_MB = PICTURES * PICTURE_MB + VIDEO_MB;
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
// The page's own process (the name is cut to 15 characters).
const pagePeak = (home) => Math.max(0, ...Object.entries(peaks(home)).filter(([name]) => name.startsWith("WebKitWebProc")).map(([, mb]) => mb));

// Resident MB of the page's process right now, the base a peak is read against.
function pageResident(home) {
  let mb = 0;
  for (const { pid, name } of processesOf(home)) {
    if (!name.startsWith("WebKitWebProc")) continue;
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    if (m) mb = Math.max(mb, Math.round(Number(m[1]) / 1024));
  }
  return mb;
}

const saveDir = mkdtempSync(path.join(tmpdir(), "corvalendix-save-bench-"));
const app = await startApp({ name: "local-save-bench", binary: TEST_BINARY, env: { CORVALENDIX_RECEIVER_SAVE_DIR: saveDir } });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const started = await app.invoke("start_local_server", { port: 9528 });
  if (started.error) throw new Error(started.error);
  // Media as blobs behind object URLs, as picture nodes hold them; the sources sit out of view.
  const made = await app.runAsync(
    `const [pictures, pictureMb, videoMb] = arguments;
     const blobOf = (mb, type) => {
       const bytes = new Uint8Array(mb * 1_000_000);
       for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 255;
       return new Blob([bytes], { type });
     };
     const urls = [];
     for (let i = 0; i < pictures; i++) urls.push({ url: URL.createObjectURL(blobOf(pictureMb, "image/jpeg")), type: "image" });
     urls.push({ url: URL.createObjectURL(blobOf(videoMb, "video/mp4")), type: "video" });
     window.__benchMedia = urls;
     const editor = window.__corvalendixTest.editor.getState();
     editor.setView({ x: 0, y: 0, zoom: 1 });
     const node = (id, type, x, y, over) => ({ id, type, x, y, width: 200, height: 150, content: "", prompt: "", nodeName: id, settings: {}, ...over });
     editor.setNodes([
       ...urls.map((m, i) => node("m" + i, "input-image", 20000 + i * 250, 20000, { content: m.url, settings: { mediaType: m.type } })),
       node("ls", "local-save", 400, 20, { width: 320, height: 380 }),
     ]);
     editor.setConnections(urls.map((_, i) => ({ id: "c" + i, from: "m" + i, to: "ls" })));
     window.__e2eAlerts = [];
     window.alert = (m) => void window.__e2eAlerts.push(String(m));
     return urls.length;`,
    PICTURES, PICTURE_MB, VIDEO_MB,
  );
  if (made.error) throw new Error(made.error);
  await waitFor(
    "the receiver to be connected",
    () => app.run("return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === 'ls')?.settings.serverStatus === 'connected';"),
    30_000,
  );

  const node = [];
  const fetchOnly = [];
  const nodePeaks = [];
  const fetchPeaks = [];
  const bases = [];
  for (let run = 0; run < RUNS; run++) {
    await app.runAsync("await new Promise((r) => setTimeout(r, 3000));");
    bases.push(pageResident(app.dirs.home));
    resetPeaks(app.dirs.home);
    const saved = await app.runAsync(
      `const editor = window.__corvalendixTest.editor;
       const before = editor.getState().nodes.find((n) => n.id === "ls").settings.lastSaved;
       const s = performance.now();
       const done = new Promise((resolve) => {
         const stop = editor.subscribe((st) => {
           if (st.nodes.find((n) => n.id === "ls").settings.lastSaved !== before) { stop(); resolve(); }
         });
       });
       document.querySelector('[data-node-id="ls"] [data-testid="local-save-save"]').click();
       await Promise.race([done, new Promise((_, reject) => setTimeout(() => reject(window.__e2eAlerts.join("; ") || "no reply"), 300_000))]);
       if (window.__e2eAlerts.length) throw window.__e2eAlerts.join("; ");
       return performance.now() - s;`,
    );
    if (saved.error) throw new Error(saved.error);
    node.push(saved.value);
    nodePeaks.push(pagePeak(app.dirs.home));

    // The same batch as one JSON body, built before the clock starts.
    const built = await app.runAsync(
      `const read = (blob) => new Promise((resolve, reject) => { const r = new FileReader(); r.onload = () => resolve(r.result); r.onerror = () => reject(r.error); r.readAsDataURL(blob); });
       const files = [];
       for (const [i, m] of window.__benchMedia.entries()) {
         const blob = await (await fetch(m.url)).blob();
         files.push({ filename: "Reference_" + Date.now() + "_" + i + (m.type === "video" ? ".mp4" : ".jpg"), content: await read(blob) });
       }
       window.__benchBody = JSON.stringify({ files, subfolder: "reference" });
       return window.__benchBody.length;`,
    );
    if (built.error) throw new Error(built.error);
    resetPeaks(app.dirs.home);
    const posted = await app.runAsync(
      `const s = performance.now();
       const res = await fetch("http://127.0.0.1:9528/save-batch", { method: "POST", headers: { "Content-Type": "application/json" }, body: window.__benchBody });
       const reply = await res.json();
       const ms = performance.now() - s;
       window.__benchBody = null;
       if (reply.success !== true) throw reply.error || "refused";
       return ms;`,
    );
    if (posted.error) throw new Error(posted.error);
    fetchOnly.push(posted.value);
    fetchPeaks.push(pagePeak(app.dirs.home));
  }
  const n = median(node);
  const f = median(fetchOnly);
  console.log(`local save of ${PICTURES} × ${PICTURE_MB} MB pictures + one ${VIDEO_MB} MB video (${MEDIA_MB} MB) to the real receiver (median of ${RUNS})`);
  console.log(`  one fetch of the prebuilt JSON body   ${f.toFixed(0).padStart(7)} ms   page peak ${median(fetchPeaks)} MB`);
  console.log(`  保存到本地, click to stored reply      ${n.toFixed(0).padStart(7)} ms   ratio ${(n / f).toFixed(2)} (goal 1.3 at most)`);
  console.log(`  page resident before a save           ${String(median(bases)).padStart(7)} MB`);
  const peak = median(nodePeaks);
  const rise = peak - median(bases);
  console.log(`  page peak during the save             ${String(peak).padStart(7)} MB   ${(peak / MEDIA_MB).toFixed(2)}× the media`);
  console.log(`  its rise above the resident base      ${String(rise).padStart(7)} MB   ${(rise / MEDIA_MB).toFixed(2)}× the media (goal 3 at most)`);
} finally {
  await app.stop();
  rmSync(saveDir, { recursive: true, force: true });
}
