// The permission check, the file-system scope and the close hand-over, through the real page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { BINARY, sleep, startApp } from "./harness.mjs";

const outside = mkdtempSync(path.join(tmpdir(), "corvalendix-picked-"));

let app;
let docs;
before(async () => {
  app = await startApp({
    name: "shell",
    env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ open: outside, confirm: true }) },
  });
  docs = path.join(app.dirs.home, "Documents");
});
after(async () => {
  await app?.stop();
  rmSync(outside, { recursive: true, force: true });
});

describe("permission check", () => {
  test("names outside the table and plug-in commands nobody granted are refused", async () => {
    for (const name of ["KELV_CACHE_GET", "no_such_command", "plugin:http|fetch", "plugin:fs|stat", "plugin:window|minimize"]) {
      assert.deepEqual(await app.invoke(name, { id: "x" }), { error: `Command ${name} not allowed by ACL` });
    }
  });

  test("a page of another origin in the main window gets no bridge and is refused; the app's own page is allowed", async () => {
    const server = createServer((_, res) => res.end("<!doctype html><title>elsewhere</title><p>remote"));
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      await app.driver.get(`http://127.0.0.1:${server.address().port}/`);
      assert.equal(await app.run("return typeof window.__CORVALENDIX__"), "undefined");
      // Posting to the handler itself, without the token the page never got.
      const reply = await app.runAsync(
        `return JSON.parse(await window.webkit.messageHandlers.corvalendixIpc.postMessage(
           JSON.stringify({ cmd: "plugin:app|version", args: {}, token: "guess" })));`,
      );
      assert.deepEqual(reply, {
        value: { ok: false, error: "invalid invoke message: the call does not come from this application's page" },
      });
    } finally {
      await app.driver.get("corvalendix://localhost/index.html");
      server.close();
    }
    assert.deepEqual(await app.invoke("plugin:app|version"), { value: "3.3.3" });
  });
});

describe("file-system scope", () => {
  test("Documents is writable without a dialog; traversal, other folders and links out are refused", async () => {
    mkdirSync(docs, { recursive: true });
    const file = path.join(docs, "Corvalendix_Media", "note.txt");
    assert.deepEqual(await app.invoke("plugin:fs|mkdir", { path: path.dirname(file), options: { recursive: true } }), { value: null });
    assert.deepEqual(await app.invoke("plugin:fs|write_text_file", { path: file, data: "你好" }), { value: null });
    assert.equal(readFileSync(file, "utf8"), "你好");
    assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: file }), { value: "你好" });

    const traversal = `${docs}/a/../note.txt`; // path.join would fold the ".." away
    assert.deepEqual(await app.invoke("plugin:fs|write_text_file", { path: traversal, data: "x" }), {
      error: "cannot traverse directory, rewrite the path without the use of `../`",
    });
    const home = path.join(app.dirs.home, "secret.txt");
    assert.deepEqual(await app.invoke("plugin:fs|write_text_file", { path: home, data: "x" }), { error: `forbidden path: ${home}` });
    assert.equal(existsSync(home), false);

    const link = path.join(docs, "out");
    symlinkSync(outside, link);
    const through = path.join(link, "escaped.txt");
    assert.deepEqual(await app.invoke("plugin:fs|write_text_file", { path: through, data: "x" }), { error: `forbidden path: ${through}` });
    assert.equal(existsSync(path.join(outside, "escaped.txt")), false);
    rmSync(link);
  });

  test("a folder picked in a dialog joins the scope at once", async () => {
    const target = path.join(outside, "cache.txt");
    assert.match((await app.invoke("plugin:fs|write_text_file", { path: target, data: "x" })).error, /^forbidden path: /);
    assert.deepEqual(await app.invoke("plugin:dialog|open", { directory: true }), { value: outside });
    assert.deepEqual(await app.invoke("plugin:fs|write_text_file", { path: target, data: "kept" }), { value: null });
    assert.equal(readFileSync(target, "utf8"), "kept");
    const remembered = JSON.parse(readFileSync(path.join(app.dirs.data, "app.corvalendix.desktop", "picked-paths.json"), "utf8"));
    assert.ok(remembered.some((p) => p.path === outside && p.dir === true));
  });

  test("the writing commands of the app go through the same scope", async () => {
    const refused = path.join(app.dirs.home, "x.bin");
    assert.deepEqual(await app.invoke("write_base64_to_file", { path: refused, base64Data: "QQ==" }), { error: `forbidden path: ${refused}` });
    const allowed = path.join(docs, "deep", "x.bin");
    assert.deepEqual(await app.invoke("write_base64_to_file", { path: allowed, base64Data: "data:text/plain;base64,QQ==" }), { value: null });
    assert.equal(readFileSync(allowed, "utf8"), "A");
  });
});

describe("close hand-over", () => {
  test("a close request is held back for the page, which closes an empty canvas; the app ends with its window", async () => {
    const pid = app.appPid();
    const closer = path.join(path.dirname(BINARY), "x11_close");
    execFileSync(closer, ["Corvalendix"]);
    let alive = true;
    for (let i = 0; i < 100 && alive; i++) {
      await sleep(50);
      try {
        process.kill(pid, 0);
      } catch {
        alive = false;
      }
    }
    assert.equal(alive, false, "the page destroys the window and the process ends with it");
    // The backend refused the close itself and handed it to the page.
    assert.match(app.readLog(), /\[app_lib\]\[INFO\] Close requested - preventing default/);
  });
});
