// The network commands and the two local servers the page talks to, through the real page: the
// API proxy answering the page's cross-origin fetches (preflight included), the DashScope and
// download commands, and the local receiver started by its command and driven by the page.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startApp } from "./harness.mjs";

const saveDir = mkdtempSync(path.join(tmpdir(), "corvalendix-receiver-"));
const received = [];
// Plays DashScope: records each request and answers by path.
const upstream = createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    received.push({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString("utf8") });
    if (req.url === "/bytes") {
      res.writeHead(200, { "Content-Type": "application/octet-stream" });
      return res.end(Buffer.from([0xb0, 0xb1, 0xb2]));
    }
    if (req.url.startsWith("/api/v1/tasks/")) {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ output: { task_status: "SUCCEEDED" } }));
    }
    res.writeHead(401, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ code: "InvalidApiKey" }));
  });
});

let app;
let base;
before(async () => {
  await new Promise((r) => upstream.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${upstream.address().port}`;
  app = await startApp({
    name: "network",
    env: { CORVALENDIX_DASHSCOPE_BASE_URL: base, CORVALENDIX_RECEIVER_SAVE_DIR: saveDir },
  });
});
after(async () => {
  await app?.stop();  // also ends the receiver, which carries this run's HOME
  upstream.close();
  rmSync(saveDir, { recursive: true, force: true });
});

describe("API proxy", () => {
  test("is listening when the page asks, and answers the page's own fetches", async () => {
    assert.deepEqual(await app.invoke("get_proxy_server_status"), {
      value: { running: true, port: 9527, url: "http://127.0.0.1:9527" },
    });
    received.length = 0;
    const { value, error } = await app.runAsync(`
      const post = await fetch("http://127.0.0.1:9527/api/proxy/api/v1/services/aigc/video-generation/video-synthesis", {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: "Bearer sk-e2e", "X-DashScope-Async": "enable" },
        body: JSON.stringify({ model: "wan2.6-t2v", input: { prompt: "猫" } }),
      });
      const poll = await fetch("http://127.0.0.1:9527/api/proxy/api/v1/tasks/abc?x=1", { headers: { Authorization: "Bearer sk-e2e" } });
      return { post: post.status, postBody: await post.json(), poll: poll.status, pollBody: await poll.json() };`);
    assert.equal(error, undefined);
    assert.deepEqual(value, {
      post: 401,
      postBody: { code: "InvalidApiKey" },
      poll: 200,
      pollBody: { output: { task_status: "SUCCEEDED" } },
    });
    const [post, poll] = received;
    assert.equal(post.url, "/api/v1/services/aigc/video-generation/video-synthesis");
    assert.equal(post.headers.authorization, "Bearer sk-e2e");
    assert.equal(post.headers["x-dashscope-async"], "enable");
    assert.deepEqual(JSON.parse(post.body), { model: "wan2.6-t2v", input: { prompt: "猫" } });
    assert.equal(poll.url, "/api/v1/tasks/abc");
  });
});

describe("network commands", () => {
  test("DashScope request and bypass download answer the page", async () => {
    assert.deepEqual(
      await app.invoke("proxy_dashscope_request", { path: "/api/v1/tasks/t1", method: "get", headers: { Authorization: "Bearer sk-log" } }),
      { value: JSON.stringify({ output: { task_status: "SUCCEEDED" } }) },
    );
    const refused = await app.invoke("proxy_dashscope_request", { path: "/x", method: "POST", headers: {}, body: "{}" });
    assert.equal(refused.error, 'API error 401 Unauthorized: {"code":"InvalidApiKey"}');
    const download = await app.runAsync(
      `const b = await window.__CORVALENDIX__.invoke("download_file_bypass_cors", { url: arguments[0] });
       return { isBytes: b instanceof Uint8Array, bytes: Array.from(b) };`,
      `${base}/bytes`,
    );
    assert.deepEqual(download, { value: { isBytes: true, bytes: [0xb0, 0xb1, 0xb2] } });
    assert.doesNotMatch(app.readLog(), /sk-log/);
  });
});

describe("local receiver", () => {
  test("starts once, and saves what the page posts into its folder", async () => {
    assert.deepEqual(await app.invoke("start_local_server", { port: 9528 }), { value: "本地接收器已启动，端口: 9528" });
    assert.deepEqual(await app.invoke("start_local_server", { port: 9528 }), { value: "服务器已在运行" });
    const { value, error } = await app.runAsync(`
      let ping;
      for (let i = 0; i < 100; i++) {
        try { ping = await (await fetch("http://127.0.0.1:9528/ping")).json(); break; }
        catch { await new Promise((r) => setTimeout(r, 100)); }
      }
      await fetch("http://127.0.0.1:9528/config", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ convert_png_to_jpg: false }),
      });
      const save = await (await fetch("http://127.0.0.1:9528/save-batch", {
        method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ subfolder: "e2e/images", files: [{ filename: "Corvalendix_1_0.png", content: "data:image/png;base64,iVBORw0KGgo=" }] }),
      })).json();
      const escape = await (await fetch("http://127.0.0.1:9528/save-batch", {
        method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ subfolder: "../outside", files: [{ filename: "x.png", content: "data:image/png;base64,iVBORw0KGgo=" }] }),
      })).json();
      return { savePath: ping.save_path, success: save.success, escaped: escape.success };`);
    assert.equal(error, undefined);
    assert.equal(value.success, true);
    assert.equal(value.escaped, false);
    assert.deepEqual(readdirSync(path.join(value.savePath, "e2e", "images")), ["Corvalendix_1_0.png"]);
    assert.deepEqual(readFileSync(path.join(value.savePath, "e2e", "images", "Corvalendix_1_0.png")), Buffer.from("iVBORw0KGgo=", "base64"));
  });
});
