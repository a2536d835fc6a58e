// The application frame in the real app: the loader hands over, the close request asks before
// unsaved work is lost, and an image file dropped onto the canvas becomes an image node.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { BINARY, sleep, startApp, waitFor } from "./harness.mjs";


const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// The shell's object is frozen, so the question itself cannot be watched from the page; the
// scripted answer shows whether it was asked: "取消" keeps the window, no question closes it.
function requestClose() {
  execFileSync(path.join(path.dirname(BINARY), "x11_close"), ["Corvalendix"]);
}

const oneNode = {
  nodes: [{ id: "n1", type: "text-node", x: 100, y: 100, width: 360, height: 280, content: "", prompt: "", settings: {}, nodeName: "文本节点" }],
  connections: [],
};

test("the loader page hands over to the app", async () => {
  const app = await startApp({ name: "frame-loader" });
  try {
    const served = await app.runAsync(`return await (await fetch(document.baseURI)).text();`);
    assert.match(served.value, /class="art-status">Loading Resources</);
    assert.match(served.value, /__MERIDOXA_STARTUP_TIMEOUT_MS__ = 8000/);
    assert.equal(await app.run("return window.__MERIDOXA_RENDERED__;"), true);
    // The frame rendered over the loader.
    assert.equal(await app.run(`return document.querySelector(".art-status");`), null);
    assert.equal(typeof (await app.invoke("plugin:app|version")).value, "string");
    assert.ok(await app.run(`return !!document.getElementById("canvas-bg");`));
  } finally {
    await app.stop();
  }
});

// Ctrl+Q must take the close button's road. WebDriver hands its keys to the web view itself, past
// the window's shortcuts, so the key comes as an X key event, as a keyboard's does.
const closeRoads = [
  ["a close request", "frame-cancel", () => requestClose()],
  ["Ctrl+Q", "frame-ctrl-q", () => execFileSync(path.join(path.dirname(BINARY), "x11_close"), ["--ctrl-q", "Corvalendix"])],
];
for (const [road, name, close] of closeRoads) {
  test(`${road} with one node asks: 取消 keeps the window, an empty canvas closes at once`, async () => {
    const app = await startApp({ name, env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ ask: false }) } });
    const requests = () => app.readLog().split("\n").filter((l) => l.includes("Close requested - preventing default")).length;
    try {
      await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", oneNode);
      await waitFor("the node", async () => (await app.run("return window.__corvalendixCanvas.getDocument().nodes.length;")) === 1);
      const pid = app.appPid();
      close();
      await waitFor("the close request in the log", async () => requests() === 1);
      await sleep(1500);
      assert.ok(alive(pid), "取消 keeps the window");
      assert.equal(await app.driver.getTitle(), "Corvalendix");
      assert.equal(await app.run("return window.__corvalendixCanvas.getDocument().nodes.length;"), 1);

      // With the canvas emptied the same answer no longer matters: nothing is asked and the app ends.
      await app.run("window.__corvalendixCanvas.loadDocument({ nodes: [], connections: [] }); return null;");
      await waitFor("the empty canvas", async () => (await app.run("return window.__corvalendixCanvas.getDocument().nodes.length;")) === 0);
      close();
      await waitFor("the app to end", async () => !alive(pid), 8000);
    } finally {
      await app.stop();
    }
  });
}

test("a close request with one node asks; 关闭 ends the process", async () => {
  const app = await startApp({ name: "frame-close", env: { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ ask: true }) } });
  try {
    await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", oneNode);
    await waitFor("the node", async () => (await app.run("return window.__corvalendixCanvas.getDocument().nodes.length;")) === 1);
    const pid = app.appPid();
    requestClose();
    await waitFor("the app to end", async () => !alive(pid), 8000);
  } finally {
    await app.stop();
  }
});

test("an image file dropped onto the canvas becomes an image node", async () => {
  const app = await startApp({ name: "frame-drop" });
  try {
    await app.run(`
      const png = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([png], "小猫.png", { type: "image/png" }));
      const canvas = document.getElementById("canvas-bg");
      const r = canvas.getBoundingClientRect();
      const at = { clientX: r.left + 400, clientY: r.top + 300, bubbles: true, cancelable: true, dataTransfer: dt };
      canvas.dispatchEvent(new DragEvent("dragover", at));
      canvas.dispatchEvent(new DragEvent("drop", at));
      return null;`);
    const node = await waitFor("the image node", async () => (await app.run("return window.__corvalendixCanvas.getDocument().nodes;"))[0]);
    assert.equal(node.type, "input-image");
    assert.equal(node.nodeName, "小猫");
    // Shown at once from a blob URL, then moved into the content store.
    assert.match(node.content, /^(blob:|content_ref:)/);
    assert.deepEqual([node.x, node.y], [400, 300]);
    assert.equal(node.settings.mediaType, "image");
    assert.equal(await app.run(`return document.querySelectorAll('.node-wrapper[data-node-type="input-image"]').length;`), 1);
  } finally {
    await app.stop();
  }
});

test("a docked panel moves the left tool bar to 256 px; the chat panel alone leaves it at 16", async () => {
  const app = await startApp({ name: "frame-layout" });
  const left = () => app.run(`return Math.round(document.querySelector('[data-testid="left-toolbar"]').getBoundingClientRect().left);`);
  const click = async (id) => (await app.driver.findElement(By.css(`[data-testid="left-toolbar-${id}"]`))).click();
  try {
    assert.equal(await left(), 16);
    await click("chat");
    await sleep(200);
    assert.equal(await left(), 16);
    await click("history");
    await waitFor("the docked offset", async () => (await left()) === 256);
    await click("history");
    await waitFor("the tool bar back at 16", async () => (await left()) === 16);
  } finally {
    await app.stop();
  }
});
