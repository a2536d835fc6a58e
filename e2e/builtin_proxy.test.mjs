// The built-in forwarding proxy and the fetch commands seen from the real page: the page posts a
// ProxyRequest to http://127.0.0.1:41600/proxy (with its own preflight) and reads the relayed
// body from a local upstream this test runs; the Origin WebKit sends from our page is the app
// page origin the proxy admits.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { startApp } from "./harness.mjs";

const ORIGIN = "corvalendix://localhost";
const PROXY = "http://127.0.0.1:41600/proxy";

// A small upstream on a free loopback port that records what reached it.
function startUpstream() {
  const received = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      received.push({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString("utf8") });
      // Readable by our page when it calls the upstream itself.
      res.setHeader("Access-Control-Allow-Origin", "*");
      res.setHeader("Access-Control-Allow-Headers", "Content-Type");
      const path = req.url.split("?")[0];
      if (req.method === "OPTIONS") {
        res.statusCode = 204;
        res.end();
      } else if (path === "/hello") {
        res.setHeader("Content-Type", "text/plain; charset=utf-8");
        res.end("hello from upstream 你好");
      } else if (path === "/gbk") {
        res.setHeader("Content-Type", "text/plain; charset=GBK");
        res.end(Buffer.from("d6d0cec4", "hex")); // 中文
      } else if (path === "/missing") {
        res.statusCode = 404;
        res.setHeader("Content-Type", "text/html");
        res.end("<h1>not here</h1>");
      } else if (path === "/json") {
        res.setHeader("Content-Type", "application/json");
        res.end(JSON.stringify({ ok: true, method: req.method }));
      } else {
        res.end("ok");
      }
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, received, url: `http://127.0.0.1:${server.address().port}` }));
  });
}

let app;
let upstream;
before(async () => {
  upstream = await startUpstream();
  app = await startApp({ name: "builtin-proxy" });
});
after(async () => {
  await app?.stop();
  upstream?.server.close();
});

// Posts a record to the proxy from the page; answers status, content type, CORS header and text.
const postFromPage = (record) =>
  app.runAsync(
    `const [proxy, record] = arguments;
     const res = await fetch(proxy, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(record) });
     return { status: res.status, type: res.headers.get("content-type"), text: await res.text() };`,
    PROXY,
    record,
  );

describe("built-in proxy from the page", () => {
  test("is listening on 127.0.0.1:41600 and says so once in the log", async () => {
    const lines = app.readLog().split("\n").filter((l) => l.includes("[builtin_proxy]"));
    assert.equal(lines.length, 1, `this machine's port 41600 may be held by another copy of the app:\n${lines.join("\n")}`);
    assert.match(lines[0], /\[app_lib::builtin_proxy\]\[INFO\] \[builtin_proxy\] Listening on http:\/\/127\.0\.0\.1:41600$/);
  });

  test("the page's Origin is the app page origin", async () => {
    const before = upstream.received.length;
    const { value, error } = await app.runAsync(
      `const res = await fetch(arguments[0] + "/hello", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
       return res.status;`,
      upstream.url,
    );
    assert.equal(error, undefined);
    assert.equal(value, 200);
    const seen = upstream.received.slice(before);
    // A JSON post from our page is preflighted: OPTIONS first, then the POST, both with our origin.
    assert.deepEqual(seen.map((r) => r.method), ["OPTIONS", "POST"]);
    for (const r of seen) assert.equal(r.headers.origin, ORIGIN);
  });

  test("relays the upstream body to the page", async () => {
    const before = upstream.received.length;
    const { value, error } = await postFromPage({ url: `${upstream.url}/hello`, method: "GET", headers: {} });
    assert.equal(error, undefined);
    assert.deepEqual(value, { status: 200, type: "application/json; charset=utf-8", text: "hello from upstream 你好" });
    const got = upstream.received.slice(before);
    assert.equal(got.length, 1);
    assert.equal(got[0].method, "GET");
    assert.equal(got[0].headers["user-agent"], undefined); // plain http: no user agent added
  });

  test("forwards a JSON body and re-encodes GBK", async () => {
    const before = upstream.received.length;
    const post = await postFromPage({
      url: `${upstream.url}/json`,
      method: "post",
      headers: { "Content-Type": "application/json", Authorization: "Bearer not-logged" },
      body: JSON.stringify({ prompt: "一只猫" }),
    });
    assert.deepEqual(post.value, { status: 200, type: "application/json; charset=utf-8", text: '{"ok":true,"method":"POST"}' });
    const got = upstream.received[before];
    assert.equal(got.body, '{"prompt":"一只猫"}');
    assert.equal(got.headers.authorization, "Bearer not-logged");
    assert.doesNotMatch(app.readLog(), /not-logged/);

    const gbk = await postFromPage({ url: `${upstream.url}/gbk`, method: "GET", headers: {} });
    assert.equal(gbk.value.text, "中文");
  });

  test("an upstream 404 reaches the page as 404 with its text", async () => {
    const { value } = await postFromPage({ url: `${upstream.url}/missing`, method: "GET", headers: {} });
    assert.deepEqual(value, { status: 404, type: "application/json; charset=utf-8", text: "<h1>not here</h1>" });
  });

  test("a refused method is readable by the page", async () => {
    const { value } = await postFromPage({ url: `${upstream.url}/hello`, method: "HEAD", headers: {} });
    assert.deepEqual(value, { status: 400, type: "text/plain; charset=utf-8", text: "Unsupported method: HEAD" });
  });

  test("health answers the page", async () => {
    const { value } = await app.runAsync(
      `const res = await fetch("http://127.0.0.1:41600/health"); return [res.status, await res.text()];`,
    );
    assert.deepEqual(value, [200, "ok"]);
  });
});

