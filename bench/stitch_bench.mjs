// Grid stitch figures in the test build's real page (WebKitGTK), the dialog mounted alone:
// nine 1024×1024 pictures stitched 3×3, from the click on "开始拼接" to the preview node's
// update in the editor store, median, against one PNG encode (toDataURL) of a 3072×3072 canvas
// holding the same nine pictures, in the same run (goal: at most 1.5x).
// Run by hand (test build needed, scripts/build.sh):
//   flock /tmp/corvalendix-ports.lock env -u DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/stitch_bench.mjs
//   RUNS (default 5).
import { By } from "selenium-webdriver";
import { pageValue, startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";

const RUNS = Number(process.env.RUNS || 5);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const app = await startApp({ name: "stitch-bench", binary: TEST_BINARY });
try {
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.gridStitch;"), 20_000);
  const run = (body, ...args) => pageValue(app, body, ...args);
  // Nine pictures with detail in them: flat colours would make PNG's work unfairly small.
  await run(`
    const pictures = [];
    for (let i = 0; i < 9; i++) {
      const c = document.createElement("canvas");
      c.width = c.height = 1024;
      const ctx = c.getContext("2d");
      const g = ctx.createLinearGradient(0, 0, 1024, 1024);
      g.addColorStop(0, "hsl(" + i * 40 + ",80%,50%)");
      g.addColorStop(1, "hsl(" + (i * 40 + 120) + ",60%,30%)");
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, 1024, 1024);
      for (let k = 0; k < 400; k++) {
        ctx.fillStyle = "hsla(" + ((k * 37) % 360) + ",70%,60%,0.5)";
        ctx.fillRect((k * 131) % 1000, (k * 71) % 1000, 24 + (k % 40), 24 + (k % 30));
      }
      pictures.push(c.toDataURL("image/png"));
    }
    window.__stitchBench = { pictures };`);

  const encodeOnce = () =>
    run(`
      const imgs = await Promise.all(window.__stitchBench.pictures.map((src) => new Promise((res, rej) => { const i = new Image(); i.onload = () => res(i); i.onerror = rej; i.src = src; })));
      const c = document.createElement("canvas");
      c.width = c.height = 3072;
      const ctx = c.getContext("2d");
      imgs.forEach((img, i) => ctx.drawImage(img, (i % 3) * 1024, Math.floor(i / 3) * 1024));
      const t0 = performance.now();
      const url = c.toDataURL("image/png");
      const ms = performance.now() - t0;
      c.width = c.height = 0;
      return { ms, length: url.length };`);

  // Per run: click → stitch start → pictures loaded → painted → encoded → stored → node updated.
  const phases = [];
  const stitchOnce = async () => {
    const id = await run(`
      const s = window.__corvalendixTest.editor.getState();
      const id = s.addNode({ type: "preview", x: 0, y: 0 });
      window.__corvalendixTest.gridStitch.mount({ images: window.__stitchBench.pictures, rows: 3, cols: 3, nodeId: id });
      window.__stitchBench.done = null;
      const unsubscribe = window.__corvalendixTest.editor.subscribe((state) => {
        if (state.nodes.find((n) => n.id === id)?.settings?._isStoryboardMosaic) {
          window.__stitchBench.done = performance.now();
          unsubscribe();
        }
      });
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "开始拼接");
      button.addEventListener("click", () => { window.__stitchBench.start = performance.now(); }, { capture: true, once: true });
      return id;`);
    await app.driver.findElement(By.xpath('//button[normalize-space()="开始拼接"]')).click();
    const ms = await waitFor("the node's update", () => app.run("const b = window.__stitchBench; return b.done ? b.done - b.start : null;"), 60_000);
    const marks = await app.run(`
      const at = (name) => performance.getEntriesByName(name, "mark").pop()?.startTime;
      const b = window.__stitchBench;
      const points = [b.start, ...["start", "loaded", "painted", "encoded", "stored"].map((m) => at("gridStitch:" + m)), b.done];
      performance.clearMarks();
      return points.slice(1).map((p, i) => Math.round(p - points[i]));`);
    phases.push(marks);
    await run(`window.__corvalendixTest.gridStitch.unmount(); window.__corvalendixTest.editor.getState().deleteNode(arguments[0]);`, id);
    return ms;
  };

  await encodeOnce();
  await stitchOnce();
  phases.length = 0;
  const encodes = [];
  const stitches = [];
  for (let i = 0; i < RUNS; i++) {
    encodes.push((await encodeOnce()).ms);
    stitches.push(await stitchOnce());
  }
  const e = median(encodes);
  const s = median(stitches);
  console.log(`one 3072×3072 PNG encode: median ${e.toFixed(0)} ms (${encodes.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`stitch 3×3 of 1024², click to node update: median ${s.toFixed(0)} ms (${stitches.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`phases (click→start, load, paint, encode, store, update), median run: ${phases[stitches.indexOf([...stitches].sort((a, b) => a - b)[Math.floor(stitches.length / 2)])].join(", ")} ms`);
  console.log(`ratio ${(s / e).toFixed(2)}x (goal ≤ 1.5x)`);
} finally {
  await app.stop();
}
