// Project folders in the real window: a one-image canvas saved through the project dialog and
// opened again from its import tab, then a richer canvas and the transport and grouping limits
// through the page's own export and import runs against the real backend.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { makeAppRoot, pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

const SCRIPT_LIMIT_MS = 120_000;

// Page helpers, prepended to every page script: the cache directory, stored media and the stores.
const PAGE = `
  const t = window.__corvalendixTest;
  const { assetStore, localCacheManager } = t.media;
  const editor = t.editor;
  const useCache = async (folder) => {
    localStorage.setItem("corvalendix_cache_directory_config", JSON.stringify({ enabled: true, directoryPath: folder }));
    await localCacheManager.setDirectoryPathVelmik(folder);
  };
  const png = async (r, g, b) => {
    const c = new OffscreenCanvas(24, 16);
    const ctx = c.getContext("2d");
    ctx.fillStyle = "rgb(" + r + "," + g + "," + b + ")";
    ctx.fillRect(0, 0, 24, 16);
    return c.convertToBlob({ type: "image/png" });
  };
  const hex = async (blob) =>
    [...new Uint8Array(await crypto.subtle.digest("SHA-256", await blob.arrayBuffer()))].map((x) => x.toString(16).padStart(2, "0")).join("");
  // Stored the way the page stores a medium: cache directory first, then the asset store.
  const store = async (id, blob, subfolder) => {
    const remote = "file://e2e/" + id;
    if (!(await localCacheManager.saveAsset(id, blob, blob.type, remote, subfolder))) throw new Error("cache write failed: " + id);
    if (!(await assetStore.saveBlobAsset(id, blob, remote, subfolder))) throw new Error("asset store write failed: " + id);
    await localCacheManager.flushManifest();
    return assetStore.getAssetUrl(id);
  };
  const forget = async (ids) => {
    for (const id of ids) {
      await assetStore.deleteAsset(id);
      await localCacheManager.removeAsset(id);
    }
    await localCacheManager.flushManifest();
  };
  const bytesHex = async (url) => hex(await (await fetch(url)).blob());
  const imageNode = (id, x, url, assetId) => ({ id, type: "input-image", x, y: 100, width: 360, height: 280, content: url, _contentAssetId: assetId, prompt: "", settings: {}, nodeName: id });
  const clear = () => editor.getState().replaceDocument({ nodes: [], connections: [], groups: [], canvasTextBoxes: [], canvasDoodleStrokes: [], history: [] });
`;
const page = (app, body, ...args) => pageValue(app, PAGE + body, ...args);

// The container's own sums, checked by sha256sum: its lines are "path sum", sha256sum reads "sum  path".
function checkSums(folder) {
  const lines = readFileSync(path.join(folder, "checksums.txt"), "utf8").split("\n").filter(Boolean);
  const swapped = lines.map((l) => {
    const [file, sum] = l.split(" ");
    return `${sum}  ${file}\n`;
  });
  execFileSync("sha256sum", ["--check", "--strict", "--quiet", "-"], { cwd: folder, input: swapped.join("") });
  return lines.map((l) => l.split(" ")[0]);
}

const roots = [];
after(() => {
  for (const r of roots) rmSync(r, { recursive: true, force: true });
});

