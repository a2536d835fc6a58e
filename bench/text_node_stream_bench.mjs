// A 1 MB chat answer streamed live into a text node's run with 300 other nodes on the canvas (and
// the one picture its run button needs), against readChatStream reading the same answer from the
// same fake server alone, in the same page and run (goal: at most 2x). Also the longest
// main-thread gap during each (WebKit has no long-task observer: the gaps between setTimeout and
// requestAnimationFrame ticks; goal: none over 50 ms).
// Run by hand (after scripts/build.sh with tests on):
//   flock /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/text_node_stream_bench.mjs
import { startAppWithFakes, waitFor } from "../e2e/harness.mjs";

const KEY = "sk-bench-text-node-stream";
const ROUNDS = Number(process.env.ROUNDS || 3);
const OTHERS = Number(process.env.OTHERS || 300);
const SPLIT = process.env.SPLIT || "mid-line";
const GOAL = 2;
const GAP_GOAL_MS = 50;

// About 1 MB of events, Chinese and ASCII text, as the chat reader's own benchmark sends.
function answerEvents(size) {
  const events = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const event = { id: "c", object: "chat.completion.chunk", choices: [{ index: 0, delta: { content: i % 3 ? `第${i}段 狐狸` : ` fox ${i} ` } }] };
    events.push(event);
    length += Buffer.byteLength(`data: ${JSON.stringify(event)}\n\n`);
  }
  return { events, length };
}

// Gap watch: a setTimeout chain and a requestAnimationFrame chain; the longest wait between ticks.
const HELPERS = `
  window.__benchGaps = () => {
    let on = true, timer = 0, frame = 0, timerAt = 0;
    const start = performance.now();
    let lastT = start, lastF = start;
    const tick = () => {
      const n = performance.now();
      if (n - lastT > timer) { timer = n - lastT; timerAt = lastT - start; }
      lastT = n;
      if (on) setTimeout(tick, 0);
    };
    const paint = () => { const n = performance.now(); frame = Math.max(frame, n - lastF); lastF = n; if (on) requestAnimationFrame(paint); };
    setTimeout(tick, 0);
    requestAnimationFrame(paint);
    return () => { on = false; return { timer, timerAt, frame, total: performance.now() - start }; };
  };
  window.__benchFrame = () => new Promise((r) => requestAnimationFrame(() => r()));
  return true;
`;

const SETUP = `
  const [chatId, others] = arguments;
  window.alert = (m) => void (window.__benchAlerts ??= []).push(String(m));
  const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 260, height: 200, content: "", prompt: "", nodeName: id, settings: {}, ...over });
  const nodes = [];
  for (let i = 0; i < others; i++) {
    const text = "节点 " + i + " 的文字 " + "lorem ipsum ".repeat(8);
    nodes.push(node("n" + i, "text-node", 500 + (i % 20) * 290, (Math.floor(i / 20)) * 230, { prompt: text, settings: { text } }));
  }
  // The run button shows once a picture is connected.
  const c = document.createElement("canvas");
  c.width = c.height = 8;
  c.getContext("2d").fillRect(0, 0, 8, 8);
  nodes.push(node("img", "input-image", 40, 500, { content: c.toDataURL("image/png") }));
  nodes.push(node("t", "text-node", 40, 40, { width: 380, height: 420, settings: { textNodeChatModel: chatId, text: "写一段故事" } }));
  window.__corvalendixCanvas.loadDocument({ nodes, connections: [{ id: "c1", from: "img", to: "t" }], view: { x: 0, y: 0, zoom: 0.6 } });
  for (let i = 0; i < 30; i++) await window.__benchFrame();
  return document.querySelectorAll(".node-wrapper[data-node-id]").length;
`;

// The node's run: "运行" pressed, timed until the answer is stored in the node.
const NODE_RUN = `
  const editor = window.__corvalendixTest.editor;
  const own = () => editor.getState().nodes.find((n) => n.id === "t");
  editor.getState().updateNode("t", { prompt: "", settings: { ...own().settings, text: "写一段故事", aiGenerated: false } });
  for (let i = 0; i < 5; i++) await window.__benchFrame();
  const button = [...document.querySelectorAll('[data-node-id="t"] button')].find((b) => b.textContent.trim() === "运行");
  if (!button) throw new Error("no run button on the text node");
  window.__benchAlerts = [];
  const stop = window.__benchGaps();
  const t0 = performance.now();
  button.click();
  for (;;) {
    const s = own().settings;
    if (s.aiGenerated === true) break;
    if (window.__benchAlerts.length) throw new Error("the run alerted: " + window.__benchAlerts.join(" | "));
    if (performance.now() - t0 > 300000) throw new Error("the run did not finish");
    await new Promise((r) => setTimeout(r, 5));
  }
  const ms = performance.now() - t0;
  const gaps = stop();
  return { ms, gaps, chars: String(own().settings.text).length };
`;

