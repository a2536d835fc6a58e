// The table editor in the real window: an agent's output and a text node's text classified by the
// fake relay into tables, columns sized by dragging, and the table drawn as a picture that lands
// beside the node as an image node of the computed size, its header glyphs drawn.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { keyFirstChatModel, pageValue, startAppWithFakes, waitFor, unkeyChatModelAndStop } from "./harness.mjs";

const KEY = "sk-e2e-table-editor";
const AGENT_TEXT = "0-3秒 远景 山门晨雾；3-6秒 特写 主角推门";
const ROWS = Array.from({ length: 8 }, (_, i) => ({ 时间段: `${i * 3}-${i * 3 + 3}秒`, 画面描述: `第${i + 1}个镜头：山门晨雾` }));
const reply = (columns, rows) => ({
  json: { choices: [{ message: { content: `好的，整理如下：\n\`\`\`json\n${JSON.stringify({ columns, rows })}\n\`\`\`\n如需调整请告诉我。` } }] },
});

const state = (app) => app.run("return window.__corvalendixTest.editor.getState().nodes;");
const nodeOf = async (app, id) => (await state(app)).find((n) => n.id === id);

const RECORD_FIRST_NODE = `
  window.__firstImageNode = null;
  const stop = window.__corvalendixTest.editor.subscribe((s) => {
    const n = s.nodes.find((x) => x.type === "input-image");
    if (n) { window.__firstImageNode = n; stop(); }
  });
  return null;
`;

// The picture's size and, per header cell, how many of its pixels are dark (drawn glyphs).
const READ_PICTURE = `
  const [url, cells] = arguments;
  const img = new Image();
  await new Promise((resolve, reject) => { img.onload = resolve; img.onerror = () => reject(new Error("picture did not load")); img.src = url; });
  const c = document.createElement("canvas");
  c.width = img.naturalWidth; c.height = img.naturalHeight;
  const g = c.getContext("2d");
  g.drawImage(img, 0, 0);
  const dark = cells.map(([x, w]) => {
    const data = g.getImageData(x * 2, 2 * 2, w * 2, 50 * 2).data;
    let n = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 3 * 100) n++;
    return n;
  });
  const corner = [...g.getImageData(1, 1, 1, 1).data];
  return { width: img.naturalWidth, height: img.naturalHeight, dark, corner };
`;