describe("fetch commands from the page", () => {
  test("proxy_fetch answers the text of a 2xx reply and the HTTP error otherwise", async () => {
    const ok = await app.invoke("proxy_fetch", { args: { url: `${upstream.url}/hello`, method: "GET", headers: {} } });
    assert.deepEqual(ok, { value: "hello from upstream 你好" });
    const missing = await app.invoke("proxy_fetch", {
      args: { url: `${upstream.url}/missing?key=SECRET`, method: "GET", headers: {}, timeoutSecs: 300 },
    });
    assert.deepEqual(missing, { error: "HTTP 404 Not Found: <h1>not here</h1>" });
    const log = app.readLog();
    assert.match(log, new RegExp(`\\[proxy_fetch\\] GET ${upstream.url.replace(/\./g, "\\.")}/missing \\(timeout: 300s\\)`));
    assert.doesNotMatch(log, /SECRET/);
  });

  test("proxy_fetch_raw answers status, lower-case headers and text for every status", async () => {
    const { value } = await app.invoke("proxy_fetch_raw", { args: { url: `${upstream.url}/missing`, method: "get", headers: {} } });
    assert.equal(value.status, 404);
    assert.equal(value.body, "<h1>not here</h1>");
    assert.equal(value.headers["content-type"], "text/html");
    for (const name of Object.keys(value.headers)) assert.equal(name, name.toLowerCase());
  });

  test("a record without headers is refused by the reader", async () => {
    const { error } = await app.invoke("proxy_fetch_raw", { args: { url: `${upstream.url}/hello`, method: "GET" } });
    assert.equal(error, "invalid args `args` for command `proxy_fetch_raw`: missing field `headers`");
  });

  test("a field the call's text repeats is refused by the reader", async () => {
    // A page object cannot hold a key twice, so the repeat is written into the call's text.
    const { error } = await app.runAsync(
      `const stringify = JSON.stringify;
       JSON.stringify = (value) => stringify(value).replace('"method":"GET"', '"method":"GET","method":"POST"');
       try {
         return await window.__CORVALENDIX__.invoke("proxy_fetch", { args: { url: arguments[0], method: "GET", headers: {} } });
       } finally {
         JSON.stringify = stringify;
       }`,
      `${upstream.url}/hello`,
    );
    assert.equal(error, "invalid args `args` for command `proxy_fetch`: duplicate field `method`");
  });
});
