// A picture node holding a 25 MiB image data URL, in the real page: the first render (until the
// node's <img> has loaded its blob URL) against later renders of the same node (an unrelated
// setting, a zoom, a selection, the document set again), which must keep the same blob URL
// (goal: later/first at most 0.1x). A remount (scrolled out of view and back) is timed apart:
// the node's cache goes with it, so that one makes a new blob URL.
// Run by hand (after scripts/build.sh with tests on):
//   flock /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/input_image_display_bench.mjs
import { startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";

const MIB = Number(process.env.DATA_URL_MIB || 25);
const ROUNDS = Number(process.env.ROUNDS || 3);
const LATER = Number(process.env.LATER || 5);
const GOAL = 0.1;

// A small noisy JPEG padded after its end marker up to the size: it decodes like any JPEG, and
// its text is as long as a 25 MiB upload's. One byte of padding differs per round.
const MAKE = `
  const [mib] = arguments;
  const c = document.createElement("canvas");
  c.width = 1600; c.height = 1200;
  const ctx = c.getContext("2d");
  const img = ctx.createImageData(c.width, c.height);
  let s = 7;
  for (let i = 0; i < img.data.length; i += 4) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    img.data[i] = s >>> 24; img.data[i + 1] = (s >>> 16) & 255; img.data[i + 2] = (s >>> 8) & 255; img.data[i + 3] = 255;
  }
  ctx.putImageData(img, 0, 0);
  const jpeg = new Uint8Array(await (await new Promise((r) => c.toBlob(r, "image/jpeg", 0.92))).arrayBuffer());
  const prefix = "data:image/jpeg;base64,";
  const bytes = Math.floor((mib * 1024 * 1024 - prefix.length) / 4) * 3;
  if (bytes < jpeg.length) throw new Error("the picture alone is longer than the data URL asked for");
  window.__benchPadded = (round) => {
    const all = new Uint8Array(bytes);
    all.set(jpeg);
    all[bytes - 1] = round & 255;
    let text = "";
    for (let i = 0; i < all.length; i += 0x8000) text += String.fromCharCode.apply(null, all.subarray(i, i + 0x8000));
    return prefix + btoa(text);
  };
  return { jpeg: jpeg.length, chars: window.__benchPadded(0).length };
`;

// Shared page helpers: the node record, the node's picture, and waits on the page's own ticks.
const HELPERS = `
  window.__bench = {
    editor: () => window.__corvalendixTest.editor.getState(),
    node: (id, content) => ({ id, type: "input-image", x: 100, y: 100, width: 440, height: 330, content, prompt: "", settings: {}, nodeName: id }),
    picture: (id) => document.querySelector('[data-node-id="' + id + '"] img[data-testid="input-image-picture"]'),
    shown: (id) => { const p = window.__bench.picture(id); return p && p.src.startsWith("blob:") && p.complete && p.naturalWidth > 0 ? p : null; },
    frame: () => new Promise((r) => requestAnimationFrame(() => r())),
    task: () => new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(); ch.port2.postMessage(0); }),
    async until(what, check, limit = 120000) {
      const t0 = performance.now();
      for (;;) {
        const v = check();
        if (v) return v;
        if (performance.now() - t0 > limit) throw new Error("timed out waiting for " + what);
        await window.__bench.frame();
      }
    },
  };
  return true;
`;

// First render: the node goes into an empty document; timed until its picture has loaded.
const FIRST = `
  const [id, round] = arguments;
  const b = window.__bench;
  const content = window.__benchPadded(round);
  window.__corvalendixCanvas.loadDocument({ nodes: [], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  await b.frame();
  const t0 = performance.now();
  window.__corvalendixCanvas.loadDocument({ nodes: [b.node(id, content)], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  const p = await b.until("the first picture", () => b.shown(id));
  const ms = performance.now() - t0;
  // Let the fit to the picture's size and any late effects settle before the later renders.
  for (let i = 0; i < 20; i++) await b.frame();
  return { ms, src: b.picture(id).src, natural: p.naturalWidth + "x" + p.naturalHeight };
`;

// One later render of a kind: timed from the change until React has committed (a task after it)
// and the picture is still shown; answers the time, the renders counted and the <img> src.
const LATER_RENDER = `
  const [id, kind, i] = arguments;
  const b = window.__bench;
  const canvas = window.__corvalendixCanvas;
  const change = {
    setting: () => b.editor().updateNodeSettings(id, { benchTick: i }),
    zoom: () => b.editor().setView((v) => ({ ...v, zoom: i % 2 ? 0.9 : 1 })),
    selection: () => b.editor().setSelectedNodeId(i % 2 ? id : null),
    document: () => { const doc = canvas.getDocument(); canvas.loadDocument({ ...doc, nodes: doc.nodes.map((n) => ({ ...n, settings: { ...n.settings } })) }); },
  }[kind];
  await b.frame();
  canvas.resetRenderCounts();
  const t0 = performance.now();
  change();
  await b.task();
  await b.until("the picture after a " + kind + " change", () => b.shown(id));
  const ms = performance.now() - t0;
  const counts = canvas.renderCounts();
  await b.frame();
  return { ms, bodyRenders: counts.body + counts.bodyMounts, src: b.picture(id).src };
`;

// Scrolled far out of view until the node is gone, then back: timed until the picture shows again.
const REMOUNT = `
  const [id] = arguments;
  const b = window.__bench;
  const e = b.editor();
  const home = { ...e.view };
  e.setView({ ...home, x: home.x - 200000 });
  await b.until("the node to leave the page", () => !document.querySelector('[data-node-id="' + id + '"]'), 10000);
  await b.frame();
  const t0 = performance.now();
  e.setView(home);
  await b.until("the picture after coming back", () => b.shown(id));
  const ms = performance.now() - t0;
  for (let i = 0; i < 10; i++) await b.frame();
  return { ms, src: b.picture(id).src };
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const KINDS = ["setting", "zoom", "selection", "document"];

const app = await startApp({ name: "input_image_display_bench", binary: TEST_BINARY });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await waitFor("the test hooks", () => app.run("return !!window.__corvalendixTest && !!window.__corvalendixCanvas;"));
  const call = async (label, body, ...args) => {
    const { value, error } = await app.runAsync(body, ...args);
    if (error) throw new Error(`${label}: ${error}`);
    return value;
  };
  const made = await call("make", MAKE, MIB);
  await call("helpers", HELPERS);
  console.log(`input-image node with a ${(made.chars / 1024 / 1024).toFixed(2)} MiB JPEG data URL (a ${(made.jpeg / 1024).toFixed(0)} KiB picture, padded)`);
  // The node body's code loads with the first such node: load it once before anything is timed.
  await call("warm-up", FIRST, "warm", 255);

  const firsts = [];
  const later = Object.fromEntries(KINDS.map((k) => [k, []]));
  const remounts = [];
  let kept = true;
  let renders = Object.fromEntries(KINDS.map((k) => [k, 0]));
  for (let r = 0; r < ROUNDS; r++) {
    const id = `big${r}`;
    const first = await call("first render", FIRST, id, r);
    if (!first.src.startsWith("blob:")) throw new Error(`the picture is not shown through a blob URL: ${first.src.slice(0, 40)}`);
    firsts.push(first.ms);
    for (let i = 0; i < LATER; i++) {
      for (const kind of KINDS) {
        const one = await call(`${kind} render`, LATER_RENDER, id, kind, i + 1);
        later[kind].push(one.ms);
        renders[kind] += one.bodyRenders;
        if (one.src !== first.src) {
          kept = false;
          console.log(`  round ${r}: a ${kind} change gave the <img> another src`);
        }
      }
    }
    const back = await call("remount", REMOUNT, id);
    remounts.push({ ms: back.ms, same: back.src === first.src });
  }

  const f = median(firsts);
  console.log(`first render: median ${f.toFixed(0)} ms (${firsts.map((x) => x.toFixed(0)).join(", ")})`);
  let worst = 0;
  for (const kind of KINDS) {
    const m = median(later[kind]);
    worst = Math.max(worst, m);
    console.log(`later render, ${kind.padEnd(9)}: median ${m.toFixed(1)} ms, max ${Math.max(...later[kind]).toFixed(1)} ms, ${renders[kind]} node body renders in ${later[kind].length} changes, ratio ${(m / f).toFixed(3)}x`);
  }
  console.log(`same blob URL through every later render: ${kept ? "yes" : "NO"}`);
  const worstRatio = worst / f;
  console.log(`worst later/first ${worstRatio.toFixed(3)}x (goal ≤ ${GOAL}x) ${worstRatio <= GOAL && kept ? "met" : "MISSED"}`);
  const rm = median(remounts.map((x) => x.ms));
  console.log(`remount after scrolling away and back: median ${rm.toFixed(0)} ms, ratio ${(rm / f).toFixed(3)}x, same blob URL: ${remounts.every((x) => x.same) ? "yes" : "no (the node's cache is released on unmount)"}`);
} finally {
  await app.stop();
}
