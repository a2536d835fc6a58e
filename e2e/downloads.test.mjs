// Downloads and the viewer in the real window: "下载" on a preview of four grid pictures writes
// four files into Documents/Corvalendix_Media of the app's own HOME and says where; a
// double-click opens the viewer; a backquote typed in a prompt stays in the prompt.
import assert from "node:assert/strict";
import { existsSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { fakeOrigin, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;
let origin;
before(async () => {
  origin = await fakeOrigin();
  app = await startApp({ name: "downloads", binary: TEST_BINARY });
});
after(async () => {
  await app?.stop();
});

const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 320, height: 320, content: "", prompt: "", nodeName: id, settings: {}, ...over });
const setNodes = (nodes, selected) =>
  app.run(
    `const s = window.__corvalendixTest.editor.getState();
     s.setNodes(arguments[0]);
     s.setSelectedNodeIds(new Set());
     s.setSelectedNodeId(arguments[1]);
     return null;`,
    nodes,
    selected,
  );
const pageText = () => app.run("return document.body.innerText;");

test("下载 of a four-picture preview: four files in Documents/Corvalendix_Media and a toast naming it", async () => {
  const grid = [1, 2, 3, 4].map((i) => `${origin}/media/image.png?cell=${i}`);
  await setNodes([node("pv", "preview", 200, 160, { nodeName: "Shot", previewMjImages: grid, content: grid[0] })], "pv");
  const button = await waitFor("the download button", async () => (await app.driver.findElements(By.xpath('//button[normalize-space(.)="下载"]')))[0]);
  await button.click();

  const folder = path.join(app.dirs.home, "Documents", "Corvalendix_Media");
  const names = ["Shot_image.png", "Shot_image_2.png", "Shot_image_3.png", "Shot_image_4.png"];
  await waitFor("four files", () => existsSync(folder) && readdirSync(folder).length === 4, 20_000);
  assert.deepEqual(readdirSync(folder).sort(), names);
  for (const name of names) assert.ok(statSync(path.join(folder, name)).size > 100, name);
  const toast = await waitFor("the final toast", async () => (await pageText()).includes("下载完成！成功下载 4 个文件") && (await pageText()), 10_000);
  assert.ok(toast.includes(`文件已保存到「${folder}」`), toast);
});

test("a double-click on a node showing a picture opens the viewer; Escape closes it", async () => {
  const picture = await app.run("const c = document.createElement('canvas'); c.width = 64; c.height = 48; c.getContext('2d').fillRect(0, 0, 64, 48); return c.toDataURL('image/png');");
  await setNodes([node("img", "gen-image", 200, 160, { content: picture, width: 400, height: 520 })], null);
  await waitFor("the node", async () => (await app.driver.findElements(By.css('.node-wrapper[data-node-id="img"]')))[0]);
  // On the frame's own box around the body, so no body control takes the double-click.
  await app.run(
    `const box = document.querySelector('.node-wrapper[data-node-id="img"] .h-full.w-full.overflow-hidden.rounded-xl');
     box.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, detail: 2 }));
     return null;`,
  );
  const shown = await waitFor("the viewer", async () => (await app.driver.findElements(By.css('[data-testid="lightbox-image"]')))[0], 10_000);
  assert.equal(await shown.getAttribute("src"), picture);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor("the viewer closed", async () => (await app.driver.findElements(By.css('[data-panel="lightbox"]'))).length === 0);
});

test("a backquote and a tilde typed in a prompt stay there and leave the alignment tool shut", async () => {
  await setNodes([node("t", "text-node", 200, 160, { width: 360, height: 320 })], null);
  const area = await waitFor("the text field", async () => (await app.driver.findElements(By.css('[data-node-id="t"] textarea')))[0]);
  await area.click();
  await area.sendKeys("a`b~c");
  await waitFor("the typed text", async () => (await area.getAttribute("value")) === "a`b~c");
  assert.equal((await app.driver.findElements(By.css('[data-panel="alignment-tool"][data-open="true"]'))).length, 0);
  // On the canvas the same key opens the tool.
  await app.run("document.activeElement.blur(); return null;");
  await app.driver.actions().sendKeys("`").perform();
  await waitFor("the alignment tool", async () => (await app.driver.findElements(By.css('[data-panel="alignment-tool"][data-open="true"]'))).length === 1);
});
