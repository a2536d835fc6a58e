// Generation figures in the test build's real page, with 500 nodes and 1,000 history items:
// - renders per second while a 4-image batch waits on requests the fake holds 30 s, against the
//   same page idle for as long (goal: ratio 1.0, no more renders than idle): node frame and body
//   renders (the canvas counter) and editor store changes (each may render the frame);
// - main-thread time of one history check, the identity read a batch wait makes once a second
//   (goal: under 1 ms);
// - assembling the prompt of a node with 30 sources against JSON.stringify of those sources
//   measured in the same run (goal: at most 5x).
// Run by hand (test build needed, scripts/build.sh):
//   flock /tmp/corvalendix-ports.lock env -u DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/generation_bench.mjs
//   HOLD_MS (default 30000), CHECK_RUNS, ASSEMBLE_RUNS.
import { startAppWithFakes } from "../e2e/harness.mjs";

const HOLD_MS = Number(process.env.HOLD_MS || 30_000);
const CHECK_RUNS = Number(process.env.CHECK_RUNS || 2000);
const ASSEMBLE_RUNS = Number(process.env.ASSEMBLE_RUNS || 300);
const GENERATIONS = "/v1/images/generations";
const KEY = "sk-bench-gpt-image";

function makeNodes(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: `n${i}`, type: i % 3 ? "text-node" : "gen-image", x: 420 + (i % 25) * 420, y: Math.floor(i / 25) * 380, width: 360, height: 280,
    content: "", prompt: i % 3 ? "" : `prompt ${i}`, settings: i % 3 ? { text: `text ${i}` } : { model: "nano-banana" }, nodeName: `节点_${i}`,
  }));
}

function makeHistory(count, mediaUrl) {
  return Array.from({ length: count }, (_, i) => ({
    id: `h${i}`, type: "image", url: `${mediaUrl}&h=${i}`, prompt: `history prompt ${i}`, model: "gpt-image", status: "completed",
    timestamp: 1_700_000_000_000 - i * 1000, nodeId: `n${(i * 3) % 500}`,
  }));
}

// In the page: the batch node and its 30 sources join the document, then the page is measured
// idle, during the batch's wait, and on the two single operations.
async function measureInPage({ nodes, history, holdMs, checkRuns, assembleRuns }) {
  const t = window.__corvalendixTest;
  const canvas = window.__corvalendixCanvas;
  if (!t || !canvas) throw new Error("the test hooks are missing (a test build driven by WebDriver is needed)");
  const editor = t.editor;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // In view, so its frame and body are drawn and counted.
  const batch = { id: "batch", type: "gen-image", x: 0, y: 0, width: 360, height: 300, content: "", prompt: "a cat", settings: { model: "gpt-image", ratio: "16:9", batchSize: 4 }, nodeName: "batch" };
  const sources = Array.from({ length: 30 }, (_, i) => {
    const kind = i % 6;
    const base = { id: `src${i}`, x: 420 * (i % 10), y: -1200 - 380 * Math.floor(i / 10), width: 360, height: 280, prompt: "", nodeName: `src${i}` };
    if (kind === 5) return { ...base, type: "input-image", content: `https://example.invalid/${i}.png`, settings: {} };
    if (kind === 4) return { ...base, type: "custom-agent", content: "", settings: { outputContent: `agent output ${i} `.repeat(8) } };
    return { ...base, type: "text-node", content: "", settings: { text: `source text ${i}: a quiet street at dusk, rain on the cobbles, lamps lit` } };
  });
  // Without a prompt of its own, so the sources' texts make it.
  const assembled = { ...batch, id: "assembled", y: -600, prompt: "", settings: { model: "gpt-image" } };
  const links = sources.map((s, i) => ({ id: `l${i}`, from: s.id, to: assembled.id, inputType: "default" }));
  canvas.loadDocument({ nodes: [...nodes, batch, assembled, ...sources], connections: links, groups: [], view: { x: 0, y: 0, zoom: 0.5 } });
  editor.getState().setHistory(history);
  await sleep(1500);

  let storeChanges = 0;
  const unsubscribe = editor.subscribe(() => void storeChanges++);
  const window_ = async (ms) => {
    canvas.resetRenderCounts();
    storeChanges = 0;
    const start = performance.now();
    await sleep(ms);
    const seconds = (performance.now() - start) / 1000;
    const c = canvas.renderCounts();
    return { nodeRendersPerSecond: (c.frame + c.body + c.frameMounts + c.bodyMounts) / seconds, storeChangesPerSecond: storeChanges / seconds };
  };

  const idle = await window_(holdMs);

  const historyBefore = editor.getState().history.length;
  // The batch starts the way a user starts it: the group run's button.
  editor.getState().setGroups([{ id: "bench-group", name: "bench", color: "#3b82f6", nodeIds: [batch.id], createdAt: 1, updatedAt: 1 }]);
  await sleep(200);
  const button = document.querySelector('[data-group-toolbar="bench-group"] button[title="整组执行"]');
  if (!button) throw new Error("the group toolbar's run button is not drawn");
  button.click();
  // Measured from once the batch's items exist until just before the fake answers.
  const started = performance.now();
  while (editor.getState().history.length < historyBefore + 4) {
    if (performance.now() - started > 10_000) throw new Error("the batch did not start");
    await sleep(20);
  }
  const waiting = await window_(Math.max(1000, holdMs - (performance.now() - started) - 1500));
  unsubscribe();

  // One history check: the identity updater a batch wait reads the list through.
  // The page's clock is coarse: each figure is a whole loop's time divided by its runs.
  const perRun = (runs, body) => {
    const s = performance.now();
    for (let i = 0; i < runs; i++) body();
    return (performance.now() - s) / runs;
  };
  const perAsyncRun = async (runs, body) => {
    const s = performance.now();
    for (let i = 0; i < runs; i++) await body();
    return (performance.now() - s) / runs;
  };
  const target = editor.getState().history[500]?.id;
  const checkMs = perRun(checkRuns, () =>
    editor.getState().setHistory((h) => {
      void h.find((item) => item.id === target);
      return h;
    }));

  const doc = editor.getState();
  const input = { node: assembled, nodes: doc.nodes, connections: doc.connections, connectedImages: sources.filter((s) => s.type === "input-image").map((s) => s.content), currentModel: "gpt-image" };
  let prompt = "";
  // Alternated, so a drift of the shared machine's load falls on both.
  let assembleMs = 0;
  let stringifyMs = 0;
  for (let round = 0; round < 5; round++) {
    assembleMs += await perAsyncRun(assembleRuns, async () => {
      prompt = (await t.assemblePrompt(input)).prompt;
    });
    stringifyMs += perRun(assembleRuns * 10, () => void JSON.stringify(sources));
  }
  return { idle, waiting, historyItems: doc.history.length, checkMs, assembleMs: assembleMs / 5, stringifyMs: stringifyMs / 5, promptLength: prompt.length };
}

