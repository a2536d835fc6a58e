// Workflow files in the real app: a group saved through the shell's save dialog (a scripted
// answer picks the path), a cancelled dialog, a workflow file opened into the canvas, and Ctrl+S.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { sleep, startApp, waitFor } from "./harness.mjs";

const folder = mkdtempSync(path.join(tmpdir(), "corvalendix-workflow-"));
const saved = path.join(folder, "saved.json");
const opened = path.join(folder, "opened.json");

const node = (id, x, y) => ({ id, type: "text-node", x, y, width: 360, height: 280, content: "", prompt: id, settings: { apiKey: "sk-secret" }, nodeName: "文本节点" });
const grouped = {
  nodes: [node("a", 100, 100), node("b", 600, 100), node("c", 100, 600)],
  connections: [{ id: "ab", from: "a", to: "b" }, { id: "bc", from: "b", to: "c" }],
  groups: [{ id: "g1", name: "组一", color: "#3b82f6", nodeIds: ["a", "b"], createdAt: 1, updatedAt: 2 }],
};

const doc = (app) => app.run("return window.__corvalendixCanvas.getDocument();");
const load = (app, d) => app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", d);
// Loads the grouped canvas and presses the group tool bar's workflow button.
async function exportTheGroup(app) {
  await load(app, grouped);
  const button = 'button[title="创建工作流"]';
  await waitFor("the group tool bar", async () => (await app.driver.findElements(By.css(button))).length === 1);
  await (await app.driver.findElement(By.css(button))).click();
}

after(() => rmSync(folder, { recursive: true, force: true }));

test("a group saved through the save dialog writes its workflow file, without credentials", async () => {
  const app = await startApp({ name: "workflow-save", env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ save: saved }) } });
  try {
    await exportTheGroup(app);
    const text = await waitFor("the saved file", () => existsSync(saved) && readFileSync(saved, "utf8"), 10_000);
    const file = JSON.parse(text);
    assert.deepEqual(Object.keys(file), ["version", "type", "exportedAt", "groups", "nodes", "connections", "stats"]);
    assert.deepEqual(file.nodes.map((n) => n.id), ["a", "b"]);
    assert.deepEqual(file.connections.map((c) => c.id), ["ab"]);
    assert.deepEqual(file.stats, { nodeCount: 2, connectionCount: 1, mediaCount: 0 });
    assert.ok(!text.includes("sk-secret"));
    // Only the picked file joined the scope, not its folder.
    const beside = await app.invoke("plugin:fs|write_text_file", { path: path.join(folder, "beside.json"), data: "{}" });
    assert.ok(beside.error, "a path nobody picked was writable");
  } finally {
    await app.stop();
  }
});

test("a cancelled save dialog writes nothing", async () => {
  const app = await startApp({ name: "workflow-cancel", env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ save: null }) } });
  try {
    await exportTheGroup(app);
    const before = readdirSync(folder);
    await sleep(1500);
    assert.deepEqual(readdirSync(folder), before);
    // Nothing went to the home folders either.
    for (const dir of ["Downloads", "Documents", ""]) {
      const where = path.join(app.dirs.home, dir);
      if (existsSync(where)) assert.deepEqual(readdirSync(where).filter((n) => n.endsWith(".json")), [], where);
    }
  } finally {
    await app.stop();
  }
});

test("a workflow file opened from the tool bar adds its nodes, moved by 20, 20", async () => {
  writeFileSync(opened, JSON.stringify({ type: "workflow", version: "1.0", nodes: [node("x", 10, 10), node("y", 400, 10)], connections: [{ id: "xy", from: "x", to: "y" }], groups: [] }));
  const app = await startApp({ name: "workflow-open", env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ open: opened }) } });
  try {
    await load(app, { nodes: [node("keep", 0, 0)], connections: [] });
    await (await app.driver.findElement(By.css('[data-testid="left-toolbar-import"]'))).click();
    const d = await waitFor("the imported nodes", async () => {
      const now = await doc(app);
      return now.nodes.length === 3 && now;
    }, 10_000);
    const [, x, y] = d.nodes;
    assert.deepEqual([x.prompt, x.x, x.y, y.prompt, y.x, y.y], ["x", 30, 30, "y", 420, 30]);
    assert.ok(x.id !== "x" && y.id !== "y");
    assert.deepEqual(d.connections.map((c) => [c.from, c.to]), [[x.id, y.id]]);

    // Ctrl+S opens the project dialog.
    const dialogSlot = 'return document.querySelector(\'[data-panel-slot="project-export-dialog"]\') !== null;';
    assert.equal(await app.run(dialogSlot), false);
    await (await app.driver.findElement(By.id("canvas-bg"))).click();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    await waitFor("the project dialog", () => app.run(dialogSlot));
  } finally {
    await app.stop();
  }
});
