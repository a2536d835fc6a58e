// Storyboard figures in the test build's real page:
// - 50 keystrokes into one shot's description, keystroke to the end of the next frame, median and
//   p95, in a storyboard of 200 shots against a storyboard holding one shot (goal: at most 1.2x);
// - 50 shots polling their videos against the fake relay while a script pans the canvas: the
//   95th-percentile frame time against the same pan with nothing polling (goal: at most 1.25x).
// The page's poll spacing is real (6 s): RUNNING_POLLS "processing" answers take about 6 s each.
// Run by hand (test build needed, scripts/build.sh):
//   flock /tmp/corvalendix-ports.lock env -u DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/storyboard_bench.mjs
//   KEYSTROKES (default 50), SHOTS (default 200), POLLING_SHOTS (default 50), RUNNING_POLLS (default 4),
//   PAN_FRAMES (frames per pan stroke, default 300), BASE_STROKES (default 3), SKIP_PAN=1 leaves the pan half out.
// Exits non-zero only when the run itself fails; a missed goal is printed.
import { startAppWithFakes } from "../e2e/harness.mjs";

const KEYSTROKES = Number(process.env.KEYSTROKES || 50);
const SHOTS = Number(process.env.SHOTS || 200);
const POLLING_SHOTS = Number(process.env.POLLING_SHOTS || 50);
const RUNNING_POLLS = Number(process.env.RUNNING_POLLS || 4);
const PAN_FRAMES = Number(process.env.PAN_FRAMES || 300);
const BASE_STROKES = Number(process.env.BASE_STROKES || 3);
const KEY = "sk-bench-storyboard";

const p95 = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] ?? NaN;
};
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1] ?? NaN;

async function typingInPage({ shots, keystrokes }) {
  const canvas = window.__corvalendixCanvas;
  if (!canvas) throw new Error("the canvas automation hook is missing");
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const painted = () =>
    new Promise((r) =>
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => r(performance.now());
        ch.port2.postMessage(0);
      }),
    );
  const list = Array.from({ length: shots }, (_, i) => ({
    id: `shot-${i}`, scene_index: i + 1, description: `镜头 ${i + 1} 的画面`, prompt: `prompt ${i + 1}`, status: "draft",
    model: "sora-2", ratio: "16:9", duration: "15s", resolution: "1080P",
  }));
  canvas.loadDocument({
    nodes: [{ id: "sb", type: "storyboard-node", x: 40, y: 20, width: 760, height: 1000, content: "", prompt: "", nodeName: "分镜", settings: { shots: list } }],
    connections: [], groups: [], view: { x: 0, y: 0, zoom: 1 },
  });
  let field = null;
  for (let i = 0; i < 600 && !field; i++) {
    await frame();
    field = document.querySelector('[data-node-id="sb"] textarea[data-node-type="storyboard"][data-shot-id="shot-0"]');
  }
  if (!field) throw new Error("the first shot's description is not drawn");
  for (let i = 0; i < 30; i++) await frame();
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
  field.focus();
  await painted();
  const times = [];
  for (let i = 0; i < keystrokes; i++) {
    const start = performance.now();
    setValue.call(field, field.value + String.fromCharCode(97 + (i % 26)));
    field.dispatchEvent(new Event("input", { bubbles: true }));
    times.push((await painted()) - start);
  }
  const kept = window.__corvalendixTest.editor.getState().nodes[0].settings.shots[0].description;
  if (!kept.endsWith(String.fromCharCode(97 + ((keystrokes - 1) % 26)))) throw new Error("the keystrokes did not reach the shot (is the storyboard hook mounted?)");
  return times;
}

async function panInPage({ shots, panFrames, baseStrokes, limitMs }) {
  const t = window.__corvalendixTest;
  const canvas = window.__corvalendixCanvas;
  const editor = t.editor;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const list = Array.from({ length: shots }, (_, i) => ({ id: `p-${i}`, scene_index: i + 1, description: `镜头 ${i + 1}`, prompt: `prompt ${i + 1}`, status: "draft", model: "sora-2" }));
  const filler = Array.from({ length: 200 }, (_, i) => ({
    id: `t${i}`, type: "text-node", x: -3000 + (i % 20) * 420, y: 1800 + Math.floor(i / 20) * 380, width: 360, height: 280,
    content: "", prompt: "", settings: { text: `text ${i}` }, nodeName: `文本_${i}`,
  }));
  canvas.loadDocument({
    nodes: [{ id: "sb", type: "storyboard-node", x: 40, y: 20, width: 760, height: 1000, content: "", prompt: "", nodeName: "分镜", settings: { shots: list } }, ...filler],
    connections: [], groups: [], view: { x: 0, y: 0, zoom: 0.6 },
  });
  editor.getState().setHistory([]);
  for (let i = 0; i < 60; i++) await frame();

  const bg = document.getElementById("canvas-bg");
  const mouse = (type, target, cx, cy) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: cx, clientY: cy }));
  let x = 1400;
  let stroke = 0;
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

  const button = [...document.querySelectorAll('[data-node-id="sb"] button')].find((b) => b.textContent.trim() === "一键生成");
  if (!button) throw new Error("the one-click button is not drawn");
  const items = () => editor.getState().history.filter((h) => String(h.sourceNodeId ?? "").startsWith("storyboard-sb-"));
  const ended = () => items().filter((h) => h.status === "completed" || h.status === "failed").length;
  const started = performance.now();
  button.click();
  while (items().filter((h) => h.remoteTaskId).length < shots) {
    if (performance.now() - started > 120_000) throw new Error(`only ${items().filter((h) => h.remoteTaskId).length} of ${shots} shots were submitted`);
    await sleep(50);
  }
  const polling = [];
  let strokes = 0;
  while (ended() < shots) {
    if (performance.now() - started > limitMs) throw new Error(`only ${ended()} of ${shots} shots ended within ${limitMs / 1000} s`);
    polling.push(...(await panStroke()));
    strokes++;
  }
  const statuses = {};
  for (const h of items()) statuses[h.status] = (statuses[h.status] ?? 0) + 1;
  return { idle, polling, strokes, doneMs: performance.now() - started, statuses };
}

