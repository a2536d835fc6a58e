// A 1 MB Markdown chat reply in 20,000 pieces streamed into the open chat panel (sent from its own button, shown
// as Markdown while it arrives), timed to the final rendered message, against readChatStream
// reading the same answer from the same fake server alone, in the same page and run (goal: at
// most 2x). Also the longest main-thread gap during each (goal: no frame over 100 ms).
// Run by hand (after scripts/build.sh with tests on):
//   flock -o /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/chat_panel_bench.mjs
import { compareStreamRun } from "./chat-stream-compare.mjs";

const KEY = "sk-bench-chat-panel";
const ROUNDS = Number(process.env.ROUNDS || 3);
const SPLIT = process.env.SPLIT || "mid-line";
const GOAL = 2;
const GAP_GOAL_MS = 100;
const DELTAS = Number(process.env.DELTAS || 20_000);

// About 1 MB of Markdown (headings, paragraphs with emphasis, lists, code) cut into DELTAS pieces.
function markdownAnswer(size, count) {
  let text = "";
  for (let i = 0; Buffer.byteLength(text) < size; i++) {
    text += `## 第${i}节 fox\n\n这一段讲**狐狸**和 \`code ${i}\` 的故事，quick brown fox jumps over the lazy dog。\n\n`;
    text += `- 要点 ${i}.1\n- 要点 ${i}.2 *斜体*\n\n`;
    if (i % 10 === 0) text += "```js\nconst fox = " + i + ";\n```\n\n";
  }
  const step = Math.ceil(text.length / count);
  const events = [];
  for (let at = 0; at < text.length; at += step) events.push({ choices: [{ index: 0, delta: { content: text.slice(at, at + step) } }] });
  const length = events.reduce((n, e) => n + Buffer.byteLength(`data: ${JSON.stringify(e)}\n\n`), 0);
  return { events, length };
}

// The chat opened docked, on the keyed model, with an empty canvas behind it.
const SETUP = `
  const [chatId] = arguments;
  window.alert = (m) => void (window.__benchAlerts ??= []).push(String(m));
  window.__corvalendixCanvas.loadDocument({ nodes: [], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  window.__corvalendixTest.editor.getState().setPanelFlag("chatOpen", true);
  for (let i = 0; i < 200 && !document.querySelector('[data-testid="chat-panel"] select[aria-label="对话模型"]'); i++) await window.__benchFrame();
  const select = document.querySelector('[data-testid="chat-panel"] select[aria-label="对话模型"]');
  if (!select) throw new Error("the chat panel did not open");
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, chatId);
  select.dispatchEvent(new Event("change", { bubbles: true }));
  for (let i = 0; i < 10; i++) await window.__benchFrame();
  return 0;
`;

// One send from a fresh conversation, timed until the reply is drawn whole and the send has ended.
const NODE_RUN = `
  const editor = window.__corvalendixTest.editor;
  editor.getState().setChatSessions([]);
  for (let i = 0; i < 5; i++) await window.__benchFrame();
  const box = document.querySelector('[data-testid="chat-input"]');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "写一段故事");
  box.dispatchEvent(new Event("input", { bubbles: true }));
  await window.__benchFrame();
  const button = document.querySelector('[data-testid="chat-send"]');
  if (!button || button.disabled) throw new Error("the send button is not ready");
  window.__benchAlerts = [];
  const reply = () => editor.getState().chatSessions[0]?.messages?.at(-1);
  const stop = window.__benchGaps();
  const t0 = performance.now();
  button.click();
  let shown = 0;
  for (;;) {
    const last = reply();
    const idle = document.querySelector('[data-testid="chat-send"]');
    if (idle && last?.role === "assistant" && last.content) {
      const bubble = document.querySelector('[data-message-id="' + last.id + '"] [data-message-text][data-complete]');
      shown = bubble ? bubble.textContent.length : 0;
      if (shown) break;
    }
    if (window.__benchAlerts.length) throw new Error("the send alerted: " + window.__benchAlerts.join(" | "));
    if (performance.now() - t0 > 300000) throw new Error("the reply did not finish");
    await new Promise((r) => setTimeout(r, 5));
  }
  const ms = performance.now() - t0;
  const gaps = stop();
  const text = String(reply().content);
  if (text.startsWith("❌")) throw new Error("the send failed: " + text.slice(0, 200));
  return { ms, gaps, chars: text.length, shown };
`;

await compareStreamRun({
  name: "chat_panel_bench", key: KEY, goal: GOAL, gapGoalMs: GAP_GOAL_MS, rounds: ROUNDS, others: 0, split: SPLIT, subject: "the chat panel",
  setup: SETUP, nodeRun: NODE_RUN, answer: markdownAnswer(1 << 20, DELTAS),
});
