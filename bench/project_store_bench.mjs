// Multi-project store figures measured in the real page: a large snapshot (NODES nodes, IMAGES
// of them holding an IMAGE_MB picture as a data URL) saved into the store and opened again,
// against a bare IndexedDB put and get of the same snapshot text in a database of its own, in
// the same page (goal: at most 2x each way).
// Run by hand: xvfb-run -a node bench/project_store_bench.mjs   (CORVALENDIX_BINARY picks the build)
import { startApp } from "../e2e/harness.mjs";
import { bundleOutputs } from "../e2e/media-bundle.mjs";

const NODES = Number(process.env.NODES || 500);
const IMAGES = Number(process.env.IMAGES || 100);
const IMAGE_MB = Number(process.env.IMAGE_MB || 1);
const ROUNDS = Number(process.env.ROUNDS || 3);

const code = (await bundleOutputs("frontend/project/projectOperations.ts", "projects")).find((o) => o.type === "chunk" && o.isEntry)?.code;
if (!code) throw new Error("the project bundle lacks its entry");

const app = await startApp({ name: "project-store-bench" });
try {
  await app.driver.manage().setTimeouts({ script: 1_800_000 });
  const { value, error } = await app.runAsync(
    `const [code, nodeCount, imageCount, imageMb, rounds] = arguments;
     const ops = await import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
     // Distinct pictures, so nothing is shared by content; 9 bytes make 12 base64 characters.
     const body = (i) => btoa("p" + String(i).padStart(8, "0")).repeat(Math.ceil((imageMb * 1024 * 1024) / 9));
     const nodes = Array.from({ length: nodeCount }, (_, i) => ({
       id: "n" + i, type: i < imageCount ? "input-image" : "text-node", x: (i % 25) * 300, y: Math.floor(i / 25) * 300, width: 260, height: 260,
       content: i < imageCount ? "data:image/png;base64," + body(i) : "text " + i, prompt: "", settings: {}, nodeName: "节点_" + i,
     }));
     const doc = { nodes, connections: [], groups: [], view: { x: 0, y: 0, zoom: 1 }, canvasTextBoxes: [], canvasDoodleStrokes: [] };
     let applied = null;
     const store = { getState: () => ({ ...doc, replaceDocument: (p) => { applied = p; } }) };
     const quiet = () => {};

     const bare = await new Promise((resolve, reject) => {
       const req = indexedDB.open("project_store_bench_bare", 1);
       req.onupgradeneeded = () => req.result.createObjectStore("payload", { keyPath: "id" });
       req.onsuccess = () => resolve(req.result);
       req.onerror = () => reject(req.error);
     });
     const done = (tx) => new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = tx.onabort = () => reject(tx.error); });
     const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     const saves = [], opens = [], puts = [], gets = [];
     let id;
     for (let r = 0; r < rounds; r++) {
       let t = performance.now();
       const text = JSON.stringify(doc);
       const tx = bare.transaction("payload", "readwrite");
       tx.objectStore("payload").put({ id: "bare", payload: text });
       await done(tx);
       puts.push(performance.now() - t);
       t = performance.now();
       const got = await new Promise((resolve, reject) => {
         const req = bare.transaction("payload", "readonly").objectStore("payload").get("bare");
         req.onsuccess = () => resolve(req.result);
         req.onerror = () => reject(req.error);
       });
       JSON.parse(got.payload);
       gets.push(performance.now() - t);

       t = performance.now();
       id = (await ops.saveProjectRecords({ store, report: quiet }, "bench", id, "workflow+assets")).id;
       saves.push(performance.now() - t);
       t = performance.now();
       await ops.openProjectRecords(store, id, quiet);
       opens.push(performance.now() - t);
       if (!applied || applied.nodes.length !== nodeCount) throw new Error("the opened project lacks nodes");
       for (const n of applied.nodes) if (n.content.startsWith("blob:")) URL.revokeObjectURL(n.content);
     }
     await ops.deleteProjectRecords(id);
     bare.close();
     indexedDB.deleteDatabase("project_store_bench_bare");
     return { chars: JSON.stringify(doc).length, save: median(saves), open: median(opens), put: median(puts), get: median(gets) };`,
    code,
    NODES,
    IMAGES,
    IMAGE_MB,
    ROUNDS,
  );
  if (error) throw new Error(error);
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`Project store, ${NODES} nodes, ${IMAGES} pictures of ${IMAGE_MB} MB (${(value.chars / 1e6).toFixed(1)} M characters), median of ${ROUNDS}:`);
  console.log(`  save ${ms(value.save)} against a bare put of the text ${ms(value.put)}: ${(value.save / value.put).toFixed(2)}x (goal <= 2x)`);
  console.log(`  open ${ms(value.open)} against a bare get and parse ${ms(value.get)}: ${(value.open / value.get).toFixed(2)}x (goal <= 2x)`);
} finally {
  await app.stop();
}