const app = await startAppWithFakes({ name: "generation-bench" });
try {
  await app.driver.manage().setTimeouts({ script: 900_000 });
  const mediaUrl = `${app.scope.origin}/media/image.png?bench=1`;
  await app.run("window.__corvalendixTest.apiConfig.updateConfig('gpt-image', { key: arguments[0] });", KEY);
  await app.scope.script({ family: "relay", method: "POST", path: GENERATIONS, answers: [{ delayMs: HOLD_MS, json: { data: [{ url: mediaUrl }] } }] });
  const args = { nodes: makeNodes(500), history: makeHistory(1000, mediaUrl), holdMs: HOLD_MS, checkRuns: CHECK_RUNS, assembleRuns: ASSEMBLE_RUNS };
  const { value: r, error } = await app.runAsync(`return await (${measureInPage.toString()})(arguments[0]);`, args);
  if (error) throw new Error(error);
  const posts = (await app.scope.requests()).filter((q) => q.method === "POST" && q.path === GENERATIONS).length;
  const per = (v) => v.toFixed(2).padStart(7);
  const ratio = (a, b) => (b === 0 ? (a === 0 ? "1.00x" : "n/a (idle is 0)") : `${(a / b).toFixed(2)}x`);
  console.log(`500 nodes, ${r.historyItems} history items, a 4-image batch (${posts} requests seen) held ${HOLD_MS / 1000} s:`);
  console.log(`  idle:    node renders/s ${per(r.idle.nodeRendersPerSecond)}  store changes/s ${per(r.idle.storeChangesPerSecond)}`);
  console.log(`  waiting: node renders/s ${per(r.waiting.nodeRendersPerSecond)}  store changes/s ${per(r.waiting.storeChangesPerSecond)}`);
  console.log(`  ratio (waiting / idle): node renders ${ratio(r.waiting.nodeRendersPerSecond, r.idle.nodeRendersPerSecond)}  store changes ${ratio(r.waiting.storeChangesPerSecond, r.idle.storeChangesPerSecond)}  (goal 1.0)`);
  console.log(`History check (identity read of ${r.historyItems} items): ${r.checkMs.toFixed(4)} ms per check (goal < 1 ms)`);
  console.log(`Prompt of a node with 30 sources (${r.promptLength} characters): assemblePrompt ${r.assembleMs.toFixed(4)} ms, JSON.stringify of the sources ${r.stringifyMs.toFixed(4)} ms, ratio ${ratio(r.assembleMs, r.stringifyMs)} (goal <= 5x)`);
} finally {
  await app.stop();
}
