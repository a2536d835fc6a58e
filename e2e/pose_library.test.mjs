// Reference pictures from a local folder in the real window: the stored folder is listed through
// the shell's file plug-in when the page starts, and a dragged library tile dropped on the canvas
// becomes a picture node holding the file's bytes.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { startApp, waitFor, waitForPage } from "./harness.mjs";

// A 1×1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");

let app;
let folder;
before(async () => {
  app = await startApp({ name: "pose_library" });
  folder = path.join(app.dirs.home, "Documents", "poses");
  mkdirSync(path.join(folder, "站姿", "deep"), { recursive: true });
  for (const f of ["top.png", "站姿/s1.JPG", "站姿/deep/too-deep.png"]) writeFileSync(path.join(folder, f), PNG);
  await app.run(
    `localStorage.setItem("pose_reference_folders", JSON.stringify([arguments[0]]));
     localStorage.setItem("pose_reference_current", "0");
     location.reload();`,
    folder,
  );
  await waitForPage(app.driver);
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [], connections: [], view: { x: 0, y: 0, zoom: 1 } });
});
after(async () => {
  await app?.stop();
});

const DROP_TILE = `
  const data = new DataTransfer();
  data.setData("application/json", JSON.stringify({ type: "pose-reference", itemId: arguments[0], title: arguments[1] }));
  const target = document.elementFromPoint(700, 450);
  for (const type of ["dragover", "drop"]) {
    const ev = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true, clientX: 700, clientY: 450 });
    target.dispatchEvent(ev);
  }
  return null;
`;

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

test("a listed tile dropped on the canvas becomes a picture node with the file's bytes; a picture two levels down is not listed", async () => {
  const listed = path.join(folder, "站姿", "s1.JPG");
  // The library lists the stored folder after the page starts: drop until the item is known.
  const node = await waitFor(
    "the dropped pose picture",
    async () => {
      await app.run(DROP_TILE, listed, "s1");
      return (await doc()).nodes.find((n) => n.nodeName === "s1");
    },
    15_000,
  );
  assert.equal(node.type, "input-image");
  // Placed 280×280, the node then fits itself to its 1×1 picture: a square of 260.
  const fitted = await waitFor("the fitted picture node", async () => (await doc()).nodes.find((n) => n.nodeName === "s1" && n.settings.imageSize === "1×1"));
  assert.deepEqual([fitted.width, fitted.height], [260, 260]);
  const bytes = await app.runAsync(
    "const b = await (await fetch(arguments[0])).blob(); return [b.type, b.size];",
    node.content,
  );
  assert.deepEqual(bytes, { value: ["image/jpeg", PNG.length] });

  await app.run(DROP_TILE, path.join(folder, "站姿", "deep", "too-deep.png"), "too-deep");
  await app.run(DROP_TILE, path.join(folder, "missing.png"), "missing");
  await new Promise((r) => setTimeout(r, 500));
  const names = (await doc()).nodes.map((n) => n.nodeName);
  assert.deepEqual(names.filter((n) => n !== "s1"), [], "only listed items are inserted");
});
