// Polling figures in the test build's real page: 50 relay image tasks (one 整组执行 of 50
// gen-image nodes) polled at once against the fake providers, which answer at once, "running"
// RUNNING_POLLS times and then with the image, while a script pans the canvas:
// - the 95th-percentile frame time of the pan while the tasks poll, against the same pan with
//   nothing polling, in the same run (goal: at most 1.25x);
// - the history writes the runs make: changes of the store's history list, and writes of its
//   stored copy.
// The page's poll spacing is real (no seam shortens it): 40 "running" polls take about 92 s.
// Run by hand (test build needed, scripts/build.sh):
//   flock /tmp/corvalendix-ports.lock env -u DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/polling_bench.mjs
//   RUNNING_POLLS (default 40), TASKS (default 50), PAN_FRAMES (frames per pan stroke, default 300),
//   BASE_STROKES (strokes of the pan without polling, default 3).
// Exits non-zero only when the run itself fails; a missed goal is printed.
import { startAppWithFakes } from "../e2e/harness.mjs";

const RUNNING_POLLS = Number(process.env.RUNNING_POLLS || 40);
const TASKS = Number(process.env.TASKS || 50);
const PAN_FRAMES = Number(process.env.PAN_FRAMES || 300);
const BASE_STROKES = Number(process.env.BASE_STROKES || 3);
const KEY = "sk-bench-nano-banana";
const MODEL = "nano-banana";
const taskId = (i) => `bench-task-${i}`;

async function measureInPage({ tasks, panFrames, baseStrokes, limitMs }) {
  const t = window.__corvalendixTest;
  const canvas = window.__corvalendixCanvas;
  if (!t || !canvas) throw new Error("the test hooks are missing (a test build driven by WebDriver is needed)");
  const editor = t.editor;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // The run nodes in view, so their frames and badges are drawn; text nodes around them.
  const runNodes = Array.from({ length: tasks }, (_, i) => ({
    id: `g${i}`, type: "gen-image", x: (i % 10) * 300, y: Math.floor(i / 10) * 300, width: 240, height: 220,
    content: "", prompt: `prompt ${i}`, settings: { model: "nano-banana", ratio: "1:1" }, nodeName: `g${i}`,
  }));
  const filler = Array.from({ length: 200 }, (_, i) => ({
    id: `t${i}`, type: "text-node", x: -3000 + (i % 20) * 420, y: 1800 + Math.floor(i / 20) * 380, width: 360, height: 280,
    content: "", prompt: "", settings: { text: `text ${i}` }, nodeName: `文本_${i}`,
  }));
  canvas.loadDocument({
    nodes: [...runNodes, ...filler], connections: [],
    groups: [{ id: "bench-group", name: "bench", color: "#3b82f6", nodeIds: runNodes.map((n) => n.id), createdAt: 1, updatedAt: 1 }],
    view: { x: 80, y: 120, zoom: 0.5 },
  });
  editor.getState().setHistory([]);
  for (let i = 0; i < 30; i++) await frame();

  const bg = document.getElementById("canvas-bg");
  const mouse = (type, target, cx, cy) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: cx, clientY: cy }));
  let x = 900;
  let stroke = 0;
  // One stroke: press, move 4 px a frame for `panFrames` frames, release; answers each frame's time.
  const panStroke = async () => {
    const dir = stroke++ % 2 ? -1 : 1;
    const times = [];
    mouse("mousedown", bg, x, 1000);
    x += 6 * dir;
    mouse("mousemove", window, x, 1000);
    let last = await frame();
    for (let i = 0; i < panFrames; i++) {
      x += 4 * dir;
      mouse("mousemove", window, x, 1000);
      const now = await frame();
      times.push(now - last);
      last = now;
    }
    mouse("mouseup", window, x, 1000);
    for (let i = 0; i < 5; i++) await frame();
    return times;
  };

  const idle = [];
  for (let s = 0; s < baseStrokes; s++) idle.push(...(await panStroke()));

  // Counted from the run's start: the list's changes in the store and the stored copy's writes.
  let storeWrites = 0;
  let storedWrites = 0;
  const unsubscribe = editor.subscribe((s, prev) => {
    if (s.history !== prev.history) storeWrites++;
  });
  const ownSetItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (key === "corvalendix_history") storedWrites++;
    return ownSetItem.call(this, key, value);
  };
  const items = () => editor.getState().history;
  const finished = () => items().filter((h) => h.status === "completed" || h.status === "failed").length;
  try {
    const button = document.querySelector('[data-group-toolbar="bench-group"] button[title="整组执行"]');
    if (!button) throw new Error("the group toolbar's run button is not drawn");
    const started = performance.now();
    button.click();
    while (items().filter((h) => h.remoteTaskId).length < tasks) {
      if (performance.now() - started > 60_000) throw new Error(`only ${items().filter((h) => h.remoteTaskId).length} of ${tasks} tasks were submitted`);
      await sleep(50);
    }
    const submittedMs = performance.now() - started;
    const polling = [];
    let strokesWhilePolling = 0;
    while (finished() < tasks) {
      if (performance.now() - started > limitMs) throw new Error(`only ${finished()} of ${tasks} tasks ended within ${limitMs / 1000} s`);
      polling.push(...(await panStroke()));
      strokesWhilePolling++;
    }
    const doneMs = performance.now() - started;
    // The stored copy is written a moment after the last change.
    await sleep(2000);
    const statuses = {};
    for (const h of items()) statuses[h.status] = (statuses[h.status] ?? 0) + 1;
    return { idle, polling, strokesWhilePolling, submittedMs, doneMs, storeWrites, storedWrites, statuses, withAsset: items().filter((h) => h._assetId).length };
  } finally {
    unsubscribe();
    Storage.prototype.setItem = ownSetItem;
  }
}

