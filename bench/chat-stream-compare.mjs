// The comparison both streaming benchmarks make: a 1 MB answer from the fake relay streamed into
// a node's run, against readChatStream reading the same answer alone in the same page and run.
import { keyFirstChatModel, startAppWithFakes, waitFor } from "../e2e/harness.mjs";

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

/**
 * `setup` gets (chatId, others) and answers how many nodes are drawn; `nodeRun` presses the node's
 * run and answers { ms, gaps, chars }. `answer`: other events than the 1 MB plain answer.
 */
export async function compareStreamRun({
  name, key: KEY, goal: GOAL, gapGoalMs: GAP_GOAL_MS, rounds: ROUNDS, others: OTHERS, split: SPLIT, subject, setup: SETUP, nodeRun: NODE_RUN, answer,
}) {
  const { events, length } = answer ?? answerEvents(1 << 20);
  const app = await startAppWithFakes({ name });
  let chatId;
  try {
    await app.driver.manage().setTimeouts({ script: 600_000 });
    await waitFor("the test hooks", () => app.run("return !!window.__corvalendixTest?.chat && !!window.__corvalendixCanvas;"));
    const call = async (label, body, ...args) => {
      const { value, error } = await app.runAsync(body, ...args);
      if (error) throw new Error(`${label}: ${error}`);
      return value;
    };
    chatId = await keyFirstChatModel(app, KEY);
    await app.scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ sse: { events, split: SPLIT } }] });
    await call("helpers", HELPERS);
    const drawn = await call("set-up", SETUP, chatId, OTHERS);
    console.log(`${(length / 1e6).toFixed(2)} MB answer (${events.length} events, split ${SPLIT}) into ${subject} with ${OTHERS} other nodes (${drawn} drawn)`);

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
    const a = show("readChatStream alone".padEnd(20), reader);
    const b = show(`${subject} run`.padEnd(20), node);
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
}
