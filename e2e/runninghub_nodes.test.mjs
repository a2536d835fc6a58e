// The two RunningHub nodes in the real window: both bodies show their panels; the app node is
// keyed and fetched through its own boxes, then runs against the fake service from queued to
// done, into a new 400 × 400 preview, the history and a text node made from its ".txt" output.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { runningHubTaskScripts } from "./fakes/providers.mjs";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "rh-e2e-key-37";
const TEMPLATE = [
  { nodeId: "1", fieldName: "prompt", fieldType: "STRING", fieldValue: "", description: "提示词" },
  { nodeId: "2", fieldName: "resolution", fieldType: "LIST", fieldValue: "", fieldData: "1k,2k", description: "分辨率" },
];
const inNode = (id, css) => `[data-node-id="${id}"] ${css}`;

describe("RunningHub nodes", () => {
  let app;
  before(async () => {
    app = await startAppWithFakes({ name: "runninghub-nodes" });
    await app.run(
      `const node = (id, type, x) => ({ id, type, x, y: 40, width: 340, height: 420, content: "", prompt: "", nodeName: id, settings: {} });
       const editor = window.__corvalendixTest.editor.getState();
       editor.setView({ x: 0, y: 0, zoom: 1 });
       editor.setNodes([node("app", "rh-app", 40), node("wf", "rh-comfy", 420)]);
       editor.setConnections([]);`,
    );
  });
  after(async () => {
    await app?.stop();
  });

  test("both nodes show their panels", async () => {
    const texts = await waitFor("both bodies", async () => {
      const t = await app.run(`return [${["app", "wf"].map((id) => `document.querySelector('${inNode(id, "[data-rh-app], [data-rh-comfy]")}')?.innerText ?? ""`).join(", ")}];`);
      return t.every(Boolean) && t;
    }, 15_000);
    assert.match(texts[0], /获取应用信息/);
    assert.match(texts[0], /使用海外地址/);
    assert.match(texts[1], /获取工作流/);
  });

  test("the app node fetches its inputs and runs to a preview, the history and a text node", async () => {
    await app.scope.clearRequests();
    await app.scope.script({
      family: "rh-domestic", method: "GET", path: "/api/webapp/apiCallDemo",
      answers: [{ json: { code: 0, data: { webappName: "E2E 应用", covers: [], nodeInfoList: TEMPLATE } } }],
    });
    for (const s of runningHubTaskScripts(app.scope, { text: "来自 TXT 的文案" })) await app.scope.script(s);

    const key = await app.driver.findElement(By.css(inNode("app", 'input[type="password"]')));
    await key.sendKeys(KEY);
    const id = await app.driver.findElement(By.css(inNode("app", 'input[placeholder="详情页链接末尾数字或完整链接"]')));
    await id.sendKeys("https://www.runninghub.cn/ai-detail/1937084629516193794");
    await app.driver.findElement(By.xpath(`//*[@data-node-id="app"]//button[text()="获取应用信息"]`)).click();
    await waitFor("the fetched app", () => app.run(`return document.querySelector('${inNode("app", "[data-rh-run]")}') !== null;`), 10_000);
    await app.run(`window.__corvalendixTest.editor.getState().updateNode("app", { prompt: "一只狐狸" });`);
    await app.run(`document.querySelector('${inNode("app", "[data-rh-run]")}').click();`);

    // 813, then 804, then the outputs: two polls five seconds apart.
    const done = await waitFor("the finished run", async () => {
      const s = await app.run(
        `const st = window.__corvalendixTest.editor.getState();
         return { nodes: st.nodes, connections: st.connections, item: st.history[0] ?? null };`,
      );
      const text = s.nodes.find((n) => n.type === "text-node");
      return s.item?.status === "completed" && text && s;
    }, 30_000);
    const images = [0, 1].map((i) => `${app.scope.origin}/media/image.png?rh=${i}`);
    assert.equal(done.item.modelName, "RH: E2E 应用");
    assert.deepEqual(done.item.mjImages, images);
    const preview = done.nodes.find((n) => n.type === "preview");
    // Made 400 × 400; once the two pictures load, the preview fits its height to their 2 × 1 grid.
    assert.deepEqual([preview.x, preview.y, preview.width], [40 + 340 + 80, 40, 400]);
    assert.ok([400, 200].includes(preview.height), `preview height ${preview.height}`);
    assert.equal(preview.selectedPreviewImage, images[0]);
    assert.equal(done.nodes.find((n) => n.type === "text-node").settings.text, "来自 TXT 的文案");

    const run = (await app.scope.requests()).find((r) => r.method === "POST" && r.path === "/task/openapi/ai-app/run");
    assert.deepEqual(run.json.nodeInfoList, [
      { nodeId: "1", fieldName: "prompt", fieldValue: "一只狐狸" },
      { nodeId: "2", fieldName: "resolution", fieldValue: "1k" },
    ]);
    assert.equal(run.json.webappId, "1937084629516193794");
    // The key never lands in the node's record.
    const stored = await app.run(`return JSON.stringify(window.__corvalendixTest.editor.getState().nodes);`);
    assert.ok(!stored.includes(KEY));
    const results = await app.run(`return document.querySelectorAll('${inNode("app", "[data-rh-results] img")}').length;`);
    assert.equal(results, 2);
  });
});
