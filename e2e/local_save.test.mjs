// The local-save node in the real window against the real receiver: "启动" starts it through the
// app's own command (saving into a temporary folder), "保存到本地" writes two connected pictures
// into "proj/a" under the names the node gives them. A node pointed at a loopback port nobody
// listens on shows "未连接" after "测试" and cannot save. Beside it, a super-resolution run
// against the fake proxy, with the page's own compression of the picture.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { SUPER_RES_ROUTES, superResolutionScripts } from "./fakes/providers.mjs";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;
// Two small JPEG pictures painted in the page, so their bytes are real and need no conversion.
const PAINT = `
  return ["#3060c0", "#c04030"].map((colour) => {
    const c = document.createElement("canvas");
    c.width = 64; c.height = 48;
    const ctx = c.getContext("2d");
    ctx.fillStyle = colour; ctx.fillRect(0, 0, 64, 48);
    return c.toDataURL("image/jpeg", 0.9);
  });
`;

function closedLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const saveDir = mkdtempSync(path.join(tmpdir(), "corvalendix-local-save-"));
let app;
before(async () => {
  app = await startAppWithFakes({ name: "local_save", env: { CORVALENDIX_RECEIVER_SAVE_DIR: saveDir } });
});
after(async () => {
  await app?.stop();  // also ends the receiver the app started: it carries this run's HOME
  rmSync(saveDir, { recursive: true, force: true });
});

const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 320, height: 380, content: "", prompt: "", nodeName: id, settings: {}, ...over });
const inNode = (id, testId) => `[data-node-id="${id}"] [data-testid="${testId}"]`;
const settingsOf = (id) => app.run("return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === arguments[0])?.settings;", id);

describe("local save", () => {
  test("启动 starts the receiver; 保存到本地 writes both pictures into proj/a", async () => {
    const [first, second] = await app.run(PAINT);
    await app.run(
      `${CAPTURE_ALERTS}
       const editor = window.__corvalendixTest.editor.getState();
       editor.setView({ x: 0, y: 0, zoom: 1 });
       editor.setNodes(arguments[0]);
       editor.setConnections([{ id: "c1", from: "p1", to: "ls" }, { id: "c2", from: "p2", to: "ls" }]);`,
      [
        node("p1", "input-image", 40, 40, { width: 200, height: 150, content: first, settings: { mediaType: "image" } }),
        node("p2", "input-image", 40, 240, { width: 200, height: 150, content: second, settings: { mediaType: "image" } }),
        node("ls", "local-save", 400, 20),
      ],
    );
    // Nothing listens yet: the check at mount ends in "未连接", with the start button beside it.
    const start = await waitFor("the start button", async () => (await app.driver.findElements(By.css(inNode("ls", "local-save-start"))))[0], 10_000);
    assert.equal(await app.text("local-save-status"), "未连接");
    await start.click();
    await waitFor("the receiver to answer", async () => (await settingsOf("ls"))?.serverStatus === "connected", 15_000);
    assert.equal(await app.text("local-save-status"), "已连接");
    assert.equal((await settingsOf("ls")).savePath, saveDir);

    const folder = await app.driver.findElement(By.css(inNode("ls", "local-save-subfolder")));
    await folder.click();
    await folder.sendKeys("proj/a");
    await waitFor("the subfolder setting", async () => (await settingsOf("ls"))?.subfolder === "proj/a");
    await app.driver.findElement(By.css(inNode("ls", "local-save-save"))).click();

    const saved = await waitFor("the saved state", async () => {
      const s = await settingsOf("ls");
      return (s?.lastSaved || (await app.run("return window.__e2eAlerts.length;"))) && s;
    }, 15_000);
    assert.deepEqual(await app.run("return window.__e2eAlerts;"), []);
    assert.deepEqual(saved.lastSavedUrls, [first, second]);
    const files = readdirSync(path.join(saveDir, "proj", "a")).sort((a, b) => a.localeCompare(b, "en", { numeric: true }));
    assert.equal(files.length, 2);
    files.forEach((f, i) => assert.match(f, new RegExp(`^Corvalendix_\\d{13}_${i}\\.jpg$`)));
    assert.deepEqual(
      files.map((f) => readFileSync(path.join(saveDir, "proj", "a", f)).toString("base64")),
      [first, second].map((d) => d.slice(d.indexOf(",") + 1)),
    );
    assert.deepEqual(await app.run("return JSON.parse(localStorage.getItem('corvalendix_saved_folder_history'));"), ["proj/a"]);
    // The chip of the remembered folder is shown and marked as the current one.
    assert.equal(await app.driver.findElement(By.css(`${inNode("ls", "local-save-folders")} button`)).getText(), "proj/a");
  });

  test("a loopback address nobody listens on: 测试 shows 未连接 and the save is disabled", async () => {
    const port = await closedLoopbackPort();
    await app.run(
      `const editor = window.__corvalendixTest.editor.getState();
       editor.setNodes([arguments[0]]);
       editor.setConnections([]);`,
      node("quiet", "local-save", 400, 20, { settings: { serverUrl: `http://127.0.0.1:${port}`, serverStatus: "connected" } }),
    );
    const test = await waitFor("the test button", async () => (await app.driver.findElements(By.css(inNode("quiet", "local-save-test"))))[0], 10_000);
    assert.equal(await app.text("local-save-status"), "已连接");
    await test.click();
    await waitFor("未连接", async () => (await app.text("local-save-status")) === "未连接", 10_000);
    assert.equal(await app.driver.findElement(By.css(inNode("quiet", "local-save-save"))).isEnabled(), false);
    assert.equal((await settingsOf("quiet")).serverStatus, "error");
  });
});

