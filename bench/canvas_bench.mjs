// Canvas figures in the real page, for this build and for the build before the change, side by
// side: pan frame, zoom step and node drag frame medians, and renders of node bodies already on
// the canvas per pan frame (the build before has no counter: n/a), with 1,000 nodes / 1,500
// connections and 4,000 / 6,000, in the app's WebKitGTK page and in Debian's Chromium.
//
// Run by hand: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/canvas_bench.mjs
//   CANVAS_BENCH_REFERENCE  a folder holding a reference build (`corvalendix` and `dist/`);
//                           without it the bench builds REFERENCE_COMMIT (default: the merge
//                           base of HEAD and main) once into a cache folder under the temp folder.
//   CORVALENDIX_BINARY      this build's executable (default build/corvalendix; dist/ beside the repo).
//   CHROMIUM (default /usr/bin/chromium); SKIP_WEBKIT=1, SKIP_CHROMIUM=1, SKIP_REFERENCE=1;
//   PAN_FRAMES, ZOOM_STEPS, DRAG_FRAMES.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, createReadStream, existsSync, mkdirSync, rmSync, statSync, symlinkSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const SELF = fileURLToPath(import.meta.url);
const PAN_FRAMES = Number(process.env.PAN_FRAMES || 120);
const ZOOM_STEPS = Number(process.env.ZOOM_STEPS || 40);
const DRAG_FRAMES = Number(process.env.DRAG_FRAMES || 60);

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

const CASES = [
  { label: "empty canvas (floor)", doc: makeDocument(0, 0) },
  { label: "1000 nodes, 1500 edges", doc: makeDocument(1000, 1500) },
  { label: "4000 nodes, 6000 edges", doc: makeDocument(4000, 6000) },
];

// Runs in the page. Every figure is one frame's cost, up to the end of the frame's rendering
// update (style, layout, paint), taken from a message posted in the frame.
async function measureInPage({ doc, panFrames, zoomSteps, dragFrames }) {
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
    if (t.length === 0) return null;
    const s = [...t].sort((a, b) => a - b);
    return { median: s[s.length >> 1], p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] };
  };
  const counts = () => (typeof api.renderCounts === "function" ? api.renderCounts() : null);

  /** Pan and drag: the input lands between frames; the cost runs from the start of the next frame. */
  const frameAfterInput = (input) => new Promise((resolve) => {
    let t0 = 0;
    requestAnimationFrame(() => {
      t0 = performance.now();
    });
    input();
    requestAnimationFrame(() => {
      void content.getBoundingClientRect();
      afterRender().then((t1) => resolve(t1 - t0));
    });
  });

  /**
   * Zoom: the wheel event lands at the start of a frame and the cost runs to the end of the
   * rendering of the frame that first shows the new transform, so a step whose work is put off to
   * a later task also pays for waiting on the next frame.
   */
  const stepAtFrameStart = (input, changed) => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const t0 = performance.now();
      const before = changed();
      const finish = () => {
        void content.getBoundingClientRect();
        afterRender().then((t1) => resolve(t1 - t0));
      };
      input();
      if (changed() !== before) {
        finish();
        return;
      }
      const mo = new MutationObserver(() => {
        if (changed() === before) return;
        mo.disconnect();
        requestAnimationFrame(finish);
      });
      mo.observe(content, { attributes: true, attributeFilter: ["style"] });
    });
  });

  const y = 400;
  const mouse = (type, target, cx, cy = y) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: cx, clientY: cy }));

  // ---- pan ----
  const pan = [];
  let drawnPanning = 0;
  let bodyRenders = 0;
  let bodyMounts = 0;
  let frameRenders = 0;
  let countedFrames = 0;
  let x = 600;
  for (let round = 0; round < 3; round++) {
    mouse("mousedown", canvas, x);
    // Past the 4 px threshold: the pan begins (and the frames switch to their moving form).
    x += 6;
    mouse("mousemove", window, x);
    await frame();
    await frame();
    const start = counts();
    const dir = round % 2 ? -1 : 1;
    for (let i = 0; i < panFrames / 3; i++) {
      pan.push(await frameAfterInput(() => {
        x += dir * 8;
        mouse("mousemove", window, x);
      }));
    }
    const end = counts();
    if (start && end) {
      bodyRenders += end.body - start.body;
      bodyMounts += end.bodyMounts - start.bodyMounts;
      frameRenders += end.frame - start.frame;
      countedFrames += panFrames / 3;
    }
    drawnPanning = Math.max(drawnPanning, rendered());
    mouse("mouseup", window, x);
    for (let i = 0; i < 5; i++) await frame();
  }

  // ---- zoom: one wheel notch per step, out and back in around the middle of the canvas ----
  const zoom = [];
  const rect = canvas.getBoundingClientRect();
  for (let i = 0; i < zoomSteps; i++) {
    zoom.push(await stepAtFrameStart(() => {
      canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: i % 2 ? -100 : 100, clientX: rect.width / 2, clientY: rect.height / 2 }));
    }, () => content.style.transform));
    await frame();
    await frame();
  }
  // Let the gesture settle before the drag.
  await new Promise((r) => setTimeout(r, 500));
  for (let i = 0; i < 5; i++) await frame();

  // ---- node drag: the drawn node nearest the middle ----
  const drag = [];
  const mid = { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  const target = [...document.querySelectorAll(".node-wrapper")].map((el) => ({ el, r: el.getBoundingClientRect() }))
    .filter(({ r }) => r.width > 0)
    .sort((a, b) => Math.hypot(a.r.x + a.r.width / 2 - mid.x, a.r.y + a.r.height / 2 - mid.y) - Math.hypot(b.r.x + b.r.width / 2 - mid.x, b.r.y + b.r.height / 2 - mid.y))[0];
  if (target) {
    const { el, r } = target;
    let dx = r.x + r.width / 2;
    const dy = r.y + r.height / 2;
    mouse("mousedown", el, dx, dy);
    await frame();
    await frame();
    for (let i = 0; i < dragFrames; i++) {
      const dir = Math.floor(i / 20) % 2 ? -1 : 1;
      drag.push(await frameAfterInput(() => {
        dx += dir * 6;
        mouse("mousemove", window, dx, dy);
      }));
    }
    mouse("mouseup", window, dx, dy);
    for (let i = 0; i < 5; i++) await frame();
  }

  return {
    drawnNodes, drawnEdges, drawnPanning, pan: stats(pan), zoom: stats(zoom), drag: stats(drag),
    bodyRendersPerPanFrame: countedFrames ? bodyRenders / countedFrames : null,
    bodyMountsPerPanFrame: countedFrames ? bodyMounts / countedFrames : null,
    frameRendersPerPanFrame: countedFrames ? frameRenders / countedFrames : null,
  };
}

