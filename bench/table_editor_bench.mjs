// Table editor figure in the test build's real page (WebKitGTK), the node on the canvas:
// key-to-paint of keystrokes typed into a cell of a 200-row table, median, against the same
// typing into a cell of a 1-row table in the same run (goal: at most 1.5x). The two alternate in
// rounds, so a busy machine weighs on both alike. Each sample runs from the keydown to the end of
// the next frame's rendering update, taken from a message posted in the frame; every keystroke is
// stored in the document before the next is sent.
// Run by hand (test build needed, scripts/build.sh):
//   flock /tmp/corvalendix-ports.lock env -u DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/table_editor_bench.mjs
//   KEYS per round (default 40), ROUNDS (default 4).
import { By } from "selenium-webdriver";
import { startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";

const KEYS = Number(process.env.KEYS || 40);
const ROUNDS = Number(process.env.ROUNDS || 4);
const COLUMNS = ["时间段", "镜头类型", "画面描述", "音效/旁白"];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function table(rows) {
  return {
    tableColumns: COLUMNS,
    tableRows: Array.from({ length: rows }, (_, i) => ({
      id: `row-${i}`,
      时间段: `${i * 3}-${i * 3 + 3}秒`,
      镜头类型: i % 2 ? "特写" : "远景",
      画面描述: `第${i + 1}个镜头：晨雾中的山门，主角缓缓推门而入，光线从门缝透进来。`,
      "音效/旁白": "风声，脚步声",
    })),
  };
}

const LISTEN = `
  window.__teSamples = [];
  if (!window.__teListening) {
    window.__teListening = true;
    document.addEventListener("keydown", () => {
      const start = performance.now();
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => window.__teSamples.push(performance.now() - start);
        ch.port2.postMessage(0);
      });
    }, true);
  }
  return null;`;

async function typeIntoTable(app, rows) {
  await app.run(
    `window.__corvalendixCanvas.loadDocument({
       nodes: [{ id: "t", type: "table-editor-node", x: 60, y: 60, width: 900, height: 800, content: "", prompt: "", nodeName: "表格", settings: arguments[0] }],
       connections: [], view: { x: 0, y: 0, zoom: 1 },
     });
     return null;`,
    table(rows),
  );
  const field = await waitFor("the first cell", async () => (await app.driver.findElements(By.css('[data-node-id="t"] textarea[placeholder="画面描述"]')))[0], 20_000);
  await field.click();
  await app.run(LISTEN);
  for (let i = 0; i < KEYS; i++) {
    await app.driver.actions().sendKeys(i % 10 === 9 ? " " : "a").perform();
    const { error } = await app.runAsync(
      `const n = arguments[0]; while (window.__teSamples.length < n) await new Promise((r) => setTimeout(r, 1));`,
      i + 1,
    );
    if (error) throw new Error(`${rows} rows: ${error}`);
  }
  const typed = await app.run(`return window.__corvalendixTest.editor.getState().nodes[0].settings.tableRows[0]["画面描述"].length;`);
  if (typed !== table(1).tableRows[0].画面描述.length + KEYS) throw new Error(`${rows} rows: ${typed} characters stored`);
  return app.run("return window.__teSamples;");
}

const app = await startApp({ name: "table-editor-bench", binary: TEST_BINARY });
try {
  await waitFor("the canvas hook", () => app.run("return !!window.__corvalendixCanvas;"), 20_000);
  // Once untimed, so the body's code and fonts are loaded before either figure.
  await typeIntoTable(app, 1);
  const one = [];
  const many = [];
  for (let round = 0; round < ROUNDS; round++) {
    one.push(...(await typeIntoTable(app, 1)));
    many.push(...(await typeIntoTable(app, 200)));
  }
  const a = median(one);
  const b = median(many);
  console.log(`${ROUNDS} rounds of ${KEYS} keystrokes into a cell of each table, ${COLUMNS.length} columns`);
  console.log(`key-to-paint median: 1-row table ${a.toFixed(2)} ms, 200-row table ${b.toFixed(2)} ms, ratio ${(b / a).toFixed(2)}x (goal <= 1.5x)`);
} finally {
  await app.stop();
}