describe("super-resolution", () => {
  test("生成超清 sends the picture as a bare JPEG and fills the node, its preview and the history", async () => {
    const [picture] = await app.run(PAINT.replace('"image/jpeg", 0.9', '"image/png"'));
    for (const s of superResolutionScripts(app.scope.origin, { working: 1, end: "done" })) await app.scope.script(s);
    await app.run(
      `const editor = window.__corvalendixTest.editor.getState();
       editor.setView({ x: 0, y: 0, zoom: 1 });
       editor.setNodes(arguments[0]);
       editor.setConnections([{ id: "c1", from: "pic", to: "sr" }]);
       editor.setHistory([]);`,
      [
        node("pic", "input-image", 40, 40, { width: 200, height: 150, content: picture, settings: { mediaType: "image" } }),
        node("sr", "jimeng-super-resolution", 300, 40, { width: 320, height: 280, settings: { resolution: "8k", scale: 70 } }),
      ],
    );
    const run = await waitFor("the run button", async () => {
      const [b] = await app.driver.findElements(By.css(inNode("sr", "super-res-run")));
      return b && (await b.isEnabled()) && b;
    }, 10_000);
    await run.click();
    const url = `${app.scope.origin}/media/image.png`;
    const done = await waitFor("the result", async () => {
      const s = await app.run(
        `const st = window.__corvalendixTest.editor.getState();
         return { nodes: st.nodes, connections: st.connections, history: st.history, error: document.querySelector(arguments[0])?.textContent ?? "" };`,
        inNode("sr", "super-res-error"),
      );
      return (s.error || s.nodes.find((n) => n.id === "sr")?.content) && s;
    }, 20_000);
    assert.equal(done.error, "");
    assert.equal(done.nodes.find((n) => n.id === "sr").content, url);
    const preview = done.nodes.find((n) => n.type === "preview");
    assert.deepEqual({ x: preview.x, y: preview.y, content: preview.content, previewType: preview.previewType }, { x: 700, y: 40, content: url, previewType: "image" });
    assert.ok(done.connections.some((c) => c.from === "sr" && c.to === preview.id));
    assert.equal(done.history[0].prompt, "即梦智能超清 8k");
    const submit = (await app.scope.requests()).find((r) => r.method === "POST" && r.path === SUPER_RES_ROUTES.submit);
    assert.equal(submit.json.resolution, "8k");
    assert.equal(submit.json.scale, 70);
    assert.match(submit.json.binary_data_base64[0], /^\/9j\//);
  });
});
