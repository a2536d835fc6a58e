// The API settings in the real window: a global key typed into "API 设置" is tried on the relay
// models only, lives in the Secret Service and comes back masked after a restart; provider
// requests take their route through the real bridge. The test build points every outside
// address at a scope of the fake providers, which answers and records the requests.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { makeAppRoot, startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-global-0123";

// Preflights are the page's engine talking, not the code under test.
const hitsOf = async (scope, family) => (await scope.requests()).filter((r) => r.method !== "OPTIONS" && (!family || r.family === family));

const byTestId = (app, id) => app.driver.findElement(By.css(`[data-testid="${id}"]`));

async function openSettings(app) {
  await app.driver.findElement(By.xpath("//button[.//text()[contains(., 'API 设置')]]")).click();
  return waitFor("the settings panel", async () => (await app.driver.findElements(By.css('[data-testid="global-api-key"]')))[0], 10_000);
}

describe("a global key in API 设置", () => {
  const root = makeAppRoot();

  let scope;
  test("is tried on the relay models only, with a Bearer header, and kept in the Secret Service", async () => {
    const app = await startAppWithFakes({ name: "api-settings-first", root });
    scope = app.scope;
    try {
      await openSettings(app);
      await scope.clearRequests();
      const key = await byTestId(app, "global-api-key");
      await key.sendKeys(KEY);
      // Leaving the field starts the tests.
      await app.driver.findElement(By.xpath("//h2[text()='模型接口配置']")).click();
      await waitFor("the relay models' tests", async () => (await hitsOf(scope, "relay")).filter((h) => h.path === "/v1/models").length >= 40, 30_000);
      // Tests run in list order: once a later image model has passed, an official Gemini one would have run.
      await byTestId(app, "settings-tab-Image").click();
      await waitFor("a relay image model's verdict", async () => (await byTestId(app, "model-test-qwen-image-edit").getText()) === "连接成功", 30_000);
      assert.equal(await byTestId(app, "model-test-gemini-3-pro-image-official").getText(), "测试连接", "no official Gemini model is tried with the relay key");
      const hits = await hitsOf(scope);
      const stray = hits.find((h) => h.family !== "relay" || h.method !== "GET" || (h.headers.authorization !== `Bearer ${KEY}` && h.path !== "/"));
      assert.equal(stray, undefined, "only the relay is asked, each time with the key as a Bearer header");
      const stored = await app.invoke("plugin:keyring|get", { service: "corvalendix", account: "corvalendix_global_key" });
      assert.deepEqual(stored, { value: KEY });
      const storage = await app.run("return JSON.stringify(Object.assign({}, localStorage));");
      assert.ok(!storage.includes(KEY), "no browser storage value holds the key");
    } finally {
      await app.stop();
    }
  });

  test("comes back masked after a restart", async () => {
    assert.ok(scope, "the first start ran");
    const app = await startAppWithFakes({ name: "api-settings-second", root, scope });
    try {
      const field = await openSettings(app);
      assert.equal(await field.getAttribute("type"), "password");
      await waitFor("the stored key", async () => (await field.getAttribute("value")) === KEY, 10_000);
    } finally {
      await app.stop();
    }
  });
});

describe("smartFetch through the real bridge", () => {
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "api-routing" });
    scope = app.scope;
  });
  after(() => app?.stop());

  const call = (url, init) =>
    app.runAsync(
      `const [url, init] = arguments;
       const res = await window.__corvalendixTest.smartFetch(url, init);
       return { status: res.status, statusText: res.statusText, type: res.headers.get("content-type"), body: await res.text() };`,
      url,
      init,
    );
  const vidu = () => `${scope.endpoints.DEFAULT_BASE_URL}/ent/vidu/v2/img2video`;

  test("a Vidu POST goes through proxy_fetch and answers 200", async () => {
    await scope.clearRequests();
    await scope.script({ family: "relay", method: "POST", path: "/ent/vidu/v2/img2video", answers: [{ status: 201, json: { task_id: "v1" } }] });
    const { value, error } = await call(vidu(), { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"a":1}' });
    assert.equal(error, undefined);
    assert.deepEqual(value, { status: 200, statusText: "OK", type: "application/json", body: '{"task_id":"v1"}' });
    assert.deepEqual((await hitsOf(scope)).map((h) => [h.family, h.method, h.path, h.body]), [["relay", "POST", "/ent/vidu/v2/img2video", '{"a":1}']]);
  });

  test("a Vidu 400 is answered 500 Proxy Error after one upstream hit", async () => {
    await scope.clearRequests();
    await scope.script({ family: "relay", method: "POST", path: "/ent/vidu/v2/img2video", answers: [{ status: 400, json: { message: "bad input" } }] });
    const { value } = await call(vidu(), { method: "POST", body: "{}" });
    assert.equal(value.status, 500);
    assert.equal(value.statusText, "Proxy Error");
    assert.match(JSON.parse(value.body).error, /HTTP 400/);
    // Neither proxy_fetch again nor the built-in proxy resends it.
    assert.deepEqual((await hitsOf(scope)).map((h) => [h.family, h.path]), [["relay", "/ent/vidu/v2/img2video"]]);
  });

  test("a Gemini 404 is kept", async () => {
    await scope.script({ family: "generativelanguage.googleapis.com", method: "GET", path: "/v1beta/models/x", answers: [{ status: 404, json: { error: { code: 404 } } }] });
    const { value } = await call(`${scope.endpoints.GEMINI_API_BASE_URL}/v1beta/models/x`);
    assert.equal(value.status, 404);
    assert.equal(value.body, '{"error":{"code":404}}');
  });

  test("DashScope goes through proxy_dashscope_request", async () => {
    await scope.clearRequests();
    await scope.script({ family: "dashscope", method: "GET", path: "/api/v1/tasks/t1", answers: [{ json: { output: { task_status: "SUCCEEDED" } } }] });
    const { value } = await call("https://dashscope.aliyuncs.com/api/v1/tasks/t1?x=1", { headers: { Authorization: "Bearer ds" } });
    assert.equal(value.status, 200);
    assert.deepEqual(JSON.parse(value.body), { output: { task_status: "SUCCEEDED" } });
    assert.deepEqual((await hitsOf(scope)).map((h) => [h.family, h.method, h.path, h.query, h.headers.authorization]), [
      ["dashscope", "GET", "/api/v1/tasks/t1", { x: "1" }, "Bearer ds"],
    ]);
  });

  test("a DashScope card tests through the API proxy", async () => {
    await scope.clearRequests();
    await scope.script({ family: "dashscope", method: "GET", path: "/api/v1/services/aigc/text-generation/qwen-turbo", answers: [{ status: 404, json: {} }] });
    await openSettings(app);
    await byTestId(app, "settings-tab-Image").click();
    await byTestId(app, "model-key-z-image-official").sendKeys("sk-ds");
    await byTestId(app, "model-test-z-image-official").click();
    await waitFor("the card's verdict", async () => (await byTestId(app, "model-test-z-image-official").getText()) === "连接成功", 15_000);
    const hits = await hitsOf(scope, "dashscope");
    assert.ok(hits.some((h) => h.path === "/api/v1/services/aigc/text-generation/qwen-turbo" && h.headers.authorization === "Bearer sk-ds"), JSON.stringify(hits));
  });
});