describe("table editor", () => {
  let app;
  let chatId;
  before(async () => {
    app = await startAppWithFakes({ name: "table-editor" });
    chatId = await keyFirstChatModel(app, KEY);
    await app.run(
      `const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 360, height: 240, content: "", prompt: "", nodeName: id, settings: {}, ...over });
       window.__corvalendixCanvas.loadDocument({
         nodes: [
           node("agent", "custom-agent", 40, 40, { settings: { outputContent: arguments[0] } }),
           node("t", "table-editor-node", 440, 40, { width: 520, height: 420 }),
           node("txt", "text-node", 40, 520, { settings: { text: "名称：猫；说明：会叫" } }),
           node("t2", "table-editor-node", 440, 520, { width: 520, height: 420 }),
         ],
         connections: [{ id: "c1", from: "agent", to: "t" }, { id: "c2", from: "txt", to: "t2" }],
         view: { x: 0, y: 0, zoom: 1 },
       });
       return null;`,
      AGENT_TEXT,
    );
  });
  after(() => unkeyChatModelAndStop(app, chatId));

  const refresh = async (id) => {
    const button = await waitFor("the refresh button", async () => (await app.driver.findElements(By.css(`[data-node-id="${id}"] [title="调用大模型智能分类"]`)))[0], 10_000);
    await button.click();
    return waitFor("the classified table", async () => {
      const n = await nodeOf(app, id);
      return Array.isArray(n?.settings.tableRows) && n.settings.tableRows.length > 0 && n;
    }, 15_000);
  };
  const chatPosts = async () => (await app.scope.requests()).filter((r) => r.path === "/v1/chat/completions" && r.method === "POST");

  test("an agent's output becomes a table; two dragged columns; the picture lands as an image node of the computed size", async () => {
    await app.scope.clearRequests();
    await app.scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [reply(["时间段", "画面描述"], ROWS)] });
    const table = await refresh("t");
    assert.deepEqual(table.settings.tableColumns, ["时间段", "画面描述"]);
    assert.equal(table.settings.tableRows.length, 8);
    const [sent] = await chatPosts();
    assert.equal(sent.headers.authorization, `Bearer ${KEY}`);
    assert.equal(sent.json.temperature, 0.3);
    assert.equal(sent.json.stream, false);
    assert.ok(sent.json.messages[1].content.endsWith(`\n\n${AGENT_TEXT}`));

    // Dragging the handles: 120 + 80 and 120 + 30, stored on release.
    const handles = await app.driver.findElements(By.css('[data-node-id="t"] [data-table-resize-handle][title="拖拽调整列宽"]'));
    assert.equal(handles.length, 2);
    for (const [handle, dx] of [[handles[0], 80], [handles[1], 30]]) {
      await app.driver.actions().move({ origin: handle }).press().move({ origin: "pointer", x: dx, y: 0, duration: 150 }).release().perform();
    }
    const widths = await waitFor("the stored widths", async () => {
      const w = (await nodeOf(app, "t")).settings.colWidths ?? {};
      return w.画面描述 !== undefined && w;
    });
    assert.deepEqual(widths, { 时间段: 200, 画面描述: 150 });

    await app.run(RECORD_FIRST_NODE);
    await (await app.driver.findElement(By.css('[data-node-id="t"] [title="下载为白色底分镜图片到画布"]'))).click();
    // The record as made: the image node then fits itself to its picture.
    const made = await waitFor("the picture's node", () => app.run("return window.__firstImageNode;"), 10_000);
    // The total 40 + 200 + 150 = 390 widens to 400: widths scale by 400 / 390.
    const scaled = [40, 200, 150].map((w) => Math.round((w * 400) / 390));
    const xs = scaled.map((_, i) => 1 + scaled.slice(0, i).reduce((a, b) => a + b, 0));
    assert.equal(made.x, 440 + 520 + 40);
    assert.equal(made.y, 40);
    assert.equal(made.width, 520);
    assert.equal(made.height, 60 + 8 * 40);
    assert.match(made.content, /^data:image\/png;base64,/);
    assert.equal(made.settings._blobUrl, made.content);

    // Kept beside the app's log for a person to look at.
    if (process.env.E2E_OUTPUT_DIR) writeFileSync(path.join(process.env.E2E_OUTPUT_DIR, "table_editor.png"), Buffer.from(made.content.split(",")[1], "base64"));
    const picture = await pageValue(app, READ_PICTURE, made.content, scaled.map((w, i) => [xs[i] + 2, w - 4]));
    assert.equal(picture.width, (400 + 2) * 2);
    assert.equal(picture.height, (52 + 8 * 40 + 2) * 2);
    assert.deepEqual(picture.corner.slice(0, 3), [255, 255, 255], "a white margin");
    for (const [i, dark] of picture.dark.entries()) assert.ok(dark > 30, `header cell ${i} has drawn glyphs (${dark} dark pixels)`);
  });

  test("a text node's text becomes a table too; typed lines and 行高自适应 size its rows", async () => {
    await app.scope.clearRequests();
    await app.scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [reply(["名称", "说明"], [{ 名称: "猫", 说明: "会叫" }])] });
    const table = await refresh("t2");
    assert.deepEqual(table.settings.tableColumns, ["名称", "说明"]);
    const [sent] = await chatPosts();
    assert.ok(sent.json.messages[1].content.endsWith("\n\n名称：猫；说明：会叫"));
    const cells = await app.run(`return [...document.querySelectorAll('[data-node-id="t2"] textarea[placeholder]')].map((f) => f.value);`);
    assert.deepEqual(cells.slice(-2), ["猫", "会叫"]);

    const inT2 = (css) => app.driver.findElement(By.css(`[data-node-id="t2"] ${css}`));
    await (await app.driver.findElement(By.xpath('//*[@data-node-id="t2"]//button[text()="+ 行"]'))).click();
    const field = await inT2('textarea[placeholder="说明"]');
    await field.click();
    for (const line of ["第二行", "第三行", "第四行", "第五行"]) await field.sendKeys(Key.ENTER, line);
    await (await inT2('[title="根据内容自动调整所有行高，使文字完整显示"]')).click();
    const after = await waitFor("the fitted heights", async () => {
      const n = await nodeOf(app, "t2");
      return Object.keys(n.settings.rowHeights ?? {}).length === 2 && n;
    });
    const [full, empty] = after.settings.tableRows;
    assert.equal(full.说明, "会叫\n第二行\n第三行\n第四行\n第五行");
    assert.deepEqual(empty, { id: empty.id, 名称: "", 说明: "" });
    // Five lines of 16 pixels need more than the 36 a single empty line gets.
    assert.equal(after.settings.rowHeights[empty.id], 36);
    assert.ok(after.settings.rowHeights[full.id] >= 5 * 16 + 16, `fitted ${after.settings.rowHeights[full.id]}`);
  });
});
