// The chat reader's cost over the least a reader must do: a 1 MB event-stream answer (about
// 16,000 "data: " events, Chinese and ASCII text) read in 4 KiB and in 64-byte reads through
// readChatStream, against a bare decode-split-parse loop over the same reads in the same run
// (goal: at most 1.3x). Both read a ReadableStream of the same pieces; the reader's module is the
// app's own source, turned into JavaScript by the TypeScript compiler.
// Run by hand: node bench/chat_stream_bench.mjs
//   BENCH_RUNS (default 15) rounds, each alternating ours and the bare loop; medians are printed.
// Exits non-zero only when the run itself fails; a missed goal is printed.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { ratio } from "./reference.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const RUNS = Number(process.env.BENCH_RUNS || 15);
const GOAL = 1.3;
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

const source = readFileSync(path.join(ROOT, "frontend/chat/chatStream.ts"), "utf8");
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
const { readChatStream, deltaContent } = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString("base64")}`);

function answerBytes(size) {
  const lines = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const line = `data: ${JSON.stringify({ id: "c", object: "chat.completion.chunk", choices: [{ index: 0, delta: { content: i % 3 ? `第${i}段 狐狸` : ` fox ${i} ` } }] })}\n\n`;
    lines.push(line);
    length += Buffer.byteLength(line);
  }
  lines.push("data: [DONE]\n\n");
  return Buffer.from(lines.join(""), "utf8");
}

function streamOf(bytes, readSize) {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.subarray(at, at + readSize));
      at += readSize;
    },
  });
}

// What any reader must do: decode, split at line breaks, parse the data lines, join the content.
async function bareLoop(stream) {
  const reader = stream.getReader();
  const decoder = new TextDecoder();
  let pending = "";
  let text = "";
  const take = (line) => {
    const t = line.trim();
    if (!t.startsWith("data: ") || t === "data: [DONE]") return;
    try {
      text += JSON.parse(t.slice(6)).choices[0].delta.content ?? "";
    } catch {
      // skipped like the reader does
    }
  };
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pending += decoder.decode(value, { stream: true });
    const lines = pending.split("\n");
    pending = lines.pop();
    for (const line of lines) take(line);
  }
  take(pending + decoder.decode());
  return text;
}

async function ours(stream) {
  return (await readChatStream(new Response(stream), { pick: deltaContent })).text;
}

async function timed(fn, bytes, readSize) {
  const stream = streamOf(bytes, readSize);
  const start = performance.now();
  const text = await fn(stream);
  return { ms: performance.now() - start, text };
}

const bytes = answerBytes(1 << 20);
let failed = false;
for (const readSize of [4096, 64]) {
  // Warm both paths so the compiler's work is not in the first figure.
  const expected = (await timed(bareLoop, bytes, readSize)).text;
  await timed(ours, bytes, readSize);
  const mine = [];
  const bare = [];
  for (let i = 0; i < RUNS; i++) {
    const a = await timed(ours, bytes, readSize);
    const b = await timed(bareLoop, bytes, readSize);
    if (a.text !== expected) throw new Error(`the reader's text differs from the bare loop's at ${readSize}-byte reads`);
    mine.push(a.ms);
    bare.push(b.ms);
  }
  const r = ratio(median(mine), median(bare));
  const met = Number(r) <= GOAL;
  failed ||= !met;
  console.log(
    `${(bytes.length / 1e6).toFixed(2)} MB in ${readSize}-byte reads: readChatStream ${median(mine).toFixed(1)} ms, bare loop ${median(bare).toFixed(1)} ms, ratio ${r} (goal ≤ ${GOAL}) ${met ? "met" : "MISSED"}`,
  );
}
if (failed) console.log("goal missed");
