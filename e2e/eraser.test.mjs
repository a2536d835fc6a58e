// The picture node's eraser in the real window: a mark painted on the picture, "立即使用", the
// edit request the relay receives, and the fake server's picture in the new preview node.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-eraser-5150";
const TASK = "erase/1";

let app;
let scope;
before(async () => {
  app = await startAppWithFakes({ name: "eraser" });
  scope = app.scope;
  const keyed = await app.runAsync(
    "const s = window.__corvalendixTest.apiConfig; s.setGlobalApiKey(''); s.updateConfig('nano-banana-2', { key: arguments[0] }); await s.flushSecrets();",
    KEY,
  );
  assert.equal(keyed.error, undefined);
});
after(() => app?.stop());

const PICTURE = `
  const c = document.createElement("canvas");
  c.width = 400; c.height = 300;
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#f4f4f4"; ctx.fillRect(0, 0, 400, 300);
  return c.toDataURL("image/png");
`;

const doc = () => app.run("const s = window.__corvalendixTest.editor.getState(); return { nodes: s.nodes, connections: s.connections, history: s.history };");
const find = (css) => app.driver.findElements(By.css(css));

test("paint a mark, 立即使用: the preview node shows the edited picture", async () => {
  const { driver } = app;
  const picture = await app.run(PICTURE);
  const source = { id: "img", type: "input-image", x: 200, y: 260, width: 400, height: 300, content: picture, prompt: "", settings: { hasCustomSize: true }, nodeName: "图片输入_1" };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [source], connections: [], view: { x: 0, y: 0, zoom: 1 } });

  const body = await waitFor("the node", async () => (await find('.node-wrapper[data-node-id="img"] [data-testid="input-image-node"]'))[0], 10_000);
  await waitFor("the picture", async () => (await find('.node-wrapper[data-node-id="img"] [data-testid="input-image-picture"]')).length > 0);
  await driver.actions().move({ origin: body }).press().release().perform();
  const eraser = await waitFor("the eraser button", async () => (await find('.node-wrapper[data-node-id="img"] [data-toolbar-action="eraser"]'))[0]);
  await eraser.click();
  const panel = await waitFor("the eraser panel", async () => (await find('[data-testid="eraser-panel"]'))[0]);
  assert.match(await panel.getText(), /橡皮工具/);
  assert.equal(await app.run("return arguments[0].querySelector('select').value;", panel), "nano-banana-2");
  const use = await panel.findElement(By.xpath(".//button[contains(., '立即使用')]"));
  assert.equal(await use.isEnabled(), false, "nothing to send before a mark");

  await (await panel.findElement(By.xpath(".//button[contains(., '打开涂抹')]"))).click();
  const canvas = await waitFor("the marks canvas", async () => {
    const [c] = await find('[data-testid="eraser-canvas"] canvas');
    return c && (await app.run("return arguments[0].width;", c)) === 400 && c;
  });
  await driver.actions().move({ origin: canvas, x: -60, y: 0 }).press().move({ origin: canvas, x: 0, y: 10, duration: 200 }).move({ origin: canvas, x: 60, y: 0, duration: 200 }).release().perform();
  await waitFor("立即使用 enabled", () => use.isEnabled());

  await scope.clearRequests();
  await scope.script({ family: "relay", method: "POST", path: "/v1/images/edits", answers: [{ json: { data: { id: TASK } } }] });
  await scope.script({
    family: "relay", method: "GET", path: `/v1/images/tasks/${encodeURIComponent(TASK)}`,
    answers: [{ json: { status: "running" } }, { json: { status: "SUCCESS", data: { data: [{ url: `${scope.origin}/media/image.png?erased=1` }] } } }],
  });
  await use.click();

  const done = await waitFor("the filled preview", async () => {
    const d = await doc();
    const preview = d.nodes.find((n) => n.type === "preview");
    return preview?.previewType === "image" && String(preview.content).startsWith("content_ref:") && { d, preview };
  }, 20_000);
  const { d, preview } = done;
  assert.equal(preview.nodeName, "智能擦除");
  assert.deepEqual([preview.x, preview.y, preview.width, preview.height], [680, 260, 150, 150]);
  assert.deepEqual(d.connections.map((c) => [c.from, c.to]), [["img", preview.id]]);
  assert.equal(d.nodes.find((n) => n.id === "img").content, picture, "the source keeps its picture");
  assert.ok(d.history[0].url.includes("erased=1") && d.history[0].prompt === "智能擦除");
  assert.ok(!JSON.stringify(d.history).includes(KEY));

  const shown = await waitFor("the preview's picture", async () => {
    const [img] = await find(`.node-wrapper[data-node-id="${preview.id}"] img`);
    const size = img && (await app.run("const i = arguments[0]; return i.complete ? [i.naturalWidth, i.naturalHeight] : null;", img));
    return size?.[0] > 0 && size;
  }, 10_000);
  assert.deepEqual(shown, [16, 16]);
  assert.equal((await find('[data-testid="eraser-panel"]')).length, 0, "the tool closes");

  const asked = await scope.requests();
  const edit = asked.find((q) => q.method === "POST" && q.path === "/v1/images/edits");
  assert.equal(edit.headers.authorization, `Bearer ${KEY}`);
  assert.deepEqual(edit.parts.map((p) => p.name), ["model", "prompt", "n", "response_format", "aspect_ratio", "image"]);
  const image = edit.parts.at(-1);
  assert.equal(image.filename, "composite.png");
  // The composite is the picture at its natural size, PNG.
  const png = Buffer.from(image.base64, "base64");
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [400, 300]);
  assert.ok(asked.some((q) => q.path === `/v1/images/tasks/${encodeURIComponent(TASK)}`));
});
