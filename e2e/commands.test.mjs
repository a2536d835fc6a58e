// One case per family of the inline and system commands, through the real page.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { after, before, test } from "node:test";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "commands" });
});
after(async () => {
  await app?.stop();
});

test("the export temp file takes a project written in chunks", async () => {
  const { value: file } = await app.invoke("get_export_temp_file_path");
  assert.match(file, /\/wqx_export_\d+_[0-9a-f]{16}\.json$/);
  try {
    assert.deepEqual(await app.invoke("write_file_chunked", { path: file, chunks: ['{"a":', '"你好"', "}"] }), { value: null });
    assert.equal(readFileSync(file, "utf8"), '{"a":"你好"}');
  } finally {
    rmSync(file, { force: true });
  }
  const { value: dir } = await app.invoke("get_export_temp_dir");
  assert.match(dir, /\/wqx_export_assets_\d+_[0-9a-f]{16}$/);
  const items = [1, 2, 3].map((n) => ({ path: `${dir}/a${n}.bin`, base64Data: n === 3 ? "!!" : "data:x;base64,QUJD" }));
  const batch = await app.invoke("write_base64_to_files_batch", { items });
  assert.match(batch.error, new RegExp(`^Base64 解码失败 ${dir}/a3.bin: `));
  assert.equal(readFileSync(`${dir}/a2.bin`, "utf8"), "ABC");
  rmSync(dir, { recursive: true, force: true });
});

test("the folder opener refuses a blank path", async () => {
  assert.deepEqual(await app.invoke("open_folder_in_explorer", { path: "   " }), { error: "路径不能为空" });
});

test("memory information answers the machine's total", async () => {
  const { value } = await app.invoke("get_system_memory_info");
  assert.equal(value.platform, "linux");
  assert.ok(value.total_memory_gb > 0);
  assert.equal(value.message, `系统总内存: ${value.total_memory_gb.toFixed(2)} GB`);
});

test("credentials go to the Secret Service and come back", async () => {
  const key = { service: "corvalendix", account: "rh_api_key" };
  assert.deepEqual(await app.invoke("plugin:keyring|set", { ...key, secret: "sk-e2e" }), { value: null });
  assert.deepEqual(await app.invoke("plugin:keyring|get", key), { value: "sk-e2e" });
  assert.deepEqual(await app.invoke("plugin:keyring|set", { ...key, secret: "sk-e2e-2" }), { value: null });
  assert.deepEqual(await app.invoke("plugin:keyring|get", key), { value: "sk-e2e-2" });
  assert.deepEqual(await app.invoke("plugin:keyring|delete", key), { value: true });
  assert.deepEqual(await app.invoke("plugin:keyring|get", key), { value: null });
  assert.doesNotMatch(app.readLog(), /sk-e2e/);
});
