// The storage dialog, the project panel and the batch dialog in the real app: the top bar's
// "存储" opens the dialog, clearing the asset store asks first, the asset archive lands in the
// download folder, a project deletion asks first, and a picture that fails to load is marked
// and deleted with its stored copies. The shell's scripted answer is fixed for a run, so the
// "取消" half runs first and a restart on the same data answers "确定".
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { test } from "node:test";
import JSZip from "jszip";
import { By } from "selenium-webdriver";
import { makeAppRoot, sleep, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

const PROJECT = "存储测试项目";

// Clicks the first element matching `selector` whose text, title or label is `name`, in the page
// (the small window would otherwise scroll the canvas box to reach it).
async function press(app, selector, name) {
  const hit = await app.run(
    `const [selector, name] = arguments;
     const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === name || e.title === name || e.getAttribute("aria-label") === name);
     if (!el || el.disabled) return false;
     el.click();
     return true;`,
    selector,
    name,
  );
  assert.ok(hit, `no enabled ${selector} named ${name}`);
}

const assetCount = (app) => app.run(`return document.querySelector('[data-testid="asset-count"]')?.textContent ?? null;`);
const storedIds = async (app) => (await app.runAsync("return (await window.__corvalendixTest.media.assetStore.getAllAssetIds()).sort();")).value;
const expandProject = (app, name) =>
  app.run(`[...document.querySelectorAll("[data-project-id] > button")].find((b) => b.querySelector("div").textContent === arguments[0]).click(); return null;`, name);
const listedProjects = (app) => app.run(`return [...document.querySelectorAll("[data-project-id]")].map((e) => e.querySelector("div").textContent);`);

async function openStorageDialog(app) {
  await press(app, "button", "本地存储管理");
  await waitFor("the asset count", async () => /\d+ 个/.test((await assetCount(app)) ?? ""), 10_000);
}

async function openProjectPanel(app) {
  await app.run(`[...document.querySelectorAll("button")].find((b) => b.title.startsWith("项目管理")).click(); return null;`);
  await waitFor("the project panel", () => app.run(`return !!document.querySelector('[data-testid="project-panel"]');`), 10_000);
}

test("clearing and deleting answered 取消 keep everything; answered 确定 the project goes and the archive is written", async () => {
  const root = makeAppRoot();
  try {
    const first = await startApp({ name: "storage-cancel", root, binary: TEST_BINARY, env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ ask: false }) } });
    try {
      const seeded = await first.runAsync(
        `const store = window.__corvalendixTest.media.assetStore;
         const ok1 = await store.saveBlobAsset("pic/1", new Blob([new Uint8Array(4096).fill(7)], { type: "image/webp" }), "https://example.invalid/p.webp");
         const ok2 = await store.saveBlobAsset("clip", new Blob([new Uint8Array(8192).fill(9)], { type: "video/mp4" }), "https://example.invalid/c.mp4");
         return ok1 && ok2;`,
      );
      assert.equal(seeded.value, true);
      await openStorageDialog(first);
      assert.equal(await assetCount(first), "2 个");
      await press(first, "button", "清空所有缓存");
      await sleep(1000);
      assert.equal(await assetCount(first), "2 个");
      assert.deepEqual(await storedIds(first), ["clip", "pic/1"]);
      await press(first, '[role="dialog"] button', "关闭");

      await openProjectPanel(first);
      await press(first, '[data-testid="project-panel"] button', "另存为");
      await first.driver.findElement(By.css('[aria-label="项目名称"]')).sendKeys(PROJECT);
      await press(first, '[data-testid="project-panel"] button', "保存");
      await waitFor("the saved project", async () => (await listedProjects(first)).includes(PROJECT), 20_000);
      await expandProject(first, PROJECT);
      await press(first, "[data-project-id] button", "删除");
      await sleep(1000);
      assert.deepEqual(await listedProjects(first), [PROJECT]);
    } finally {
      await first.stop();
    }

    const second = await startApp({ name: "storage-confirm", root, binary: TEST_BINARY, env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ ask: true }) } });
    try {
      await openProjectPanel(second);
      await waitFor("the project after the restart", async () => (await listedProjects(second)).includes(PROJECT), 10_000);
      await expandProject(second, PROJECT);
      await press(second, "[data-project-id] button", "删除");
      await waitFor("the deletion", async () => (await listedProjects(second)).length === 0, 10_000);

      await openStorageDialog(second);
      await press(second, "button", "导出所有资源");
      const folder = path.join(second.dirs.home, "Documents", "Corvalendix_Media");
      const archive = () => (existsSync(folder) ? readdirSync(folder).find((f) => /^corvalendix-assets-\d{4}-\d{2}-\d{2}\.zip$/.test(f)) : undefined);
      // Read once whole: the file may show before its last bytes are written.
      const zip = await waitFor("the asset archive", async () => {
        const name = archive();
        return name ? JSZip.loadAsync(readFileSync(path.join(folder, name))).catch(() => null) : null;
      }, 20_000);
      assert.deepEqual(Object.keys(zip.files).sort(), ["clip.mp4", "pic_1.webp"]);
      assert.equal((await zip.file("clip.mp4").async("uint8array")).length, 8192);
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  }
});

// A 1 x 1 PNG for the picture that loads; every other path answers 404.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

test("the batch dialog marks a picture answered 404 as failed and 删除失败 removes it with its stored copies", async () => {
  const server = createServer((req, res) => {
    const headers = { "access-control-allow-origin": "*" };
    if (req.url === "/ok.png") res.writeHead(200, { ...headers, "content-type": "image/png" }).end(PNG);
    else res.writeHead(404, headers).end("missing");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const app = await startApp({ name: "batch-failed", binary: TEST_BINARY, env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ ask: true }) } });
  try {
    const seeded = await app.runAsync(
      `const [base] = arguments;
       const t = window.__corvalendixTest;
       await t.media.assetStore.saveBlobAsset("thumb_bad", new Blob([new Uint8Array(64)], { type: "image/jpeg" }), base + "/missing.png");
       t.editor.getState().setHistory([
         { id: "bad", type: "image", status: "completed", prompt: "坏图", url: base + "/missing.png" },
         { id: "good", type: "image", status: "completed", prompt: "好图", url: base + "/ok.png" },
       ]);
       t.editor.getState().setPanelFlag("batchManageOpen", true);
       return true;`,
      base,
    );
    assert.equal(seeded.value, true);
    const badge = () => app.run(`return document.querySelector('[data-batch-id="bad"]')?.textContent.includes("❌ 失败") ?? null;`);
    await waitFor("the failed badge", async () => (await badge()) === true, 15_000);
    assert.equal(await app.run(`return document.querySelector('[data-batch-id="good"]').textContent.includes("❌ 失败");`), false);
    await press(app, '[data-testid="batch-manage-dialog"] button', "❌ 删除失败");
    await waitFor("the failed item to go", () => app.run(`return document.querySelector('[data-batch-id="bad"]') === null;`), 10_000);
    const left = await app.runAsync(
      `const t = window.__corvalendixTest;
       return { ids: t.editor.getState().history.map((i) => i.id), thumb: await t.media.assetStore.hasAsset("thumb_bad") };`,
    );
    assert.deepEqual(left.value, { ids: ["good"], thumb: false });
  } finally {
    await app.stop();
    await new Promise((r) => server.close(r));
  }
});
