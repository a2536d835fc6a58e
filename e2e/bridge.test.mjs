// The bridge itself through the real page: where it is injected, calls while a navigation is
// pending, byte results arriving as they left, and answers of a page that has gone.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startApp, waitFor } from "./harness.mjs";

const APP_PAGE = "corvalendix://localhost/index.html";
const SIZES = [0, 1, 3, 1024 * 1024 + 1, 50_000_000];

// Byte i of the body with this seed; the page computes the same rule to check what it got.
const byteAt = (i, seed) => (i * 131 + seed * 7 + (i >> 8)) & 255;
function pattern(n, seed) {
  const out = Buffer.allocUnsafe(n);
  for (let i = 0; i < n; i++) out[i] = byteAt(i, seed);
  return out;
}
const CHECK = `const check = (b, n, seed) => {
  if (!(b instanceof Uint8Array)) return "not bytes: " + Object.prototype.toString.call(b);
  if (b.length !== n) return "length " + b.length;
  for (let i = 0; i < n; i++) if (b[i] !== ((i * 131 + seed * 7 + (i >> 8)) & 255)) return "byte " + i;
  return "ok";
};`;

let app;
let server;
let base;
before(async () => {
  // /bytes/<n>/<seed>[?delay=ms] answers the pattern; /slow holds its page for three seconds.
  server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const bytes = /^\/bytes\/(\d+)\/(\d+)$/.exec(url.pathname);
    if (bytes) {
      const body = pattern(Number(bytes[1]), Number(bytes[2]));
      const send = () => res.writeHead(200, { "Content-Length": body.length }).end(body);
      setTimeout(send, Number(url.searchParams.get("delay") ?? 0));
      return;
    }
    if (url.pathname === "/slow") {
      setTimeout(() => res.end("<!doctype html><title>slow</title>"), 3000);
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await startApp({ name: "bridge" });
});
after(async () => {
  await app?.stop();
  server?.close();
});

describe("where the bridge goes", () => {
  test("documents of other origins, about:blank and data: get no bridge; the app page does", async () => {
    try {
      for (const url of [`${base}/bytes/0/0`, "about:blank", "data:text/html,<p>inline"]) {
        await app.driver.get(url);
        assert.equal(await app.run("return typeof window.__CORVALENDIX__"), "undefined", url);
      }
    } finally {
      await app.driver.get(APP_PAGE);
    }
    assert.equal(await app.run("return typeof window.__CORVALENDIX__.invoke"), "function");
  });

  test("calls made while a navigation is pending are refused, and the next page calls again", async () => {
    try {
      const during = await app.runAsync(
        `location.href = arguments[0];
         await new Promise((r) => setTimeout(r, 500));
         try { await window.__CORVALENDIX__.invoke("plugin:app|version"); return "accepted"; }
         catch (e) { return e; }`,
        `${base}/slow`,
      );
      assert.deepEqual(during, { value: "the page is navigating: the call is refused" });
    } finally {
      await app.driver.get(APP_PAGE);
    }
    assert.deepEqual(await app.invoke("plugin:app|version"), { value: "3.3.3" });
  });
});

describe("byte results", () => {
  test("downloads arrive as bytes, byte for byte, from empty to 50 MB", async () => {
    for (const [seed, n] of SIZES.entries()) {
      const got = await app.runAsync(
        `${CHECK}
         const [url, n, seed] = arguments;
         return check(await window.__CORVALENDIX__.invoke("download_file_bypass_cors", { url }), n, seed);`,
        `${base}/bytes/${n}/${seed}`,
        n,
        seed,
      );
      assert.deepEqual(got, { value: "ok" }, `${n} bytes`);
    }
  });

  test("file reads arrive as bytes", async () => {
    const folder = path.join(app.dirs.home, "Documents", "bridge-bytes");
    mkdirSync(folder, { recursive: true });
    for (const [seed, n] of SIZES.slice(0, 4).entries()) {
      const file = path.join(folder, `${n}.bin`);
      writeFileSync(file, pattern(n, seed));
      const got = await app.runAsync(
        `${CHECK}
         const [path, n, seed] = arguments;
         return check(await window.__CORVALENDIX__.invoke("plugin:fs|read_file", { path }), n, seed);`,
        file,
        n,
        seed,
      );
      assert.deepEqual(got, { value: "ok" }, `${n} bytes`);
    }
  });

  test("concurrent calls each get their own bytes", async () => {
    const calls = Array.from({ length: 8 }, (_, k) => ({
      url: `${base}/bytes/${(k + 1) * 300_001}/${k + 10}?delay=${(8 - k) * 30}`,
      n: (k + 1) * 300_001,
      seed: k + 10,
    }));
    const got = await app.runAsync(
      `${CHECK}
       const calls = arguments[0];
       const answers = await Promise.all(calls.map((c) => window.__CORVALENDIX__.invoke("download_file_bypass_cors", { url: c.url })));
       return answers.map((b, k) => check(b, calls[k].n, calls[k].seed));`,
      calls,
    );
    assert.deepEqual(got, { value: calls.map(() => "ok") });
  });
});

describe("abandoned transfers", () => {
  test("an answer that arrives after its page reloaded is dropped, and the new page works", async () => {
    await app.run(
      `window.__CORVALENDIX__.invoke("download_file_bypass_cors", { url: arguments[0] }).catch(() => {});
       location.reload();`,
      `${base}/bytes/10000000/1?delay=1500`,
    );
    await waitFor("the dropped answer in the log", () => app.readLog().includes("dropped an answer of 10000000 bytes: its page has gone"), 15_000);
    await waitFor("the reloaded page", async () => (await app.run("return typeof window.__CORVALENDIX__?.invoke")) === "function", 15_000);
    assert.deepEqual(await app.invoke("plugin:app|version"), { value: "3.3.3" });
  });
});