const script = (args) => `return await (${measureInPage.toString()})(${JSON.stringify(args)});`;
const ARGS = { panFrames: PAN_FRAMES, zoomSteps: ZOOM_STEPS, dragFrames: DRAG_FRAMES };

// ---- WebKitGTK: one child process per build, since the harness binds its executable at load ----

async function webkitWorker() {
  const { startApp } = await import("../e2e/harness.mjs");
  const app = await startApp({ name: "canvas-bench" });
  try {
    await app.driver.manage().setTimeouts({ script: 900_000 });
    for (const c of CASES) {
      const result = await app.runAsync(script({ doc: c.doc, ...ARGS })).catch((e) => {
        throw new Error(`${c.label}: ${e.message}`);
      });
      if (result.error) throw new Error(`${c.label}: ${result.error}`);
      process.stdout.write(`${JSON.stringify({ label: c.label, result: result.value })}\n`);
    }
  } finally {
    await app.stop();
  }
}

function runWebkit(binary) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [SELF], { env: { ...process.env, CANVAS_BENCH_WORKER: "webkit", CORVALENDIX_BINARY: binary }, stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.on("error", reject);
    child.on("exit", (code) => {
      if (code !== 0) return reject(new Error(`the WebKitGTK run of ${binary} ended with ${code}`));
      resolve(new Map(out.trim().split("\n").filter(Boolean).map((line) => {
        const { label, result } = JSON.parse(line);
        return [label, result];
      })));
    });
  });
}

// ---- Chromium: the page of a dist/ folder served on loopback, in browser mode ----

function serveDist(dist) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png", ".wasm": "application/wasm" };
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, "");
    let file = path.join(dist, rel || "index.html");
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(dist, "index.html");
    res.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

async function runChromium(pw, dist) {
  const server = await serveDist(dist);
  const browser = await pw.chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForSelector("#canvas-bg");
    const results = new Map();
    for (const c of CASES) results.set(c.label, await page.evaluate(`(async () => { ${script({ doc: c.doc, ...ARGS })} })()`));
    return results;
  } finally {
    await browser.close();
    server.close();
  }
}

// ---- the reference build ----

const git = (...args) => execFileSync("git", ["-C", ROOT, ...args], { encoding: "utf8" }).trim();

