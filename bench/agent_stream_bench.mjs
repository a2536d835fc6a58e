// A 1 MB chat answer streamed live into a custom agent's run with 300 other nodes on the canvas,
// against readChatStream reading the same answer from the same fake server alone, in the same page
// and run (goal: at most 1.5x). Also the longest main-thread gap during each (the gaps between
// setTimeout and requestAnimationFrame ticks).
// Run by hand (after scripts/build.sh with tests on):
//   flock /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/agent_stream_bench.mjs
import { compareStreamRun } from "./chat-stream-compare.mjs";

const KEY = "sk-bench-agent-stream";
const ROUNDS = Number(process.env.ROUNDS || 3);
const OTHERS = Number(process.env.OTHERS || 300);
const SPLIT = process.env.SPLIT || "mid-line";
const GOAL = 1.5;
const GAP_GOAL_MS = 50;

const SETUP = `
  const [chatId, others] = arguments;
  window.alert = (m) => void (window.__benchAlerts ??= []).push(String(m));
  const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 260, height: 200, content: "", prompt: "", nodeName: id, settings: {}, ...over });
  const nodes = [];
  for (let i = 0; i < others; i++) {
    const text = "节点 " + i + " 的文字 " + "lorem ipsum ".repeat(8);
    nodes.push(node("n" + i, "text-node", 600 + (i % 20) * 290, (Math.floor(i / 20)) * 230, { prompt: text, settings: { text } }));
  }
  nodes.push(node("a", "custom-agent", 40, 40, { width: 500, height: 800, settings: { modelStage1: chatId, modelStage2: chatId, userPrompt: "写一段故事" } }));
  window.__corvalendixCanvas.loadDocument({ nodes, connections: [], view: { x: 0, y: 0, zoom: 0.6 } });
  for (let i = 0; i < 30; i++) await window.__benchFrame();
  return document.querySelectorAll(".node-wrapper[data-node-id]").length;
`;

// The agent's run: "运行" pressed, timed until the answer is stored in the node.
const NODE_RUN = `
  const editor = window.__corvalendixTest.editor;
  const own = () => editor.getState().nodes.find((n) => n.id === "a");
  editor.getState().updateNodeSettings("a", { outputContent: "" });
  for (let i = 0; i < 5; i++) await window.__benchFrame();
  const button = document.querySelector('[data-node-id="a"] [data-testid="agent-run"]');
  if (!button) throw new Error("no run button on the agent");
  window.__benchAlerts = [];
  const stop = window.__benchGaps();
  const t0 = performance.now();
  button.click();
  for (;;) {
    const s = own().settings;
    if (s.outputContent && s._agentRunning === false) break;
    if (window.__benchAlerts.length) throw new Error("the run alerted: " + window.__benchAlerts.join(" | "));
    if (performance.now() - t0 > 300000) throw new Error("the run did not finish");
    await new Promise((r) => setTimeout(r, 5));
  }
  const ms = performance.now() - t0;
  const gaps = stop();
  return { ms, gaps, chars: String(own().settings.outputContent).length };
`;

await compareStreamRun({
  name: "agent_stream_bench", key: KEY, goal: GOAL, gapGoalMs: GAP_GOAL_MS, rounds: ROUNDS, others: OTHERS, split: SPLIT, subject: "an agent",
  setup: SETUP, nodeRun: NODE_RUN,
});
