// Canvas figures in the real page: time per pan frame and per zoom step with 1,000 nodes and
// 1,500 connections, in the app's WebKitGTK page and in Debian's Chromium, plus the same pan at
// 4,000 nodes to show the cost follows the drawn nodes, not the document.
// Run by hand: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/canvas_bench.mjs
// CORVALENDIX_BINARY picks the build; CHROMIUM (default /usr/bin/chromium); SKIP_WEBKIT=1, SKIP_CHROMIUM=1.
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startApp } from "../e2e/harness.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const DIST = path.join(ROOT, "dist");
const PAN_FRAMES = Number(process.env.PAN_FRAMES || 120);
const ZOOM_STEPS = Number(process.env.ZOOM_STEPS || 40);

/** A grid of text nodes; each links to its right neighbour and, for the first rows, the one below. */
function makeDocument(count, edges) {
  const cols = 40;
  const nodes = Array.from({ length: count }, (_, i) => ({
    id: `n${i}`, type: "text-node", x: (i % cols) * 420, y: Math.floor(i / cols) * 380, width: 360, height: 280,
    content: "", prompt: "", settings: {}, nodeName: `文本节点_${i}`,
  }));
  const connections = [];
  for (let i = 0; i < count && connections.length < edges; i++) if ((i + 1) % cols !== 0 && i + 1 < count) connections.push({ id: `r${i}`, from: `n${i}`, to: `n${i + 1}` });
  for (let i = 0; i + cols < count && connections.length < edges; i++) connections.push({ id: `d${i}`, from: `n${i}`, to: `n${i + cols}` });
  return { nodes, connections, groups: [], view: { x: -2000, y: -1500, zoom: 0.5 } };
}

// Runs in the page. Pan: each frame a pointer move; the frame's cost runs from the first
// animation-frame callback to the end of its rendering update (style, layout, paint), measured
// with a message posted from the last callback. Zoom: one wheel notch, from the event to the
// committed render with style and layout done.
async function measureInPage({ doc, panFrames, zoomSteps }) {
  const api = window.__corvalendixCanvas;
  if (!api) throw new Error("the canvas automation hook is missing (navigator.webdriver is not set)");
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const afterRender = () => new Promise((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r(performance.now());
    ch.port2.postMessage(0);
  });
  api.loadDocument(doc);
  for (let i = 0; i < 10; i++) await frame();
  const canvas = document.getElementById("canvas-bg");
  const content = document.querySelector("[data-testid=canvas-content]");
  const rendered = () => document.querySelectorAll(".node-wrapper").length;
  const drawnNodes = rendered();
  const drawnEdges = document.querySelectorAll("[data-connection-id]").length;
  const stats = (t) => {
    const s = [...t].sort((a, b) => a - b);
    return { median: s[s.length >> 1], p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] };
  };

  const pan = [];
  let drawnPanning = 0;
  let x = 600;
  const y = 400;
  const mouse = (type, target, cx) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: cx, clientY: y }));
  for (let round = 0; round < 3; round++) {
    mouse("mousedown", canvas, x);
    // Past the 4 px threshold: the pan begins.
    x += 6;
    mouse("mousemove", window, x);
    await frame();
    const dir = round % 2 ? -1 : 1;
    for (let i = 0; i < panFrames / 3; i++) {
      await new Promise((resolve) => {
        let t0 = 0;
        requestAnimationFrame(() => {
          t0 = performance.now();
        });
        x += dir * 8;
        mouse("mousemove", window, x);
        requestAnimationFrame(() => {
          void content.getBoundingClientRect();
          afterRender().then((t1) => {
            pan.push(t1 - t0);
            resolve();
          });
        });
      });
    }
    drawnPanning = Math.max(drawnPanning, rendered());
    mouse("mouseup", window, x);
    await frame();
    await frame();
  }

  const zoom = [];
  const rect = canvas.getBoundingClientRect();
  for (let i = 0; i < zoomSteps; i++) {
    const before = content.style.transform;
    const t0 = performance.now();
    const changed = new Promise((resolve) => {
      const mo = new MutationObserver(() => {
        if (content.style.transform === before) return;
        mo.disconnect();
        void content.getBoundingClientRect();
        void document.body.offsetHeight;
        resolve(performance.now());
      });
      mo.observe(content, { attributes: true, attributeFilter: ["style"] });
    });
    // Out and back in, around the middle of the canvas.
    canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: i % 2 ? -100 : 100, clientX: rect.width / 2, clientY: rect.height / 2 }));
    zoom.push((await changed) - t0);
    await frame();
    await frame();
  }
  return { drawnNodes, drawnEdges, drawnPanning, pan: stats(pan), zoom: stats(zoom) };
}

const script = (args) => `return (${measureInPage.toString()})(${JSON.stringify(args)});`;

function report(where, label, r) {
  const f = (v) => v.toFixed(2).padStart(6);
  console.log(`${where.padEnd(9)} ${label.padEnd(26)} pan frame median ${f(r.pan.median)} ms  p95 ${f(r.pan.p95)} ms | zoom step median ${f(r.zoom.median)} ms  p95 ${f(r.zoom.p95)} ms | drawn: ${r.drawnNodes} nodes at rest, ${r.drawnPanning} while panning, ${r.drawnEdges} edges`);
}

const CASES = [
  { label: "empty canvas (reference)", doc: makeDocument(0, 0) },
  { label: "1000 nodes, 1500 edges", doc: makeDocument(1000, 1500) },
  { label: "4000 nodes, 6000 edges", doc: makeDocument(4000, 6000) },
];

async function webkit() {
  const app = await startApp({ name: "canvas-bench" });
  try {
    await app.driver.manage().setTimeouts({ script: 600_000 });
    for (const c of CASES) {
      const result = await app.runAsync(script({ doc: c.doc, panFrames: PAN_FRAMES, zoomSteps: ZOOM_STEPS }).replace(/^return /, "return await "));
      if (result.error) throw new Error(result.error);
      report("WebKitGTK", c.label, result.value);
    }
  } finally {
    await app.stop();
  }
}

// Serves dist/ on loopback for Chromium; the page falls back to browser mode without the shell.
function serveDist() {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png" };
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, "");
    let file = path.join(DIST, rel || "index.html");
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(DIST, "index.html");
    res.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function chromium() {
  let pw;
  try {
    pw = await import("playwright-core");
  } catch {
    console.log("Chromium   skipped: playwright-core is not installed");
    return;
  }
  const executablePath = process.env.CHROMIUM || "/usr/bin/chromium";
  if (!existsSync(executablePath)) {
    console.log(`Chromium   skipped: ${executablePath} is missing`);
    return;
  }
  const server = await serveDist();
  const browser = await pw.chromium.launch({ executablePath, headless: true, args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForSelector("#canvas-bg");
    for (const c of CASES) {
      const result = await page.evaluate(`(async () => { ${script({ doc: c.doc, panFrames: PAN_FRAMES, zoomSteps: ZOOM_STEPS }).replace(/^return /, "return await ")} })()`);
      report("Chromium", c.label, result);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

if (!existsSync(path.join(DIST, "index.html"))) throw new Error("dist/ is missing: run npm run build first");
console.log(`canvas benchmark: ${PAN_FRAMES} pan frames, ${ZOOM_STEPS} zoom steps per case; goal: a pan frame under 8 ms median at 1000 nodes`);
if (!process.env.SKIP_WEBKIT) await webkit();
if (!process.env.SKIP_CHROMIUM) await chromium();