/** A folder with `corvalendix` and `dist/` built from the reference commit, made once and kept. */
function referenceBuild() {
  if (process.env.CANVAS_BENCH_REFERENCE) return path.resolve(process.env.CANVAS_BENCH_REFERENCE);
  const commit = git("rev-parse", process.env.REFERENCE_COMMIT || git("merge-base", "HEAD", "main"));
  // Once the branch is merged the merge base is the branch itself: nothing to compare against.
  if (!process.env.REFERENCE_COMMIT && commit === git("rev-parse", "HEAD")) throw new Error("HEAD is already in main; name the commit before the change in REFERENCE_COMMIT");
  const out = path.join(tmpdir(), `corvalendix-canvas-bench-${commit.slice(0, 12)}`);
  if (existsSync(path.join(out, "corvalendix")) && existsSync(path.join(out, "dist", "index.html"))) return out;
  console.log(`building the reference ${commit.slice(0, 12)} into ${out} (once; several minutes)`);
  const tree = `${out}-tree`;
  rmSync(tree, { recursive: true, force: true });
  git("worktree", "add", "--detach", tree, commit);
  try {
    symlinkSync(path.join(ROOT, "node_modules"), path.join(tree, "node_modules"));
    const run = (cmd, args) => execFileSync(cmd, args, { cwd: tree, stdio: ["ignore", "ignore", "inherit"] });
    run("npx", ["vite", "build"]);
    run("cmake", ["-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCORVALENDIX_TESTS=OFF"]);
    run("cmake", ["--build", "build", "-j4", "--target", "corvalendix"]);
    mkdirSync(out, { recursive: true });
    cpSync(path.join(tree, "build", "corvalendix"), path.join(out, "corvalendix"));
    cpSync(path.join(tree, "dist"), path.join(out, "dist"), { recursive: true });
  } finally {
    git("worktree", "remove", "--force", tree);
  }
  return out;
}

// ---- report ----

const ms = (s) => (s ? `${s.median.toFixed(1).padStart(6)} ms (p95 ${s.p95.toFixed(1).padStart(6)})` : "     n/a".padEnd(24));
const num = (v) => (v === null || v === undefined ? "n/a" : v.toFixed(2));

function report(engine, runs) {
  console.log(`\n== ${engine}`);
  for (const c of CASES) {
    console.log(`-- ${c.label}`);
    const rows = [
      ["pan frame median", (r) => ms(r.pan), "< 8 ms"],
      ["zoom step median", (r) => ms(r.zoom), "< 16 ms at 1000; 4000 within 1.5x"],
      ["node drag frame median", (r) => ms(r.drag), "< 16 ms at 1000"],
      ["body renders per pan frame", (r) => num(r.bodyRendersPerPanFrame).padStart(6).padEnd(24), "0"],
      ["  of them through the frame", (r) => num(r.frameRendersPerPanFrame).padStart(6).padEnd(24), "0 (node frame renders; the rest come from the body's own reads)"],
      ["  bodies coming into view", (r) => num(r.bodyMountsPerPanFrame).padStart(6).padEnd(24), "(first renders, not counted above)"],
    ];
    for (const [name, show, goal] of rows) {
      const cells = runs.map(({ label, results }) => `${label}: ${show(results.get(c.label))}`);
      console.log(`   ${name.padEnd(27)} ${cells.join("   ")}   goal ${goal}`);
    }
    const drawn = runs.map(({ label, results }) => {
      const r = results.get(c.label);
      return `${label}: ${r.drawnNodes} at rest, ${r.drawnPanning} panning, ${r.drawnEdges} edges`;
    });
    console.log(`   ${"drawn nodes".padEnd(27)} ${drawn.join("   ")}`);
  }
}

async function main() {
  const binary = process.env.CORVALENDIX_BINARY ? path.resolve(process.env.CORVALENDIX_BINARY) : path.join(ROOT, "build", "corvalendix");
  const builds = [];
  if (!process.env.SKIP_REFERENCE) {
    let ref = null;
    try {
      ref = referenceBuild();
    } catch (e) {
      console.log(`reference skipped (set CANVAS_BENCH_REFERENCE or REFERENCE_COMMIT): ${e.message}`);
    }
    if (ref) builds.push({ label: "before", binary: path.join(ref, "corvalendix"), dist: path.join(ref, "dist") });
  }
  builds.push({ label: "now", binary, dist: path.join(ROOT, "dist") });
  for (const b of builds) if (!existsSync(path.join(b.dist, "index.html"))) throw new Error(`${b.dist} is missing: build first (npm run build)`);
  console.log(`canvas benchmark: ${PAN_FRAMES} pan frames, ${ZOOM_STEPS} zoom steps, ${DRAG_FRAMES} drag frames per case`);

  if (!process.env.SKIP_WEBKIT) {
    const runs = [];
    for (const b of builds) {
      if (!existsSync(b.binary)) throw new Error(`${b.binary} is missing: run scripts/build.sh first`);
      runs.push({ label: b.label, results: await runWebkit(b.binary) });
    }
    report("WebKitGTK (the app's page)", runs);
  }
  if (!process.env.SKIP_CHROMIUM) {
    let pw = null;
    try {
      pw = await import("playwright-core");
    } catch {
      console.log("\nChromium skipped: playwright-core is not installed");
    }
    const executable = process.env.CHROMIUM || "/usr/bin/chromium";
    if (pw && !existsSync(executable)) console.log(`\nChromium skipped: ${executable} is missing`);
    else if (pw) {
      const runs = [];
      for (const b of builds) runs.push({ label: b.label, results: await runChromium(pw, b.dist) });
      report("Chromium (browser mode)", runs);
    }
  }
}

if (process.env.CANVAS_BENCH_WORKER === "webkit") await webkitWorker();
else await main();
