// A 1 MB chat answer streamed live into a text node's run with 300 other nodes on the canvas (and
// the one picture its run button needs), against readChatStream reading the same answer from the
// same fake server alone, in the same page and run (goal: at most 2x). Also the longest
// main-thread gap during each (WebKit has no long-task observer: the gaps between setTimeout and
// requestAnimationFrame ticks; goal: none over 50 ms).
// Run by hand (after scripts/build.sh with tests on):
//   flock /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/text_node_stream_bench.mjs
import { compareStreamRun } from "./chat-stream-compare.mjs";

const KEY = "sk-bench-text-node-stream";
const ROUNDS = Number(process.env.ROUNDS || 3);
const OTHERS = Number(process.env.OTHERS || 300);
const SPLIT = process.env.SPLIT || "mid-line";
const GOAL = 2;
const GAP_GOAL_MS = 50;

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

await compareStreamRun({
  name: "text_node_stream_bench", key: KEY, goal: GOAL, gapGoalMs: GAP_GOAL_MS, rounds: ROUNDS, others: OTHERS, split: SPLIT, subject: "a text node",
  setup: SETUP, nodeRun: NODE_RUN,
});