const app = await startAppWithFakes({ name: "storyboard-bench" });
try {
  await app.driver.manage().setTimeouts({ script: 900_000 });
  const run = async (fn, arg) => {
    const { value, error } = await app.runAsync(`return await (${fn.toString()})(arguments[0]);`, arg);
    if (error) throw new Error(error);
    return value;
  };
  const one = await run(typingInPage, { shots: 1, keystrokes: KEYSTROKES });
  const many = await run(typingInPage, { shots: SHOTS, keystrokes: KEYSTROKES });
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`Shot description typing, ${KEYSTROKES} keystrokes, keystroke to paint:`);
  console.log(`  1 shot      median ${ms(median(one))}  p95 ${ms(p95(one))}`);
  console.log(`  ${String(SHOTS).padEnd(3)} shots   median ${ms(median(many))}  p95 ${ms(p95(many))}`);
  const typingRatio = median(many) / median(one);
  console.log(`  ratio (${SHOTS} / 1): median ${typingRatio.toFixed(2)}x  p95 ${(p95(many) / p95(one)).toFixed(2)}x  (goal <= 1.2x): ${typingRatio <= 1.2 ? "met" : "MISSED"}`);

  if (!process.env.SKIP_PAN) {
    await app.runAsync(`const store = window.__corvalendixTest.apiConfig; await store.secretsReady; store.setGlobalApiKey(arguments[0]); await store.flushSecrets();`, KEY);
    const scope = app.scope;
    const video = `${scope.endpoints.DEFAULT_BASE_URL}/files/bench.mp4`;
    await scope.script({ family: "relay", method: "POST", path: "/v2/videos/generations", answers: Array.from({ length: POLLING_SHOTS }, (_, i) => ({ json: { id: `bench-${i}` } })) });
    for (let i = 0; i < POLLING_SHOTS; i++) {
      const running = Array.from({ length: RUNNING_POLLS }, (_, n) => ({ json: { status: "processing", progress: Math.min(90, 10 + 20 * n) } }));
      await scope.script({ family: "relay", method: "GET", path: `/v1/videos/bench-${i}`, answers: [...running, { json: { status: "completed", video_url: video } }] });
    }
    await scope.script({ family: "relay", method: "GET", path: "/files/bench.mp4", answers: [{ base64: Buffer.from("bench").toString("base64"), headers: { "content-type": "video/mp4" } }] });
    try {
      const r = await run(panInPage, { shots: POLLING_SHOTS, panFrames: PAN_FRAMES, baseStrokes: BASE_STROKES, limitMs: 120_000 + RUNNING_POLLS * 8_000 });
      const ratio = p95(r.polling) / p95(r.idle);
      console.log(`${POLLING_SHOTS} shots polling (${RUNNING_POLLS} "processing" answers each), all ended after ${(r.doneMs / 1000).toFixed(1)} s; items ${JSON.stringify(r.statuses)}`);
      console.log(`  pan without polling: ${r.idle.length} frames, median ${median(r.idle).toFixed(1)} ms, p95 ${p95(r.idle).toFixed(1)} ms`);
      console.log(`  pan while polling:   ${r.polling.length} frames (${r.strokes} strokes), median ${median(r.polling).toFixed(1)} ms, p95 ${p95(r.polling).toFixed(1)} ms`);
      console.log(`  p95 ratio (polling / without): ${ratio.toFixed(2)}x (goal <= 1.25x): ${ratio <= 1.25 ? "met" : "MISSED"}`);
    } finally {
      await app.runAsync(`const store = window.__corvalendixTest.apiConfig; store.setGlobalApiKey(""); await store.flushSecrets();`);
    }
  }
} finally {
  await app.stop();
}
