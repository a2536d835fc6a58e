// The reference browser in the real window: a four-letter query typed key by key, each key's
// time to the end of the next rendered frame, with a folder of 5,000 pictures against one of 80
// in the same run (goal ≤ 1.5×); the tiles drawn never pass the page limit of 80.
// Run by hand:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/reference_browser_bench.mjs
//   FILES (default 5000), SMALL (default 80), QUERY (default "pose"), ROUNDS (default 5).
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { pageValue, startApp, waitFor } from "../e2e/harness.mjs";

const FILES = Number(process.env.FILES || 5000);
const SMALL = Number(process.env.SMALL || 80);
const QUERY = process.env.QUERY || "pose";
const ROUNDS = Number(process.env.ROUNDS || 5);
const LIMIT = 80;

// Runs in the page: types the query into the search field, one key per frame, and answers the
// median key-to-paint time and the most tiles drawn.
async function typeInPage(query, rounds) {
  const field = document.querySelector('input[aria-label="搜索"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const painted = () => new Promise((r) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r(performance.now());
    ch.port2.postMessage(0);
  }));
  const times = [];
  let most = 0;
  for (let round = 0; round < rounds; round++) {
    for (let i = 1; i <= query.length; i++) {
      await painted();
      const start = performance.now();
      setValue.call(field, query.slice(0, i));
      field.dispatchEvent(new Event("input", { bubbles: true }));
      times.push((await painted()) - start);
      most = Math.max(most, document.querySelectorAll("[data-reference-id]").length);
    }
    setValue.call(field, "");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }
  times.sort((a, b) => a - b);
  return { median: times[times.length >> 1], most };
}

const app = await startApp({ name: "reference-browser-bench" });
try {
  const home = path.join(app.dirs.home, "Documents");
  const folders = { small: path.join(home, "refs-small"), large: path.join(home, "refs-large") };
  for (const [name, count] of [["small", SMALL], ["large", FILES]]) {
    mkdirSync(folders[name], { recursive: true });
    for (let i = 0; i < count; i++) writeFileSync(path.join(folders[name], `pose-${i}.png`), "x");
  }
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const open = async (folder) => {
    await app.run(
      "localStorage.setItem('pose_reference_folders', JSON.stringify(arguments[0])); localStorage.setItem('pose_reference_current', arguments[1]); localStorage.setItem('corvalendix_pose_library_panel', JSON.stringify({ open: true, floating: false })); location.reload(); return null;",
      [folders.small, folders.large], folder,
    );
    await waitFor("the tiles", async () => (await app.driver.findElements(By.css("[data-reference-id]"))).length > 0, 60_000);
    return pageValue(app, `return (${typeInPage})(arguments[0], arguments[1]);`, QUERY, ROUNDS);
  };
  const small = await open(folders.small);
  const large = await open(folders.large);
  console.log(`reference browser, query "${QUERY}" typed ${ROUNDS} times`);
  console.log(`  ${SMALL} items: median key-to-paint ${small.median.toFixed(2)} ms, at most ${small.most} tiles`);
  console.log(`  ${FILES} items: median key-to-paint ${large.median.toFixed(2)} ms, at most ${large.most} tiles`);
  console.log(`  ratio ${(large.median / small.median).toFixed(2)}× (goal ≤ 1.5×); tiles ${large.most <= LIMIT ? "within" : "OVER"} the limit of ${LIMIT}`);
} finally {
  await app.stop();
}
