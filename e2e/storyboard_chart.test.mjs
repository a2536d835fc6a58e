// The storyboard chart in the real window: added from the node menu, filled by pasting storyboard
// JSON and "同步到宫格", its image model picked from the model bar, then one cell generated against
// the fake relay: only that cell is sent, and a new preview beside the chart shows the picture in
// that cell's place.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-chart-2207";
const GENERATIONS = "/v1/images/generations";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

const PLAN = {
  layout_specification: "1x3",
  total_shots: 3,
  shots: [
    { shot_number: 1, shot_size: "远景", description_zh: "城门", description_en: "city gate", prompt: "a city gate at dawn" },
    { shot_number: 2, shot_size: "中景", description_zh: "骑手", description_en: "rider", prompt: "a rider crossing the bridge" },
    { shot_number: 3, shot_size: "特写", description_zh: "旗帜", description_en: "flag", prompt: "a flag in the wind" },
  ],
};

let app;
let scope;
before(async () => {
  app = await startAppWithFakes({ name: "storyboard-chart" });
  scope = app.scope;
  await app.run(CAPTURE_ALERTS);
  const cleared = await app.runAsync("const s = window.__corvalendixTest.apiConfig; s.setGlobalApiKey(''); s.updateConfig('gpt-image', { key: '' }); await s.flushSecrets();");
  assert.equal(cleared.error, undefined);
});
after(() => app?.stop());

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");
const state = () => app.run("const s = window.__corvalendixTest.editor.getState(); return { nodes: s.nodes, connections: s.connections, alerts: window.__e2eAlerts };");
const frameOf = (id) => app.driver.findElement(By.css(`.node-wrapper[data-node-id="${id}"]`));

async function addNodeAt(x, y, typeName) {
  const canvas = await app.driver.findElement(By.id("canvas-bg"));
  const rect = await canvas.getRect();
  await app.driver.actions().move({ origin: canvas, x: Math.round(x - rect.width / 2), y: Math.round(y - rect.height / 2) }).doubleClick().perform();
  const menu = await app.driver.findElement(By.css('[data-testid="add-node-menu"]'));
  const count = (await doc()).nodes.length;
  // The chart sits in the storyboard entry's submenu.
  await app.driver.actions().move({ origin: await menu.findElement(By.xpath('.//button[.//span[text()="分镜表"]]')) }).perform();
  await menu.findElement(By.xpath(`.//button[.//span[text()="${typeName}"]]`)).click();
  const { nodes } = await waitFor("the new node", async () => {
    const d = await doc();
    return d.nodes.length === count + 1 && d;
  });
  return nodes.at(-1);
}

test("a chart filled through JSON sync generates one cell into a new preview", async () => {
  const chart = await addNodeAt(300, 120, "分镜图表");
  assert.equal(chart.type, "storyboard-chart-node");
  const frame = await frameOf(chart.id);
  await waitFor("the chart's body", async () => (await frame.findElements(By.css('[data-testid="storyboard-chart"]'))).length === 1, 10_000);
  assert.equal((await frame.findElements(By.css("[data-chart-cell]"))).length, 9);

  await frame.findElement(By.xpath('.//button[text()="JSON Code"]')).click();
  await frame.findElement(By.css("[data-chart-json-code]")).sendKeys(JSON.stringify(PLAN));
  await frame.findElement(By.xpath('.//button[text()="同步到宫格"]')).click();
  const synced = await waitFor("the synced cells", async () => {
    const s = await state();
    const n = s.nodes.find((x) => x.id === chart.id);
    return n?.settings.cells?.length === 3 && n;
  });
  assert.equal(synced.settings.totalGrids, 3);
  assert.deepEqual(JSON.parse(synced.settings.cells[1].prompt), PLAN.shots[1]);
  assert.equal(JSON.parse(synced.settings.jsonData).total_shots, 3);
  await frame.findElement(By.xpath('.//button[text()="JSON数据"]')).click();
  assert.equal((await frame.findElements(By.css("[data-chart-cell]"))).length, 3);

  await frame.findElement(By.css('[data-testid="chart-model-button"]')).click();
  const modelName = await app.run("return window.__corvalendixTest.apiConfig.getConfigById('gpt-image').modelName;");
  const option = await frame.findElement(By.xpath(`.//*[@data-model-select-area]//button[text()="${modelName}"]`));
  await app.run('arguments[0].scrollIntoView({ block: "nearest" });', option);
  await option.click();
  await waitFor("the chosen model", async () => (await state()).nodes.find((x) => x.id === chart.id)?.settings.model === "gpt-image");

  const set = await app.runAsync("const s = window.__corvalendixTest.apiConfig; s.updateConfig('gpt-image', { key: arguments[0] }); await s.flushSecrets();", KEY);
  assert.equal(set.error, undefined);
  const mediaUrl = `${scope.origin}/media/image.png?run=chart`;
  await scope.clearRequests();
  await scope.script({ family: "relay", method: "POST", path: GENERATIONS, answers: [{ delayMs: 1000, json: { created: 1, data: [{ url: mediaUrl }] } }] });

  const cellRun = await frame.findElement(By.css('[data-cell-index="1"] button[title="仅生成此宫格"]'));
  await cellRun.click();
  await waitFor("the cell's running state", async () => (await cellRun.getText()) === "生成中...");

  const done = await waitFor("the preview with the picture", async () => {
    const s = await state();
    const preview = s.nodes.find((x) => x.type === "preview");
    const chartNow = s.nodes.find((x) => x.id === chart.id);
    return preview?.previewMjImages?.[1] && !chartNow.isGenerating && { ...s, preview, chartNow };
  }, 20_000).catch(async (e) => {
    // What the run left behind tells which step stopped.
    const s = await state();
    const history = await app.run("return window.__corvalendixTest.editor.getState().history.slice(0, 3);");
    throw new Error(`${e.message}: ${JSON.stringify({ alerts: s.alerts, nodes: s.nodes.map((n) => [n.type, n.isGenerating, n.previewMjImages]), history })}`, { cause: e });
  });
  assert.deepEqual(done.alerts, []);
  const { preview } = done;
  assert.equal(preview.previewMjImages.length, 2);
  assert.equal(preview.previewMjImages[0], "");
  assert.ok(preview.selectedPreviewImage, "the preview shows the picture");
  assert.equal(preview.settings.previewSourceNodeType, "storyboard-chart-node");
  assert.deepEqual([preview.settings.previewGridRows, preview.settings.previewGridCols], [1, 3]);
  assert.equal(preview.x, done.chartNow.x + done.chartNow.width + 80);
  assert.ok(done.connections.some((c) => c.from === chart.id && c.to === preview.id), "the chart feeds the new preview");
  await waitFor("the cell's button back", async () => (await cellRun.getText()) === "生成");

  const hits = (await scope.requests()).filter((r) => r.method === "POST" && r.path === GENERATIONS);
  assert.equal(hits.length, 1, "only the one cell is sent");
  assert.equal(hits[0].headers.authorization, `Bearer ${KEY}`);
  assert.equal(hits[0].json.prompt, PLAN.shots[1].prompt);
});
