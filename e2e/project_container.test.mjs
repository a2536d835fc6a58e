// A project folder saved and opened again from the real page, with its progress events.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { startApp } from "./harness.mjs";

// A 1×1 PNG.
const PNG_BASE64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const PAYLOAD = {
  version: "3.0-container",
  nodes: [{ id: "n1", type: "input-image", content: "@asset:pic1", x: 1, y: 2 }],
  connections: [],
  groups: [],
};

let app;
before(async () => {
  app = await startApp({ name: "project_container" });
});
after(async () => {
  await app?.stop();
});

// Runs `call` in the page with every "project-progress" payload collected until the
// "finalize" one has arrived.
async function withProgress(call, args) {
  const { value, error } = await app.runAsync(
    `const [cmd, args] = arguments;
     const events = [];
     let finalized;
     const done = new Promise((resolve) => (finalized = resolve));
     const stop = await window.__CORVALENDIX__.listen("project-progress", (e) => {
       events.push(e.payload);
       if (e.payload.phase === "finalize") finalized();
     });
     try {
       const answer = await window.__CORVALENDIX__.invoke(cmd, args);
       await done;
       return { answer, events };
     } finally {
       await stop();
     }`,
    call,
    args,
  );
  assert.equal(error, undefined, error);
  return value;
}

const progress = (events) => events.map((e) => [e.phase, e.percent, e.message, e.failures]);
const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

test("a project saved into Documents opens again with its media", async () => {
  const folder = path.join(app.dirs.home, "Documents", "演示 project");

  const saved = await withProgress("export_categorized_project", {
    path: folder,
    payloadJson: JSON.stringify(PAYLOAD),
    assets: [{ id: "pic1", data: `data:image/png;base64,${PNG_BASE64}`, assetType: "image", filename: "pic1.png" }],
  });
  assert.deepEqual(progress(saved.events), [
    ["scan", 5, "准备导出目录", null],
    ["assets", 20, "提取资源文件", null],
    ["assets", 40, "已保存 1 个资源文件", null],
    ["structure", 50, "写入项目数据", null],
    ["structure", 70, "写入元数据", null],
    ["checksum", 85, "计算校验信息", null],
    ["finalize", 100, "导出完成", []],
  ]);
  assert.equal(saved.answer.meta.node_count, 1);
  assert.equal(saved.answer.meta.asset_count, 1);
  assert.deepEqual(saved.answer.failures, []);

  assert.deepEqual(readdirSync(path.join(folder, "assets")), ["pic1.png"]);
  const sums = readFileSync(path.join(folder, "checksums.txt"), "utf8");
  assert.equal(
    sums,
    ["project.data.json", "project.meta.json", "assets/pic1.png"].map((f) => `${f} ${sha256(path.join(folder, f))}\n`).join(""),
  );

  const opened = await withProgress("import_categorized_project", { path: folder, streamAssets: true });
  assert.deepEqual(progress(opened.events), [
    ["scan", 5, "检测项目文件", null],
    ["structure", 20, "读取项目数据", null],
    ["checksum", 30, "校验文件完整性", null],
    ["checksum", 40, "已校验 3 个文件", null],
    ["assets", 50, "扫描资源文件", null],
    ["assets", 80, "已扫描 1 个资源文件", null],
    ["finalize", 100, "导入完成", []],
  ]);
  assert.deepEqual(opened.answer.data, PAYLOAD);
  assert.deepEqual(opened.answer.asset_files, [{ id: "pic1", fileName: "pic1.png" }]);

  const media = await app.invoke("read_file_as_base64", { filePath: path.join(folder, "assets", "pic1.png") });
  assert.deepEqual(media, { value: `data:image/png;base64,${PNG_BASE64}` });
});

test("the page's large-data path re-encodes an image as JPEG", async () => {
  const { value, error } = await app.invoke("process_large_data_kelv", {
    operation: "process_image",
    data: `data:image/png;base64,${PNG_BASE64}`,
    options: JSON.stringify({ thumbnailSize: 16 }),
  });
  assert.equal(error, undefined, error);
  assert.ok(value.startsWith("/9j/"), value.slice(0, 16));  // FF D8 FF: a JPEG
});
