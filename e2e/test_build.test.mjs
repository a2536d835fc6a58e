// The test build of the page and its executable: the shipped bundle holds none of the test
// hooks, and corvalendix-test, pointed at a scope of the fake providers, sends its outside
// requests there through the real bridge (the native DashScope client too).
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { startAppWithFakes, TEST_ENDPOINTS_KEY } from "./harness.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// Texts that only the test-only code carries: the page hook, the storage key, the Vitest scope.
const TEST_ONLY = ["__corvalendixTest", TEST_ENDPOINTS_KEY, "__corvalendixFakeScope"];

function bundleText(folder) {
  const assets = path.join(ROOT, folder, "assets");
  return readdirSync(assets)
    .filter((name) => name.endsWith(".js"))
    .map((name) => readFileSync(path.join(assets, name), "utf8"))
    .join("\n");
}

describe("the shipped bundle", () => {
  test("holds no test hook and no address override, which the test bundle does", () => {
    const shipped = bundleText("dist");
    const testing = bundleText("dist-test");
    for (const text of TEST_ONLY.slice(0, 2)) {
      assert.equal(shipped.includes(text), false, `dist/ holds ${text}`);
      assert.equal(testing.includes(text), true, `dist-test/ lacks ${text}`);
    }
    assert.equal(shipped.includes(TEST_ONLY[2]), false);
  });
});

describe("corvalendix-test pointed at the fake providers", () => {
  let app;
  before(async () => {
    app = await startAppWithFakes({ name: "test-build" });
  });
  after(async () => {
    await app?.stop();
  });

  test("offers the editor store and the scope's addresses after the cleared reload", async () => {
    const seen = await app.run(
      `const t = window.__corvalendixTest;
       return {
         editor: typeof t.editor.getState === "function" && Array.isArray(t.editor.getState().nodes),
         relay: t.endpoint("DEFAULT_BASE_URL", "https://relay.invalid/v1"),
         gemini: t.endpoint("GEMINI_API_BASE_URL", "https://generativelanguage.googleapis.com/v1beta"),
         keys: Object.keys(localStorage),
       };`,
    );
    const base = `${app.scope.origin}/s/${app.scope.id}`;
    assert.equal(seen.editor, true);
    assert.equal(seen.relay, `${base}/relay/v1`);
    assert.equal(seen.gemini, `${base}/generativelanguage.googleapis.com/v1beta`);
    assert.ok(seen.keys.includes(TEST_ENDPOINTS_KEY));
  });

  test("the moderation client round-trips through proxy_fetch_raw and the fake's own cipher", async () => {
    const { userId, keyHex } = app.scope.moderation;
    const moderate = (config, images) =>
      app.runAsync(
        `const [config, images] = arguments;
         const t = window.__corvalendixTest;
         const apiUrl = t.endpoint("DEFAULT_MODERATION_URL", "https://m.invalid/api/moderation/image");
         return t.moderateImages({ apiUrl, ...config }, images);`,
        config,
        images,
      );
    const image = "data:image/png;base64,AA==";
    const done = await moderate({ userId, keyHex: keyHex.toUpperCase() }, [image]);
    assert.equal(done.value?.items?.[0]?.asset_url, `asset://fake-${app.scope.id}-0`, JSON.stringify(done));
    const [request] = await app.scope.requests();
    assert.deepEqual(request.decrypted, { images: [image] });
    assert.equal(request.path, "/api/moderation/image");

    // The fake refuses a stranger's user id with 401 and a message.
    assert.deepEqual(await moderate({ userId: "someone-else", keyHex }, [image]), {
      error: "素材审核接口异常 (HTTP 401): fake: unknown user_id",
    });
    const log = app.readLog();
    assert.equal(log.includes(keyHex), false, "the key reached the log");
    assert.equal(log.toLowerCase().includes(keyHex.toLowerCase()), false);
  });

  test("the native DashScope client reaches the scope's dashscope family", async () => {
    await app.scope.script({ family: "dashscope", method: "GET", path: "/api/v1/tasks/:id", answers: [{ json: { output: { task_status: "RUNNING" } } }] });
    await app.scope.clearRequests();
    const answer = await app.invoke("proxy_dashscope_request", { path: "/api/v1/tasks/t9", method: "GET", headers: { Authorization: "Bearer sk-fake" } });
    assert.deepEqual(answer, { value: JSON.stringify({ output: { task_status: "RUNNING" } }) });
    const [request] = await app.scope.requests();
    assert.equal(request.headers.authorization, "Bearer sk-fake");
  });

  test("the Gemini address keeps its host text, so the native retry still applies", async () => {
    const url = await app.run(
      `return window.__corvalendixTest.endpoint("GEMINI_API_BASE_URL", "https://generativelanguage.googleapis.com/v1beta") + "/models/m:generateContent";`,
    );
    await app.scope.script({
      family: "generativelanguage.googleapis.com",
      method: "POST",
      path: "/v1beta/models/:model",
      answers: [{ text: "0123456789", closeAfterBytes: 3 }, { json: { candidates: [] } }],
    });
    await app.scope.clearRequests();
    const answer = await app.invoke("proxy_fetch_raw", { args: { url, method: "POST", headers: {}, body: "{}" } });
    assert.deepEqual(answer.value && JSON.parse(answer.value.body), { candidates: [] }, JSON.stringify(answer));
    assert.equal((await app.scope.requests()).length, 2);
  });
});
