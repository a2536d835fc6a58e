// Loading media into an image input node in the real window: a picture file dropped on an empty
// node becomes its content, named after the file, and the node's box follows the picture.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startApp, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "input_image_loading" });
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");

// WebKitWebDriver cannot drag a file from outside the window; the test dispatches the drag
// events a file drop gives, with a 2000×500 PNG painted in the page in their DataTransfer.
const DROP_PAINTED_PNG = `
  const [nodeId, width, height, name] = arguments;
  const c = document.createElement("canvas");
  c.width = width; c.height = height;
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#208060"; ctx.fillRect(0, 0, width, height);
  ctx.fillStyle = "#f0e040"; ctx.fillRect(width / 4, height / 4, width / 2, height / 2);
  const blob = await new Promise((ok) => c.toBlob(ok, "image/png"));
  const data = new DataTransfer();
  data.items.add(new File([blob], name, { type: "image/png" }));
  const box = document.querySelector('.node-wrapper[data-node-id="' + nodeId + '"]').getBoundingClientRect();
  const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
  const target = document.elementFromPoint(at.clientX, at.clientY);
  const fire = (type) => {
    let ev;
    try {
      ev = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true, ...at });
    } catch {
      ev = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(ev, "dataTransfer", { value: data });
    }
    target.dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  return { inside: !!target.closest('.node-wrapper[data-node-id="' + nodeId + '"]'), enter: fire("dragenter"), over: fire("dragover"), drop: fire("drop") };
`;

test("a picture file dropped on an empty image input node is loaded and its box fitted", async () => {
  const empty = { id: "img", type: "input-image", x: 200, y: 160, width: 260, height: 260, content: "", prompt: "", settings: {}, nodeName: "" };
  await app.run("window.__corvalendixCanvas.loadDocument(arguments[0]); return null;", { nodes: [empty], connections: [], view: { x: 0, y: 0, zoom: 1 } });
  // The body loads with the first node of its type; the drop is made once its empty state shows.
  await waitFor("the empty node's file button", () =>
    app.run(`return [...document.querySelectorAll('.node-wrapper[data-node-id="img"] button')].some((b) => b.textContent.includes("选择文件"));`),
  );

  const { value, error } = await app.runAsync(DROP_PAINTED_PNG, "img", 2000, 500, "wide.png");
  assert.equal(error, undefined, error);
  assert.equal(value.inside, true, "the drop point is on the node");
  assert.equal(value.drop, true, "the node took the drop");

  // 2000×500 is fitted on load: 320×80 first, then scaled up to the 150 minimum.
  const loaded = await waitFor("the fitted node", async () => (await doc()).nodes.find((n) => n.id === "img" && n.width === 600), 15_000);
  assert.equal(loaded.height, 150);
  assert.equal(loaded.nodeName, "wide");
  assert.match(loaded.content, /^data:image\/png;base64,/);
  assert.equal(loaded.settings.mediaType, "image");
  assert.equal(loaded.settings.imageSize, "2000×500");
  assert.equal(loaded.settings.disableThumbnailCreationOnImport, true);
  // The canvas's own file drop did not also make a node of the file.
  assert.equal((await doc()).nodes.length, 1);
});