describe("through the project dialog", () => {
  test("a one-image canvas saved to a folder with the overlay seen opens again with its picture", async () => {
    const root = makeAppRoot();
    roots.push(root);
    const documents = path.join(root, "home", "Documents");
    const cache = path.join(documents, "资源缓存");
    const container = path.join(documents, "往返 项目");
    const pressCtrlS = async (app) => {
      await (await app.driver.findElement(By.id("canvas-bg"))).click();
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
      await waitFor("the project dialog", () => app.run("return !!document.querySelector('[data-testid=project-dialog]');"));
    };
    // A dialog that stays open shows why: its message and failure list go into the error.
    const dialogClosed = async (app) => {
      try {
        await waitFor("the dialog to close", () => app.run("return !document.querySelector('[data-testid=project-dialog]');"), 20_000);
      } catch (e) {
        const shown = await app.run("return ['project-message', 'project-failures'].map((id) => document.querySelector('[data-testid=' + id + ']')?.textContent);");
        throw new Error(`${e.message}: ${JSON.stringify(shown)}`, { cause: e });
      }
    };

    let original;
    const first = await startApp({ name: "roundtrip-save", root, binary: TEST_BINARY, env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ open: documents }) } });
    try {
      await first.driver.manage().setTimeouts({ script: SCRIPT_LIMIT_MS });
      original = await page(
        first,
        `await useCache(arguments[0]);
         const blob = await png(200, 40, 90);
         const url = await store("pic_e2e", blob);
         editor.getState().replaceDocument({ nodes: [imageNode("n1", 100, url, "pic_e2e")], connections: [] });
         return hex(blob);`,
        cache,
      );
      await pressCtrlS(first);
      // The overlay shows the backend's own messages; it is gone 500 ms after 100 percent.
      await first.run(
        `window.__overlaySeen = [];
         new MutationObserver(() => {
           const s = document.querySelector("[data-testid=progress-status]");
           if (s && window.__overlaySeen.at(-1) !== s.textContent) window.__overlaySeen.push(s.textContent);
         }).observe(document.body, { subtree: true, childList: true, characterData: true });`,
      );
      // Typed the way React sees typing (the driver sends no Chinese text).
      await first.run(
        `const input = document.querySelector("[data-testid=export-project-name]");
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
         input.dispatchEvent(new Event("input", { bubbles: true }));`,
        "往返 项目",
      );
      await (await first.driver.findElement(By.css("[data-testid=project-export]"))).click();
      await dialogClosed(first);
      const seen = await first.run("return window.__overlaySeen;");
      // Renders may fold neighbouring events into one; the backend's last message is always shown.
      assert.equal(seen.at(-1), "导出完成", `overlay showed: ${JSON.stringify(seen)}`);
      assert.equal(await first.run("return !!document.querySelector('[data-testid=progress-overlay]');"), false, "the overlay is gone again");
    } finally {
      await first.stop();
    }

    const listed = checkSums(container);
    assert.deepEqual(listed, ["project.data.json", "project.meta.json", "assets/pic_e2e.png"]);
    const data = JSON.parse(readFileSync(path.join(container, "project.data.json"), "utf8"));
    assert.equal(data.nodes[0].content, "@asset:pic_e2e");
    assert.equal(data.projectName, container);

    // Another start answers the chooser with the container; the stored copy is gone first, so
    // only the folder can bring the picture back.
    const second = await startApp({ name: "roundtrip-open", root, binary: TEST_BINARY, env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ open: container }) } });
    try {
      await second.driver.manage().setTimeouts({ script: SCRIPT_LIMIT_MS });
      await page(second, `await localCacheManager.ensureManifestLoaded(); await forget(["pic_e2e"]); clear(); return null;`);
      await pressCtrlS(second);
      await (await second.driver.findElement(By.css("[data-testid=project-tab-import]"))).click();
      await (await second.driver.findElement(By.css("[data-testid=project-import]"))).click();
      await dialogClosed(second);
      const back = await page(
        second,
        `const s = editor.getState();
         const [node] = s.nodes;
         const record = await assetStore.getAssetRecord("pic_e2e");
         return {
           count: s.nodes.length,
           id: node.id,
           storedBehind: assetStore.assetIdOfUrl(node.content),
           shown: await bytesHex(node.content),
           stored: record && (await hex(record.blob)),
           cached: localCacheManager.hasAsset("pic_e2e"),
           name: s.projectName,
         };`,
      );
      assert.deepEqual(back, { count: 1, id: "n1", storedBehind: "pic_e2e", shown: original, stored: original, cached: true, name: "往返 项目" });
    } finally {
      await second.stop();
    }
  });
});

