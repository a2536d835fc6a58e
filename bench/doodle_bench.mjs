// Doodle board figures in the test build's real page (WebKitGTK): one stroke of 200 pointer moves
// (press, moves painted as they come, release anywhere) on a board holding 1,000 saved strokes,
// against the same stroke over 10, median (goal: at most 1.5x). Saved strokes sit on a cached
// layer, so a move paints only the stroke in progress.
// Run by hand (test build needed, scripts/build.sh):
//   flock /tmp/corvalendix-ports.lock env -u DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/doodle_bench.mjs
//   RUNS (default 7).
import { pageValue, startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";

const RUNS = Number(process.env.RUNS || 7);
const MOVES = 200;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const app = await startApp({ name: "doodle-bench", binary: TEST_BINARY });
try {
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.editor;"), 20_000);
  const run = (body, ...args) => pageValue(app, body, ...args);

  const board = (count) =>
    run(`
      const [count] = arguments;
      const strokes = [];
      for (let i = 0; i < count; i++) {
        const points = [];
        for (let k = 0; k < 20; k++) points.push({ x: (i * 37 + k * 23) % 500, y: (i * 17 + k * 11) % 260 });
        strokes.push({ id: "doodle-1-" + String(i).padStart(6, "0"), points, color: "#" + ((i * 2654435) % 0xffffff).toString(16).padStart(6, "0"), width: 2 + (i % 12), opacity: 1, x: 0, y: 0, rotation: 0, scale: 1 });
      }
      window.__corvalendixTest.editor.getState().setNodes([{
        id: "d1", type: "doodle-canvas", x: 100, y: 100, width: 500, height: 300, content: "", prompt: "", nodeName: "涂鸦画板",
        settings: { doodleStrokes: strokes, doodleBackgroundColor: "#fafafa" },
      }]);`, count);

  const strokeOnce = () =>
    run(`
      const [moves] = arguments;
      const surface = document.querySelector('.node-wrapper[data-node-id="d1"] [data-testid="doodle-surface"]');
      const r = surface.getBoundingClientRect();
      const frame = () => new Promise((ok) => requestAnimationFrame(() => ok()));
      const at = (type, i, target) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: 1,
        clientX: r.left + r.width * (0.1 + (0.8 * i) / moves), clientY: r.top + r.height * (0.5 + 0.3 * Math.sin(i / 10)) }));
      await frame();
      const t0 = performance.now();
      at("mousedown", 0, surface);
      for (let i = 1; i <= moves; i++) at("mousemove", i, surface);
      at("mouseup", moves, window);
      await frame();
      await frame();
      return performance.now() - t0;`, MOVES);

  const figures = {};
  for (const count of [10, 1000]) {
    await board(count);
    await waitFor("the board", () => app.run(`return !!document.querySelector('.node-wrapper[data-node-id="d1"] [data-testid="doodle-surface"]');`), 15_000);
    await strokeOnce();
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      await board(count);
      times.push(await strokeOnce());
    }
    figures[count] = median(times);
    console.log(`stroke of ${MOVES} moves over ${count} strokes: median ${figures[count].toFixed(1)} ms (${times.map((x) => x.toFixed(1)).join(", ")})`);
  }
  console.log(`ratio ${(figures[1000] / figures[10]).toFixed(2)}x (goal ≤ 1.5x)`);
} finally {
  await app.stop();
}
