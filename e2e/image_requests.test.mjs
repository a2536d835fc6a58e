// Image requests whose references are drawn on the webview's own canvas (jsdom has none): the
// GPT image edit pads each reference to a square unless it is the expand run's composite.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { pageValue, startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;

const page = (body, ...args) => pageValue(app, body, ...args);

before(async () => {
  app = await startApp({ name: "image-requests", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest;"));
});
after(async () => {
  await app?.stop();
});

// Builds a gpt-image edit over a 40×20 and a 10×30 picture and describes every form part.
const BUILD = `
  const [expandMode] = arguments;
  const picture = (w, h) => {
    const c = document.createElement("canvas");
    c.width = w; c.height = h;
    const ctx = c.getContext("2d");
    ctx.fillStyle = "#ff0000";
    ctx.fillRect(0, 0, w, h);
    return c.toDataURL("image/png");
  };
  const mask = picture(40, 20).split(",")[1];
  const request = await window.__corvalendixTest.buildGenerationRequest({
    node: { id: "gen", type: "gen-image", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: "Gen", settings: {} },
    currentModel: "gpt-image", baseUrl: "http://127.0.0.1:9/relay", prompt: "widen it", ratio: "16:9", resolution: "Auto",
    refImages: [picture(40, 20), picture(10, 30)], hasReferenceImage: true, isVideoGeneration: false,
    isMidjourney: false, isJimeng: false, isNanoBanana2: false, taskId: "run-1", apiKey: "sk-page",
    getConnectedImageForInput: () => null, setHistory: () => {}, updateNode: () => {},
    nodes: [], connections: [], angleMetadata: null, expandMode,
    markerMasks: [{ nodeId: "img", mask, width: 40, height: 20, markerCount: 1 }],
  });
  const parts = [];
  for (const [name, value] of request.payload.entries()) {
    if (typeof value === "string") { parts.push([name, value]); continue; }
    const bitmap = await createImageBitmap(value);
    const c = document.createElement("canvas");
    c.width = 1; c.height = 1;
    const corner = c.getContext("2d");
    corner.drawImage(bitmap, 0, 0, 1, 1, 0, 0, 1, 1);
    const [r, g, b] = corner.getImageData(0, 0, 1, 1).data;
    parts.push([name, value.name, value.type, bitmap.width + "x" + bitmap.height, [r, g, b].join(",")]);
    bitmap.close();
  }
  return { endpoint: request.endpoint, parts };
`;

const TEXTS = [["model", "gpt-image"], ["prompt", "widen it"], ["n", "1"], ["response_format", "url"], ["size", "1792x1024"], ["quality", "standard"]];

test("gpt-image pads both references to squares on black, the mask goes along", async () => {
  const { endpoint, parts } = await page(BUILD, false);
  assert.equal(endpoint, "http://127.0.0.1:9/relay/v1/images/edits?async=true");
  assert.deepEqual(parts, [
    ...TEXTS,
    // The 40×20 picture sits in the middle of a 40×40 square, so its corner is black.
    ["image", "input_0.png", "image/png", "40x40", "0,0,0"],
    ["image", "input_1.png", "image/png", "30x30", "0,0,0"],
    ["mask", "mask.png", "image/png", "40x20", "255,0,0"],
  ]);
});

test("the expand run sends its composites as they are, with the mask", async () => {
  const { parts } = await page(BUILD, true);
  assert.deepEqual(parts, [
    ...TEXTS,
    ["image", "input_0.png", "image/png", "40x20", "255,0,0"],
    ["image", "input_1.png", "image/png", "10x30", "255,0,0"],
    ["mask", "mask.png", "image/png", "40x20", "255,0,0"],
  ]);
});