// The reader alone: the same request to the same server, the answer read as the node reads it.
const READER = `
  const [chatId] = arguments;
  const chat = window.__corvalendixTest.chat;
  const target = chat.chatTarget(chatId);
  const body = { model: target.model, stream: true, messages: [{ role: "user", content: "写一段故事" }] };
  const stop = window.__benchGaps();
  const t0 = performance.now();
  const response = await chat.postChat(target, body);
  if (!response.ok) throw new Error("status " + response.status);
  let pieces = 0;
  const read = await chat.readChatStream(response, { bareJson: true, pick: chat.textNodeIncrement, onPiece: () => void pieces++ });
  const ms = performance.now() - t0;
  const gaps = stop();
  return { ms, gaps, chars: read.text.length, pieces };
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const { events, length } = answerEvents(1 << 20);
const app = await startAppWithFakes({ name: "text_node_stream_bench" });
let chatId;
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await waitFor("the test hooks", () => app.run("return !!window.__corvalendixTest?.chat && !!window.__corvalendixCanvas;"));
  const call = async (label, body, ...args) => {
    const { value, error } = await app.runAsync(body, ...args);
    if (error) throw new Error(`${label}: ${error}`);
    return value;
  };
  chatId = await call(
    "key",
    `const store = window.__corvalendixTest.apiConfig;
     await store.secretsReady;
     store.setGlobalApiKey("");
     const chat = store.getConfigs().find((c) => c.type === "Chat");
     store.updateConfig(chat.id, { key: arguments[0], url: "" });
     await store.flushSecrets();
     return chat.id;`,
    KEY,
  );
  await app.scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ sse: { events, split: SPLIT } }] });
  await call("helpers", HELPERS);
  const drawn = await call("set-up", SETUP, chatId, OTHERS);
  console.log(`${(length / 1e6).toFixed(2)} MB answer (${events.length} events, split ${SPLIT}) into a text node with ${OTHERS} other nodes (${drawn} drawn)`);

  // Warm both paths once so neither pays for first-use code loading in the figures.
  const expected = (await call("reader warm-up", READER, chatId)).chars;
  await call("node warm-up", NODE_RUN);

  const node = [];
  const reader = [];
  for (let r = 0; r < ROUNDS; r++) {
    const order = r % 2 ? ["node", "reader"] : ["reader", "node"];
    for (const which of order) {
      const one = which === "node" ? await call("node run", NODE_RUN) : await call("reader", READER, chatId);
      if (which === "reader" && one.chars !== expected) throw new Error(`the reader read ${one.chars} characters, first ${expected}`);
      (which === "node" ? node : reader).push(one);
    }
  }
  const show = (label, runs) => {
    const ms = median(runs.map((x) => x.ms));
    const timer = Math.max(...runs.map((x) => x.gaps.timer));
    const frame = Math.max(...runs.map((x) => x.gaps.frame));
    const where = runs.map((x) => `${x.gaps.timer.toFixed(0)} ms at ${x.gaps.timerAt.toFixed(0)}/${x.gaps.total.toFixed(0)} ms`).join(", ");
    console.log(`${label}: median ${ms.toFixed(0)} ms (${runs.map((x) => x.ms.toFixed(0)).join(", ")}), ${runs[0].chars} characters`);
    console.log(`  longest gap ${timer.toFixed(0)} ms between timer ticks (per run: ${where}), ${frame.toFixed(0)} ms between frames`);
    return { ms, timer, frame };
  };
  const a = show("readChatStream alone", reader);
  const b = show("text node run       ", node);
  const r = b.ms / a.ms;
  console.log(`ratio ${r.toFixed(2)}x (goal ≤ ${GOAL}x) ${r <= GOAL ? "met" : "MISSED"}`);
  console.log(`longest main-thread gap in the node run ${Math.max(b.timer, b.frame).toFixed(0)} ms (goal: none over ${GAP_GOAL_MS} ms) ${Math.max(b.timer, b.frame) <= GAP_GOAL_MS ? "met" : "MISSED"}`);
} finally {
  try {
    if (chatId) await app.runAsync(`const store = window.__corvalendixTest.apiConfig; store.updateConfig(arguments[0], { key: "" }); await store.flushSecrets();`, chatId);
  } finally {
    await app.stop();
  }
}
