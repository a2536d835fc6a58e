// The two camera nodes in the real window: the professional camera shows its own WebP pictures
// (names with blanks included) and writes its cinema prompt on a click; a camera movement tags
// the prompt of the generation node it feeds.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startApp, TEST_BINARY, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "camera_nodes", binary: TEST_BINARY });
  await app.run(`
    const node = (id, type, x, y, width, height, prompt) => ({ id, type, x, y, width, height, content: "", prompt, settings: {}, nodeName: id });
    window.__corvalendixCanvas.loadDocument({
      nodes: [node("cam", "professional-camera", 40, 40, 420, 900, ""), node("move", "camera-movement", 520, 40, 340, 480, ""), node("gen", "gen-image", 920, 40, 360, 340, "a cat")],
      connections: [{ id: "c1", from: "move", to: "gen" }],
      groups: [],
    });`);
});
after(async () => {
  await app?.stop();
});

const doc = () => app.run("return window.__corvalendixCanvas.getDocument();");
const card = (nodeId, presetId) => app.driver.findElement(By.css(`.node-wrapper[data-node-id="${nodeId}"] button[data-preset-id="${presetId}"]`));

test("the professional camera's pictures load, and a card click writes the cinema prompt", async () => {
  const pictures = await waitFor("the camera pictures decoded", async () => {
    const shown = await app.run(`return [...document.querySelectorAll('.node-wrapper[data-node-id="cam"] img')].map((i) => ({ src: i.getAttribute("src"), w: i.naturalWidth, done: i.complete }));`);
    const cameras = shown.slice(0, 10);
    return cameras.length === 10 && cameras.every((p) => p.done && p.w > 0) && shown;
  }, 10_000);
  assert.equal(pictures.length, 28, "no picture failed and was hidden");
  assert.ok(pictures.some((p) => p.src === "/cinema/panavision-dxl2-nu2CVKjg%20.webp" && p.w === 320));

  // The focal-length cards lie below the window's fold; a native click would first scroll the
  // clipped canvas box to reach them and leave the next node's cards under the top bar.
  const press = async (presetId) => app.driver.executeScript("arguments[0].click();", await card("cam", presetId));
  await press("sony-venice");
  await press("fl-85");
  const cam = await waitFor("the config written", async () => (await doc()).nodes.find((n) => n.id === "cam" && n.content !== ""));
  assert.deepEqual(cam.settings.cinemaConfig, { cameraId: "sony-venice", lensId: null, focalLengthId: "fl-85", apertureId: null });
  assert.equal(cam.content, "shot on Sony Venice, filmic skin tones, rich shadow detail, 85mm, telephoto, shallow depth of field, creamy bokeh");
});

test("a camera movement tags the generation prompt and a deleted tag un-chooses it", async () => {
  await (await card("move", "dolly-in")).click();
  await (await card("move", "forward")).click();
  const tagged = await waitFor("the tags in the prompt", async () => {
    const gen = (await doc()).nodes.find((n) => n.id === "gen");
    return gen.prompt.includes("【运动方向：向前】") && gen;
  });
  assert.equal(tagged.prompt, "a cat 【机位运动：推】 【运动方向：向前】");
  const move = (await doc()).nodes.find((n) => n.id === "move");
  assert.equal(move.content, "dolly in, camera moving closer to subject, dynamic push-in, moving forward");

  await app.run(`window.__corvalendixTest.editor.getState().updateNode("gen", { prompt: "a cat 【运动方向：向前】" });`);
  const synced = await waitFor("the choice dropped", async () => {
    const m = (await doc()).nodes.find((n) => n.id === "move");
    return m.content === "moving forward" && m;
  });
  assert.deepEqual(synced.settings.movementConfig.movementId, null);
  assert.equal(await (await card("move", "dolly-in")).getAttribute("aria-pressed"), "false");
});
