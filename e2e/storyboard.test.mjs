// A storyboard in the real window: a text node feeds it, "从文本生成" against the fake relay fills
// its shots and the JSON panel, and "一键生成" runs every shot to a finished video whose history
// item carries no credential.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-storyboard-36";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;
const PLAN = {
  shots: [
    { shot_number: 1, shot_size: "远景", description_zh: "雨夜的街道", description_en: "A rainy street at night", prompt: "rainy street, neon, night", mood: "quiet" },
    { shot_number: 2, shot_size: "特写", description_zh: "她回头", description_en: "She looks back", prompt: "close-up, woman looks back" },
  ],
};

const state = (app) =>
  app.run(
    `const s = window.__corvalendixTest.editor.getState();
     return { board: s.nodes.find((n) => n.id === "sb"), history: s.history, alerts: window.__e2eAlerts };`,
  );
const button = (app, text) => app.driver.findElement(By.xpath(`//*[@data-node-id="sb"]//button[normalize-space(.)="${text}"]`));

describe("storyboard from a text node to finished shot videos", () => {
  let app;
  before(async () => {
    app = await startAppWithFakes({ name: "storyboard" });
    const keyed = await app.runAsync(
      `const store = window.__corvalendixTest.apiConfig;
       await store.secretsReady;
       for (const c of store.getConfigs()) if (c.key || c.url) store.updateConfig(c.id, { key: "", url: "" });
       store.setGlobalApiKey(arguments[0]);
       await store.flushSecrets();
       return store.getConfigs().some((c) => c.type === "Video" && c.id === "sora-2");`,
      KEY,
    );
    assert.equal(keyed.error, undefined);
    assert.equal(keyed.value, true, "the catalog has sora-2");
    await app.run(
      `${CAPTURE_ALERTS}
       const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 300, height: 260, content: "", prompt: "", nodeName: id, settings: {}, ...over });
       const editor = window.__corvalendixTest.editor.getState();
       editor.setNodes([
         node("t", "text-node", 40, 140, { settings: { text: "夜里下着雨。她走在街上，回头看了一眼。" } }),
         node("sb", "storyboard-node", 400, 100, { width: 700, height: 560, nodeName: "分镜表一" }),
       ]);
       editor.setConnections([{ id: "c1", from: "t", to: "sb" }]);
       return null;`,
    );
  });
  after(async () => {
    try {
      const cleared = await app?.runAsync(`const store = window.__corvalendixTest.apiConfig; store.setGlobalApiKey(""); await store.flushSecrets();`);
      assert.equal(cleared?.error, undefined, "the key is removed again");
    } finally {
      await app?.stop();
    }
  });

  test("从文本生成 fills the shots and the JSON panel from the answer", async () => {
    const answer = `好的，分镜如下：\n\`\`\`json\n${JSON.stringify(PLAN)}\n\`\`\`\n`;
    await app.scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ json: { choices: [{ message: { content: answer } }] } }] });

    const start = await waitFor("the text source panel", async () => (await app.driver.findElements(By.xpath('//*[@data-node-id="sb"]//button[normalize-space(.)="从文本生成"]')))[0]);
    await start.click();
    const filled = await waitFor("the planned shots", async () => {
      const s = await state(app);
      return (s.board.settings.shots?.length === 2 || s.alerts.length > 0) && s;
    }, 20_000);
    assert.deepEqual(filled.alerts, []);
    assert.deepEqual(
      filled.board.settings.shots.map((s) => [s.scene_index, s.description, s.prompt, s.camera, s.status, s.model]),
      [[1, "雨夜的街道", "rainy street, neon, night", "远景", "draft", "sora-2"], [2, "她回头", "close-up, woman looks back", "特写", "draft", "sora-2"]],
    );
    const stored = JSON.parse(filled.board.settings.jsonData);
    assert.equal(stored.total_shots, 2);
    assert.equal(stored.shots[0].mood, "quiet", "keys of the answer pass through");

    const sent = (await app.scope.requests()).filter((r) => r.path === "/v1/chat/completions" && r.method === "POST");
    assert.equal(sent.length, 1);
    assert.equal(sent[0].headers.authorization, `Bearer ${KEY}`);
    assert.equal(sent[0].json.messages[1].content, "夜里下着雨。她走在街上，回头看了一眼。");

    // What a person sees: the rows' descriptions and the JSON text behind "JSON Code".
    const descriptions = await waitFor("the rows", async () => {
      const v = await app.run(`return [...document.querySelectorAll('[data-node-id="sb"] textarea[data-node-type="storyboard"]')].map((e) => e.value);`);
      return v.length === 2 && v;
    });
    assert.deepEqual(descriptions, ["雨夜的街道", "她回头"]);
    await (await button(app, "JSON Code")).click();
    const shown = await waitFor("the JSON panel", async () => app.run(`return document.querySelector('[data-node-id="sb"] [data-testid="storyboard-json"]')?.textContent ?? null;`));
    assert.deepEqual(JSON.parse(shown), stored);
  });

  test("一键生成 runs every shot to a finished video; the history holds no key", async () => {
    const videoUrl = `${app.scope.endpoints.DEFAULT_BASE_URL}/files/shot.mp4`;
    await app.scope.clearRequests();
    await app.scope.script({ family: "relay", method: "POST", path: "/v2/videos/generations", answers: [{ json: { id: "task-a" } }, { json: { data: { id: "task-b" } } }] });
    await app.scope.script({
      family: "relay", method: "GET", path: "/v1/videos/:id",
      answers: [{ json: { status: "processing", progress: 15 } }, { json: { data: { status: "Completed", video_url: videoUrl } } }],
    });
    await app.scope.script({ family: "relay", method: "GET", path: "/files/shot.mp4", answers: [{ base64: Buffer.from("not really a video").toString("base64"), headers: { "content-type": "video/mp4" } }] });

    await (await button(app, "一键生成")).click();
    const done = await waitFor("every shot done", async () => {
      const s = await state(app);
      const shots = s.board.settings.shots;
      return ((shots.every((x) => x.status === "done") && s.history.filter((h) => h.status === "completed").length === 2) || s.alerts.length > 0) && s;
    }, 60_000);
    assert.deepEqual(done.alerts, []);
    assert.ok(done.board.settings.shots.every((s) => s.video_url), "each shot has its video");

    const items = done.history.filter((h) => String(h.sourceNodeId ?? "").startsWith("storyboard-sb-"));
    assert.equal(items.length, 2);
    assert.ok(items.every((h) => h.status === "completed" && h.type === "video"));
    assert.ok(!JSON.stringify(items).includes(KEY), "no history item holds the key");

    const submits = (await app.scope.requests()).filter((r) => r.path === "/v2/videos/generations" && r.method === "POST");
    assert.equal(submits.length, 2);
    assert.ok(submits[1].at - submits[0].at >= 350, `the second shot starts about 400 ms after the first (${submits[1].at - submits[0].at} ms)`);

    // Each row shows its video player now.
    await waitFor("the players", async () => (await app.driver.findElements(By.css('[data-node-id="sb"] video'))).length === 2);
  });
});
