// The history panel scrolled top to bottom in the real window: median frame time with 5,000 items
// against 50 items in the same run (goal ≤ 1.2×), and the most cards drawn at once against
// (visible rows + 4) × columns.
// Run by hand:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/history_panel_bench.mjs
//   ITEMS (default 5000), SMALL (default 50), STEP (pixels per frame, default 624: three rows of
//   the docked panel's single column, the same for both lists), MIN_FRAMES (default 300: a short
//   list is scrolled through again until it has that many frames).
import { By } from "selenium-webdriver";
import { pageValue, startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";

const ITEMS = Number(process.env.ITEMS || 5000);
const SMALL = Number(process.env.SMALL || 50);
const STEP = Number(process.env.STEP || 624);
const MIN_FRAMES = Number(process.env.MIN_FRAMES || 300);

const history = (n) =>
  Array.from({ length: n }, (_, i) => ({
    id: `bench-${i}`, type: i % 7 === 0 ? "video" : "image", status: i % 11 === 0 ? "failed" : "completed", errorMsg: "额度不足",
    url: `https://example.invalid/${i}.png`, prompt: `第 ${i} 张图的提示词`, modelName: "Flux", time: "10:00", durationMs: 1000 + i,
  }));

// Runs in the page: scrolls the box frame by frame, timing each frame to the end of its rendering.
async function scrollInPage(step, MIN_FRAMES) {
  const box = document.querySelector('[data-testid="history-scroll"]');
  const frame = () => new Promise((r) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r(performance.now());
    ch.port2.postMessage(0);
  }));
  await frame();
  const times = [];
  const cols = Math.max(1, Math.floor((box.clientWidth - 12) / 158));
  let most = 0;
  let over = 0;
  // A short list is scrolled through again until it has as many frames as a screenful of passes:
  // its median is not a handful of warm-up frames.
  box.scrollTop = 0;
  let last = await frame();
  while (times.length < MIN_FRAMES || box.scrollTop + box.clientHeight < box.scrollHeight - 1) {
    if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) box.scrollTop = 0;
    else box.scrollTop += step;
    const now = await frame();
    times.push(now - last);
    last = now;
    const drawn = box.querySelectorAll("[data-history-id]").length;
    // Rows the box shows at all at this scroll position.
    const shown = Math.floor((box.scrollTop + box.clientHeight - 1) / 208) - Math.floor(box.scrollTop / 208) + 1;
    if (drawn > (shown + 4) * cols) over++;
    most = Math.max(most, drawn);
  }
  times.sort((a, b) => a - b);
  return { median: times[times.length >> 1] ?? 0, frames: times.length, most, over, cols };
}

const app = await startApp({ name: "history-panel-bench", binary: TEST_BINARY });
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await (await app.driver.findElement(By.css('[data-testid="left-toolbar-history"]'))).click();
  await waitFor("the docked panel", async () => (await app.driver.findElements(By.css('[data-testid="history-panel-docked"][data-open="true"]'))).length === 1);
  const measure = async (n) => {
    await app.run("window.__corvalendixTest.editor.getState().setHistory(arguments[0]); return null;", history(n));
    await waitFor("the cards", async () => (await app.driver.findElements(By.css("[data-history-id]"))).length > 0, 20_000);
    const result = await pageValue(app, `return (${scrollInPage})(arguments[0], arguments[1]);`, STEP, MIN_FRAMES);
    console.log(`  ${n} items: median frame ${result.median.toFixed(2)} ms over ${result.frames} frames, at most ${result.most} cards drawn, ${result.over} frames above (shown rows + 4) × ${result.cols}`);
    return result;
  };
  console.log(`history panel scrolled top to bottom, ${STEP} px a frame`);
  const small = await measure(SMALL);
  const large = await measure(ITEMS);
  const ratio = small.median > 0 ? large.median / small.median : NaN;
  console.log(`  ratio ${ratio.toFixed(2)}× (goal ≤ 1.2×); cards ${small.over + large.over === 0 ? "within" : "OVER"} the limit`);
} finally {
  await app.stop();
}
