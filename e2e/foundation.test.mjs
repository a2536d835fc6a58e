// The executable's foundation seen from its page: window, origin, bridge, events, assets, log.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { statSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { startApp } from "./harness.mjs";

const ORIGIN = "corvalendix://localhost";

// Deterministic text with multi-byte characters and JSON escapes, built the same way in Node
// and in the page so the two sides check each other.
function makePayload(length) {
  const unit = 'Corvalendix "quote" \\ back\nslash\t é 中文 😀 <&> ';
  let s = "";
  for (let i = 0; s.length < length; i++) s += unit + i + ";";
  return s.slice(0, length - 1) + "!";
}

let app;
before(async () => {
  app = await startApp({ name: "foundation" });
});
after(async () => {
  await app?.stop();
});

describe("window", () => {
  test("opens titled Corvalendix with a 1280×720 page", async () => {
    assert.equal(await app.driver.getTitle(), "Corvalendix");
    const [w, h] = await app.run("return [window.innerWidth, window.innerHeight];");
    assert.deepEqual([w, h], [1280, 720]);
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1280, 720]);
  });

  test("cannot be made smaller than 800×600", async () => {
    const win = app.driver.manage().window();
    try {
      await win.setRect({ width: 500, height: 400 });
      const rect = await win.getRect();
      assert.deepEqual([rect.width, rect.height], [800, 600]);
      assert.deepEqual(await app.run("return [window.innerWidth, window.innerHeight];"), [800, 600]);
    } finally {
      await win.setRect({ width: 1280, height: 720 });
    }
  });
});

describe("page origin", () => {
  test("is the app scheme, a secure context, with the bridge of window main", async () => {
    assert.equal(await app.driver.getCurrentUrl(), `${ORIGIN}/index.html`);
    const page = await app.run(
      "return { origin: location.origin, secure: window.isSecureContext, label: window.__CORVALENDIX__.windowLabel };",
    );
    assert.deepEqual(page, { origin: ORIGIN, secure: true, label: "main" });
  });

  test("answers an unknown path with the index page", async () => {
    const { value } = await app.runAsync(
      `const read = async (p) => {
         const res = await fetch(${JSON.stringify(ORIGIN)} + p);
         return { status: res.status, body: await res.text() };
       };
       return { index: await read("/index.html"), unknown: await read("/no/such/page"), nested: await read("/a/b/c?x=1") };`,
    );
    assert.equal(value.index.status, 200);
    assert.match(value.index.body, /<div id="root">/);
    for (const res of [value.unknown, value.nested]) {
      assert.equal(res.status, 200);
      assert.equal(res.body, value.index.body);
    }
  });
});

describe("invoke", () => {
  test("answers plug-in and app commands", async () => {
    assert.deepEqual(await app.invoke("plugin:app|version"), { value: "3.3.3" });
    assert.deepEqual(await app.invoke("kelv_cache_set", { id: "greeting", value: "你好 world" }), { value: null });
    assert.deepEqual(await app.invoke("kelv_cache_get", { id: "greeting" }), { value: "你好 world" });
  });

  test("rejects bad calls with a text", async () => {
    assert.deepEqual(await app.invoke("kelv_cache_get", {}), {
      error: "invalid args `id` for command `kelv_cache_get`: command kelv_cache_get missing required key id",
    });
    const unknown = await app.invoke("no_such_command_here", {});
    assert.equal(typeof unknown.error, "string");
    assert.match(unknown.error, /no_such_command_here/);
  });

  test("carries a 3 MB argument and a 3 MB result intact", async () => {
    const length = 3 * 1024 * 1024;
    const expected = makePayload(length);
    const { value, error } = await app.runAsync(
      `const makePayload = ${makePayload.toString()};
       const sent = makePayload(${length});
       const cvx = window.__CORVALENDIX__;
       await cvx.invoke("kelv_cache_set", { id: "large", value: sent });
       const got = await cvx.invoke("kelv_cache_get", { id: "large" });
       if (typeof got !== "string") return { type: typeof got };
       const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(got));
       const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
       return { type: "string", length: got.length, same: got === sent, sha256: hex };`,
    );
    assert.equal(error, undefined);
    assert.deepEqual(value, {
      type: "string",
      length: expected.length,
      same: true,
      sha256: createHash("sha256").update(expected, "utf8").digest("hex"),
    });
  });

  test("answers task commands started together", async () => {
    const { value } = await app.runAsync(
      `const cvx = window.__CORVALENDIX__;
       return await Promise.all([cvx.invoke("get_proxy_server_status"), cvx.invoke("get_proxy_server_status")]);`,
    );
    const status = { running: true, port: 9527, url: "http://127.0.0.1:9527" };
    assert.deepEqual(value, [status, status]);
  });
});

describe("events", () => {
  test("an event emitted by the page comes back to its listener", async () => {
    const { value, error } = await app.runAsync(
      `const cvx = window.__CORVALENDIX__;
       let heard;
       const got = new Promise((resolve) => (heard = resolve));
       const stop = await cvx.listen("corvalendix:ping", (e) => heard(e.payload));
       await cvx.emit("corvalendix:ping", { n: 7 });
       const payload = await Promise.race([got, new Promise((r) => setTimeout(() => r("no event"), 10000))]);
       await stop();
       return payload;`,
    );
    assert.equal(error, undefined);
    assert.deepEqual(value, { n: 7 });
  });
});

describe("log", () => {
  test("is written to the state folder and stays within its cap", () => {
    const size = statSync(app.logPath()).size;
    assert.ok(size <= 40_000, `the log file has ${size} bytes`);
  });
});
