// A 200 KB episode script in 2,000 streamed events written through the script writer, with 20
// stored projects of 100 episodes each in the page's storage and the draft shown in a text area,
// against the same stream read straight into a bare text area, in the same page and run
// (goal: at most 1.5x). Also prints how often the project list was written during the stream
// (at most one per 250 ms, and one at the end).
// Run by hand (after scripts/build.sh with tests on):
//   flock /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/script_writer_bench.mjs
import { keyFirstChatModel, startAppWithFakes, waitFor } from "../e2e/harness.mjs";

const KEY = "sk-bench-script-writer";
const ROUNDS = Number(process.env.ROUNDS || 5);
const EVENT_COUNT = 2000;
const PROJECTS = 20;
const EPISODES = 100;
const GOAL = 1.5;
const WRITE_INTERVAL_MS = 250;

// 2,000 events of about 100 bytes of script text each: about 200 KB.
function answerEvents() {
  const events = [];
  let bytes = 0;
  for (let i = 0; i < EVENT_COUNT; i++) {
    let content = i % 40 === 0 ? `\nSCENE ${i / 40 + 1}\n【景别】中景 → 特写\n△ ` : `林风推门 ${i}，雨声渐密。`;
    while (Buffer.byteLength(content) < 100) content += "雨";
    events.push({ choices: [{ index: 0, delta: { content } }] });
    bytes += Buffer.byteLength(content);
  }
  return { events, bytes };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const { events, bytes } = answerEvents();
const app = await startAppWithFakes({ name: "script_writer_bench" });
let chatId;
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await waitFor("the test hooks", () => app.run("return !!window.__corvalendixTest?.scriptWriter;"));
  const call = async (label, body, ...args) => {
    const { value, error } = await app.runAsync(body, ...args);
    if (error) throw new Error(`${label}: ${error}`);
    return value;
  };
  chatId = await keyFirstChatModel(app, KEY);
  await app.scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ sse: { events, split: "mid-line" } }] });
  console.log(`${(bytes / 1e3).toFixed(0)} KB script in ${EVENT_COUNT} events; ${PROJECTS} stored projects of ${EPISODES} episodes each`);

  const writer = `return await window.__corvalendixTest.scriptWriter.throughWriter(${PROJECTS}, ${EPISODES});`;
  const bare = "return await window.__corvalendixTest.scriptWriter.bare();";
  // Warm both paths once so neither pays for first-use code in the figures.
  const expected = (await call("bare warm-up", bare)).chars;
  await call("writer warm-up", writer);

  const ours = [];
  const base = [];
  for (let r = 0; r < ROUNDS; r++) {
    for (const which of r % 2 ? ["writer", "bare"] : ["bare", "writer"]) {
      const run = await call(which, which === "writer" ? writer : bare);
      if (run.chars !== expected) throw new Error(`${which} kept ${run.chars} characters, the stream has ${expected}`);
      (which === "writer" ? ours : base).push(run);
    }
  }
  const a = median(base.map((x) => x.ms));
  const b = median(ours.map((x) => x.ms));
  console.log(`bare text area:      median ${a.toFixed(0)} ms (${base.map((x) => x.ms.toFixed(0)).join(", ")}), ${expected} characters`);
  console.log(`through the writer:  median ${b.toFixed(0)} ms (${ours.map((x) => x.ms.toFixed(0)).join(", ")})`);
  const writes = ours.map((x) => x.writes);
  const allowed = ours.map((x) => Math.floor(x.ms / WRITE_INTERVAL_MS) + 1);
  console.log(`project-list writes per stream: ${writes.join(", ")} (allowed at most ${allowed.join(", ")})`);
  const r = b / a;
  console.log(`ratio ${r.toFixed(2)}x (goal ≤ ${GOAL}x) ${r <= GOAL ? "met" : "MISSED"}`);
} finally {
  try {
    if (chatId) await app.runAsync(`const store = window.__corvalendixTest.apiConfig; store.updateConfig(arguments[0], { key: "" }); await store.flushSecrets();`, chatId);
  } finally {
    await app.stop();
  }
}
