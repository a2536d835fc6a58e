// A pen drag on the drawing board in the app's page: the cost of one pointer move up to the
// frame that paints it, on a board holding 2,000 strokes and 20 pictures against an empty board
// (goal: at most 1.5× the empty board).
//
// Run by hand: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/drawing_board_bench.mjs
//   MOVES (default 200) pointer moves per drag.
import { startApp, TEST_BINARY } from "../e2e/harness.mjs";

const MOVES = Number(process.env.MOVES || 200);

// Runs in the page: builds the board, then drags the pen across it with real pointer events.
const MEASURE = `
  const [strokes, pictures, moves] = arguments;
  const tile = (() => { const c = document.createElement("canvas"); c.width = 256; c.height = 256; const g = c.getContext("2d"); g.fillStyle = "#4080c0"; g.fillRect(0, 0, 256, 256); return c.toDataURL("image/png"); })();
  const canvasData = {
    strokes: Array.from({ length: strokes }, (_, i) => ({ id: "s" + i, x: (i * 37) % 560 + 20, y: (i * 53) % 400 + 20, points: Array.from({ length: 12 }, (_, k) => ({ x: k * 3 - 18, y: Math.sin(k + i) * 10 })), color: "#ef4444", width: 4, opacity: 1, rotation: 0, scale: 1, layerId: "layer-default" })),
    maskStrokes: [], textElements: [],
    images: Array.from({ length: pictures }, (_, i) => ({ id: "p" + i, x: (i % 5) * 110, y: Math.floor(i / 5) * 100, width: 100, height: 90, src: tile, opacity: 1, rotation: 0, layerId: "layer-default" })),
    layers: [{ id: "layer-default", name: "图层 1", visible: true, locked: false, zIndex: 0 }],
    backgroundColor: "transparent", aspectRatio: "1:1", width: 600, height: 500,
  };
  const node = { id: "cb", type: "canvas-node", x: 0, y: 0, width: 600, height: 500, content: "", prompt: "", settings: { canvasData }, nodeName: "画板" };
  window.__corvalendixCanvas.loadDocument({ nodes: [node], connections: [], view: { x: 40, y: 40, zoom: 1 } });
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  let surface = null, pen = null;
  for (let i = 0; i < 300 && !(surface && pen); i++) {
    await frame();
    surface = document.querySelector('.node-wrapper[data-node-id="cb"] [data-testid="drawing-board-surface"]');
    pen = document.querySelector('.node-wrapper[data-node-id="cb"] button[title="画笔"]');
  }
  if (!surface || !pen) throw new Error("the board did not mount");
  pen.click();
  for (let i = 0; i < 30; i++) await frame();
  const r = surface.getBoundingClientRect();
  const at = (k) => ({ clientX: r.left + 50 + (k * 500) / moves, clientY: r.top + 200 + Math.sin(k / 10) * 100, pointerId: 1, bubbles: true, button: 0, buttons: 1 });
  surface.dispatchEvent(new PointerEvent("pointerdown", at(0)));
  const costs = [];
  for (let k = 1; k <= moves; k++) {
    // The move's own handling, then the frame's callbacks up to ours: the board's paint was
    // requested during the move, so it runs before this one. Waiting for the frame is not counted.
    const t0 = performance.now();
    surface.dispatchEvent(new PointerEvent("pointermove", at(k)));
    const handled = performance.now() - t0;
    const painted = await new Promise((ok) => requestAnimationFrame((start) => ok(performance.now() - start)));
    costs.push(handled + painted);
  }
  surface.dispatchEvent(new PointerEvent("pointerup", at(moves)));
  // The page's clock ticks in whole milliseconds: the mean over all moves is the finer figure.
  return costs.reduce((a, b) => a + b, 0) / costs.length;
`;

const app = await startApp({ name: "drawing_board_bench", binary: TEST_BINARY });
try {
  const run = async (strokes, pictures) => {
    const r = await app.runAsync(MEASURE, strokes, pictures, MOVES);
    if (r.error) throw new Error(r.error);
    return r.value;
  };
  const empty = await run(0, 0);
  const full = await run(2000, 20);
  console.log(`pen move to paint, mean: empty board ${empty.toFixed(3)} ms, 2,000 strokes + 20 pictures ${full.toFixed(3)} ms, ratio ${(full / empty).toFixed(2)}× (goal ≤ 1.5×)`);
} finally {
  await app.stop();
}