const app = await startAppWithFakes({ name: "polling-bench" });
try {
  const limitMs = 600_000 + RUNNING_POLLS * 6_000;
  await app.driver.manage().setTimeouts({ script: limitMs + 120_000 });
  const scope = app.scope;
  await app.runAsync(
    `const store = window.__corvalendixTest.apiConfig; store.updateConfig(arguments[0], { key: arguments[1] }); await store.flushSecrets();`,
    MODEL, KEY,
  );
  // The submissions answer the task ids in order; each task has its own poll sequence.
  await scope.script({ family: "relay", method: "POST", path: "/v1/images/generations", answers: Array.from({ length: TASKS }, (_, i) => ({ json: { id: taskId(i) } })) });
  for (let i = 0; i < TASKS; i++) {
    const running = Array.from({ length: RUNNING_POLLS }, (_, n) => ({ json: { status: "running", progress: Math.min(95, 5 + 2 * n) } }));
    const success = { json: { status: "SUCCESS", data: [{ url: `${scope.origin}/media/image.png?task=${i}` }] } };
    await scope.script({ family: "relay", method: "GET", path: `/v1/images/tasks/${taskId(i)}`, answers: [...running, success] });
  }
  const { value: r, error } = await app.runAsync(`return await (${measureInPage.toString()})(arguments[0]);`, { tasks: TASKS, panFrames: PAN_FRAMES, baseStrokes: BASE_STROKES, limitMs });
  if (error) throw new Error(error);
  const polls = (await scope.requests()).filter((q) => q.method === "GET" && q.path.startsWith("/v1/images/tasks/")).length;

  const p95 = (list) => {
    const s = [...list].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] ?? NaN;
  };
  const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1] ?? NaN;
  const idle95 = p95(r.idle);
  const polling95 = p95(r.polling);
  const ratio = polling95 / idle95;
  console.log(`${TASKS} image tasks, ${RUNNING_POLLS} "running" polls each then the image; ${polls} polls seen (expected ${TASKS * (RUNNING_POLLS + 1)})`);
  console.log(`  submitted in ${(r.submittedMs / 1000).toFixed(1)} s, all ended after ${(r.doneMs / 1000).toFixed(1)} s; items by status ${JSON.stringify(r.statuses)}, ${r.withAsset} with an asset id`);
  console.log(`  pan without polling: ${r.idle.length} frames, median ${median(r.idle).toFixed(1)} ms, p95 ${idle95.toFixed(1)} ms`);
  console.log(`  pan while polling:   ${r.polling.length} frames (${r.strokesWhilePolling} strokes), median ${median(r.polling).toFixed(1)} ms, p95 ${polling95.toFixed(1)} ms`);
  console.log(`  p95 ratio (polling / without): ${ratio.toFixed(2)}x (goal <= 1.25x): ${ratio <= 1.25 ? "met" : "MISSED"}`);
  console.log(`  history writes: ${r.storeWrites} changes of the store's list (${(r.storeWrites / TASKS).toFixed(1)} per task), ${r.storedWrites} writes of the stored copy`);
} finally {
  try {
    await app.runAsync("const store = window.__corvalendixTest.apiConfig; store.updateConfig(arguments[0], { key: '' }); await store.flushSecrets();", MODEL);
  } finally {
    await app.stop();
  }
}