describe("through the page's export and import runs", () => {
  let app;
  let documents;
  const progressOf = (run) => run.progress.map(([, m]) => m);

  // Exports the store's canvas into `folder`, forgets the stored copies of `forgetIds`, clears the
  // canvas and imports the folder again; the page script defines both names first.
  const ROUND = `
    const { exportContainer, ExportRun, createVelmikImport } = t.project;
    const exported = { progress: [] };
    exported.outcome = await exportContainer(editor.getState(), folder, (p, m) => exported.progress.push([p, m]),
      { canvasOnly: false, assetsFilter: "all", exportSelectionOnly: false }, new ExportRun());
    const manifest = localCacheManager.getManifest();
    const cacheDir = localCacheManager.getDirectoryPathVelmik();
    exported.cacheKept = [];
    for (const id of forgetIds) exported.cacheKept.push(await window.__CORVALENDIX__.invoke("plugin:fs|exists", { path: cacheDir + "/" + manifest.assets[id].fileName }));
    await forget(forgetIds);
    clear();
    const imported = { progress: [] };
    imported.outcome = await createVelmikImport(editor).importFromVelmikContainer(folder, (p, m) => imported.progress.push([p, m]));
  `;

  before(async () => {
    const root = makeAppRoot();
    roots.push(root);
    app = await startApp({ name: "roundtrip-runs", root, binary: TEST_BINARY });
    await app.driver.manage().setTimeouts({ script: SCRIPT_LIMIT_MS });
    documents = path.join(app.dirs.home, "Documents");
    await page(app, `await useCache(arguments[0]); return null;`, path.join(documents, "资源缓存"));
  });
  after(() => app?.stop());

  test("images with previews, a video, an audio history item, text boxes, strokes and a group come back the same", async () => {
    const folder = path.join(documents, "rich");
    const ids = ["img_a", "preview_img_a", "img_b", "preview_img_b", "vid_a", "aud_a"];
    const got = await page(
      app,
      `const blobs = {
         img_a: await png(250, 0, 0), preview_img_a: await png(120, 0, 0),
         img_b: await png(0, 250, 0), preview_img_b: await png(0, 120, 0),
         vid_a: new Blob([new Uint8Array(4096).map((_, i) => i % 251)], { type: "video/mp4" }),
         aud_a: new Blob([new Uint8Array(2048).map((_, i) => (i * 3) % 256)], { type: "audio/mpeg" }),
       };
       const urls = {};
       for (const [id, blob] of Object.entries(blobs)) urls[id] = await store(id, blob, id.startsWith("preview_") ? "thumbnails" : undefined);
       const video = { id: "v1", type: "gen-video", x: 900, y: 100, width: 400, height: 300, content: urls.vid_a, _contentAssetId: "vid_a", prompt: "镜头", settings: {}, nodeName: "视频" };
       const doc = {
         nodes: [imageNode("i1", 100, urls.img_a, "img_a"), imageNode("i2", 500, urls.img_b, "img_b"), video],
         connections: [{ id: "c1", from: "i1", to: "v1" }],
         groups: [{ id: "g1", name: "一组", color: "#3b82f6", nodeIds: ["i1", "i2"], createdAt: 1, updatedAt: 2 }],
         canvasTextBoxes: [{ id: "tb1", x: 10, y: 20, width: 200, height: 60, text: "批注", fontSize: 18, fontFamily: "sans", color: "#fff", bold: true, italic: false, underline: false, strike: false, align: "left" }],
         canvasDoodleStrokes: [{ id: "s1", points: [{ x: 1, y: 2 }, { x: 30, y: 40 }], color: "#f00", width: 3 }],
         history: [{ id: "h1_music", type: "audio", url: urls.aud_a, _assetId: "aud_a", prompt: "一段音乐" }],
       };
       editor.getState().replaceDocument(doc);
       const sums = {};
       for (const [id, blob] of Object.entries(blobs)) sums[id] = await hex(blob);
       const [folder, forgetIds] = arguments;
       ${ROUND}
       const s = editor.getState();
       const pick = async (n) => ({ id: n.id, type: n.type, x: n.x, y: n.y, assetId: n._contentAssetId, behind: assetStore.assetIdOfUrl(n.content), bytes: n.content.startsWith("blob:") ? await bytesHex(n.content) : n.content });
       const nodes = [];
       for (const n of s.nodes) nodes.push(await pick(n));
       const h = s.history[0];
       return {
         sums, nodes, exported, imported,
         thumbs: s.nodes.filter((n) => n.type === "input-image").map((n) => n.thumbnailUrl?.startsWith("blob:") ?? false),
         history: { id: h.id, type: h.type, prompt: h.prompt, bytes: await bytesHex(h.url) },
         connections: s.connections, groups: s.groups, canvasTextBoxes: s.canvasTextBoxes, canvasDoodleStrokes: s.canvasDoodleStrokes,
         original: { groups: doc.groups, canvasTextBoxes: doc.canvasTextBoxes, canvasDoodleStrokes: doc.canvasDoodleStrokes, connections: doc.connections },
       };`,
      folder,
      ids,
    );
    assert.deepEqual(got.exported.outcome, { success: true, message: "导出成功", assetCount: 6, nodeCount: 3, historyCount: 1, failures: [] });
    assert.equal(got.imported.outcome.success, true, JSON.stringify(got.imported.outcome));
    assert.deepEqual(got.imported.outcome.failures, []);
    assert.deepEqual(readdirSync(path.join(folder, "assets")).map((f) => f.split(".")[0]).sort(), [...ids].sort());
    checkSums(folder);

    const byId = Object.fromEntries(got.nodes.map((n) => [n.id, n]));
    assert.deepEqual(byId.i1, { id: "i1", type: "input-image", x: 100, y: 100, assetId: "img_a", behind: "img_a", bytes: got.sums.img_a });
    assert.deepEqual(byId.i2, { id: "i2", type: "input-image", x: 500, y: 100, assetId: "img_b", behind: "img_b", bytes: got.sums.img_b });
    assert.deepEqual(byId.v1, { id: "v1", type: "gen-video", x: 900, y: 100, assetId: "vid_a", behind: "vid_a", bytes: got.sums.vid_a });
    assert.deepEqual(got.thumbs, [true, true]);
    assert.deepEqual(got.history, { id: "h1_music", type: "audio", prompt: "一段音乐", bytes: got.sums.aud_a });
    for (const key of ["connections", "groups", "canvasTextBoxes", "canvasDoodleStrokes"]) assert.deepEqual(got[key], got.original[key], key);
  });

  // N image nodes, each with its own stored picture and no preview: exactly N assets travel.
  const exportImages = (n, name) =>
    page(
      app,
      `const n = arguments[2];
       const nodes = [];
       const ids = [];
       for (let i = 0; i < n; i++) {
         const id = "many_" + arguments[3] + "_" + i;
         ids.push(id);
         nodes.push(imageNode("m" + i, i * 400, await store(id, await png(i * 10, 80, 160)), id));
       }
       editor.getState().replaceDocument({ nodes, connections: [], groups: [], history: [] });
       const folder = arguments[0];
       const forgetIds = ids;
       ${ROUND}
       const back = [];
       for (const node of editor.getState().nodes) back.push(assetStore.assetIdOfUrl(node.content));
       return { exported, imported, ids, back };`,
      path.join(documents, name),
      null,
      n,
      name,
    );

  test("15 assets travel inline and 16 as cache files by path; 16 files are read at once and 17 in groups of 12", async () => {
    const runs = {};
    for (const n of [15, 16, 17]) {
      runs[n] = await exportImages(n, `limit${n}`);
      assert.deepEqual(runs[n].back, runs[n].ids, `${n}: every picture back from its stored copy`);
      assert.deepEqual(runs[n].exported.outcome, { success: true, message: "导出成功", assetCount: n, nodeCount: n, historyCount: 0, failures: [] });
      assert.ok(runs[n].exported.cacheKept.every(Boolean), `${n}: the export left the cache files where they were`);
      assert.equal(readdirSync(path.join(documents, `limit${n}`, "assets")).length, n);
    }
    const temp = (n) => progressOf(runs[n].exported).filter((m) => m.startsWith("正在写入资源到临时目录") || m.startsWith("已写入"));
    assert.deepEqual(temp(15), []);
    assert.deepEqual(temp(16), ["正在写入资源到临时目录（16 个）...", "已写入 12/16 个资源...", "已写入 16/16 个资源..."]);

    const loads = (n) => runs[n].imported.progress.filter(([, m]) => m.startsWith("已加载资源"));
    assert.deepEqual(loads(16), [[75, "已加载资源 16/16..."]]);
    assert.deepEqual(loads(17), [[67, "已加载资源 12/17..."], [75, "已加载资源 17/17..."]]);
  });
});
