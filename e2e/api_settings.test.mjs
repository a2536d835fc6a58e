// The API settings in the real window: a global key typed into "API 设置" is tried on the relay
// models only, lives in the Secret Service and comes back masked after a restart; provider
// requests take their route through the real bridge. A small HTTP server on loopback stands in
// for the relay, the Vidu API, the Gemini API and DashScope.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { makeAppRoot, startApp, waitFor } from "./harness.mjs";
import { bundleOutputs } from "./media-bundle.mjs";

const KEY = "sk-e2e-global-0123";

let server;
let origin;
let hits = [];
let answer = () => ({ status: 200, body: "{}" });

before(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      // Preflights are answered as a relay that allows the page's origin does.
      if (req.method === "OPTIONS") {
        res.writeHead(204, { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*", "Access-Control-Allow-Methods": "*" }).end();
        return;
      }
      hits.push({ method: req.method, path: req.url, auth: req.headers.authorization, goog: req.headers["x-goog-api-key"], body });
      const a = answer(req);
      res.writeHead(a.status, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" }).end(a.body);
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => new Promise((r) => server.close(r)));

/** smartFetch as one ES module, imported into the page as `window.__routing`. */
async function bundleRouting() {
  const main = (await bundleOutputs("frontend/generation/smartFetch.ts", "routing")).find((o) => o.type === "chunk" && o.isEntry);
  if (!main) throw new Error("the routing bundle lacks its entry");
  return main.code;
}

const byTestId = (app, id) => app.driver.findElement(By.css(`[data-testid="${id}"]`));

async function openSettings(app) {
  await app.driver.findElement(By.xpath("//button[.//text()[contains(., 'API 设置')]]")).click();
  return waitFor("the settings panel", async () => (await app.driver.findElements(By.css('[data-testid="global-api-key"]')))[0], 10_000);
}

describe("a global key in API 设置", () => {
  const root = makeAppRoot();

  test("is tried on the relay models only, with a Bearer header, and kept in the Secret Service", async () => {
    const app = await startApp({ name: "api-settings-first", root });
    try {
      await openSettings(app);
      const base = await byTestId(app, "global-base-url");
      await base.clear();
      await base.sendKeys(origin);
      hits = [];
      const key = await byTestId(app, "global-api-key");
      await key.sendKeys(KEY);
      // Leaving the field starts the tests.
      await app.driver.findElement(By.xpath("//h2[text()='模型接口配置']")).click();
      await waitFor("the relay models' tests", () => hits.filter((h) => h.path === "/v1/models").length >= 40, 30_000);
      assert.ok(hits.every((h) => h.method === "GET" && (h.auth === `Bearer ${KEY}` || h.path === "/")), JSON.stringify(hits.find((h) => h.auth !== `Bearer ${KEY}`)));
      // Tests run in list order: once a later image model has passed, an official Gemini one would have run.
      await byTestId(app, "settings-tab-Image").click();
      await waitFor("a relay image model's verdict", async () => (await byTestId(app, "model-test-qwen-image-edit").getText()) === "连接成功", 30_000);
      assert.equal(await byTestId(app, "model-test-gemini-3-pro-image-official").getText(), "测试连接", "no official Gemini model is tried with the relay key");
      const stored = await app.invoke("plugin:keyring|get", { service: "corvalendix", account: "corvalendix_global_key" });
      assert.deepEqual(stored, { value: KEY });
      const storage = await app.run("return JSON.stringify(Object.assign({}, localStorage));");
      assert.ok(!storage.includes(KEY), "no browser storage value holds the key");
    } finally {
      await app.stop();
    }
  });

  test("comes back masked after a restart", async () => {
    const app = await startApp({ name: "api-settings-second", root });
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
  before(async () => {
    app = await startApp({ name: "api-routing", env: { CORVALENDIX_DASHSCOPE_BASE_URL: origin } });
    const { error } = await app.runAsync(
      `const [code] = arguments;
       if (!window.__routing) window.__routing = await import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));`,
      await bundleRouting(),
    );
    if (error) throw new Error(`cannot import the routing bundle: ${error}`);
  });
  after(() => app?.stop());

  const call = (url, init) =>
    app.runAsync(
      `const [url, init] = arguments;
       const res = await window.__routing.smartFetch(url, init);
       return { status: res.status, statusText: res.statusText, type: res.headers.get("content-type"), body: await res.text() };`,
      url,
      init,
    );

  test("a Vidu POST goes through proxy_fetch and answers 200", async () => {
    hits = [];
    answer = () => ({ status: 201, body: '{"task_id":"v1"}' });
    const { value, error } = await call(`${origin}/ent/vidu/v2/img2video`, { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"a":1}' });
    assert.equal(error, undefined);
    assert.deepEqual(value, { status: 200, statusText: "OK", type: "application/json", body: '{"task_id":"v1"}' });
    assert.deepEqual(hits.map((h) => [h.method, h.path, h.body]), [["POST", "/ent/vidu/v2/img2video", '{"a":1}']]);
  });

  test("a Vidu 400 is answered 500 Proxy Error after one upstream hit", async () => {
    hits = [];
    answer = () => ({ status: 400, body: '{"message":"bad input"}' });
    const { value } = await call(`${origin}/ent/vidu/v2/img2video`, { method: "POST", body: "{}" });
    assert.equal(value.status, 500);
    assert.equal(value.statusText, "Proxy Error");
    assert.match(JSON.parse(value.body).error, /HTTP 400/);
    assert.equal(hits.length, 1);
  });

  test("a Gemini 404 is kept", async () => {
    answer = () => ({ status: 404, body: '{"error":{"code":404}}' });
    const { value } = await call(`${origin}/generativelanguage.googleapis.com/v1beta/models/x`);
    assert.equal(value.status, 404);
    assert.equal(value.body, '{"error":{"code":404}}');
  });

  test("DashScope goes through proxy_dashscope_request", async () => {
    hits = [];
    answer = () => ({ status: 200, body: '{"output":{"task_status":"SUCCEEDED"}}' });
    const { value } = await call("https://dashscope.aliyuncs.com/api/v1/tasks/t1?x=1", { headers: { Authorization: "Bearer ds" } });
    assert.equal(value.status, 200);
    assert.deepEqual(JSON.parse(value.body), { output: { task_status: "SUCCEEDED" } });
    assert.deepEqual(hits.map((h) => [h.method, h.path, h.auth]), [["GET", "/api/v1/tasks/t1?x=1", "Bearer ds"]]);
  });

  test("a DashScope card tests through the API proxy", async () => {
    hits = [];
    answer = () => ({ status: 404, body: "{}" });
    await openSettings(app);
    await byTestId(app, "settings-tab-Image").click();
    await byTestId(app, "model-key-z-image-official").sendKeys("sk-ds");
    await byTestId(app, "model-test-z-image-official").click();
    await waitFor("the card's verdict", async () => (await byTestId(app, "model-test-z-image-official").getText()) === "连接成功", 15_000);
    assert.ok(hits.some((h) => h.path === "/api/v1/services/aigc/text-generation/qwen-turbo" && h.auth === "Bearer sk-ds"));
  });
});
