// Video requests that need the webview's own canvas (jsdom has none) or the native API proxy:
// Wan 2.6's reference brought into its sides and sent through the proxy to DashScope, and Veo
// images shrunk below the relay's limit.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { pageValue, startAppWithFakes, waitFor } from "./harness.mjs";

// Page helpers: a picture of the size as a PNG data URL (noise makes it compress badly), and
// the size and type of a data URL as the page decodes it.
const HELPERS = `
  if (window.__v) return null;
  window.__v = {
    hooks: window.__corvalendixTest.requests,
    picture(w, h, noise) {
      const c = document.createElement("canvas");
      c.width = w; c.height = h;
      const ctx = c.getContext("2d");
      if (noise) {
        const data = ctx.createImageData(w, h);
        for (let i = 0; i < data.data.length; i++) data.data[i] = (i + 1) % 4 === 0 ? 255 : Math.random() * 256;
        ctx.putImageData(data, 0, 0);
      } else {
        ctx.fillStyle = "#2080d0";
        ctx.fillRect(0, 0, w, h);
      }
      return c.toDataURL("image/png");
    },
    async describe(dataUrl) {
      const blob = await (await fetch(dataUrl)).blob();
      const bitmap = await createImageBitmap(blob);
      const out = { type: blob.type, width: bitmap.width, height: bitmap.height, length: dataUrl.length };
      bitmap.close();
      return out;
    },
    input(model, baseUrl, refImages, settings = {}) {
      const node = { id: "gen", type: "gen-video", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: "Gen", settings: { model, ...settings } };
      return {
        node, currentModel: model, baseUrl, prompt: "a wave", ratio: "16:9", resolution: "Auto", refImages, hasReferenceImage: refImages.length > 0,
        isVideoGeneration: true, isMidjourney: false, isJimeng: false, isNanoBanana2: false, taskId: "run-1", apiKey: "sk-ds",
        getConnectedImageForInput: () => null, setHistory: () => {}, updateNode: () => {}, nodes: [node], connections: [], angleMetadata: null, markerMasks: [],
      };
    },
  };
  return null;
`;

let app;
const page = (body, ...args) => pageValue(app, body, ...args);

before(async () => {
  app = await startAppWithFakes({ name: "video-requests" });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.requests;"));
  await app.run(HELPERS);
});
after(async () => {
  await app?.stop();
});

test("official Wan 2.6 scales a small reference up to 240 pixels and reaches DashScope through the API proxy", async () => {
  const path = "/api/v1/services/aigc/video-generation/video-synthesis";
  await app.scope.script({ family: "dashscope", method: "POST", path, answers: [{ json: { output: { task_id: "t-1", task_status: "PENDING" } } }] });
  const sent = await page(`
    const { buildGenerationRequest, runHeaders } = __v.hooks;
    const input = __v.input("wan-2.6-official", "http://127.0.0.1:9527/api/proxy", [__v.picture(100, 50, false)]);
    const request = await buildGenerationRequest(input);
    const headers = runHeaders({ modelId: input.currentModel, baseUrl: input.baseUrl, apiKey: input.apiKey, useMultipart: request.useMultipart });
    const reply = await window.__corvalendixTest.smartFetch(request.endpoint, { method: "POST", headers, body: JSON.stringify(request.payload) });
    return { status: reply.status, body: await reply.json(), image: await __v.describe(request.payload.input.img_url) };`);
  assert.deepEqual(sent.body, { output: { task_id: "t-1", task_status: "PENDING" } });
  assert.deepEqual([sent.image.type, sent.image.width, sent.image.height], ["image/png", 480, 240]);
  const hits = (await app.scope.requests()).filter((r) => r.family === "dashscope");
  assert.equal(hits.length, 1);
  const [hit] = hits;
  assert.equal(hit.path, path);
  assert.equal(hit.headers.authorization, "Bearer sk-ds");
  assert.equal(hit.headers["x-dashscope-async"], "enable");
  assert.equal(hit.json.model, "wan2.6-i2v-flash");
  assert.match(hit.json.input.img_url, /^data:image\/png;base64,/);
  assert.deepEqual(hit.json.parameters, { resolution: "720P", prompt_extend: true, duration: 2 });
});

test("Veo's shrink turns a picture over 5 MiB into a JPEG under it; smaller data passes as it is", async () => {
  const seen = await page(`
    const { shrinkForVeo } = __v.hooks;
    const big = __v.picture(2000, 1000, true);
    const small = __v.picture(64, 64, false);
    const shrunk = await shrinkForVeo(big);
    return { before: big.length, after: await __v.describe(shrunk), smallKept: (await shrinkForVeo(small)) === small };`);
  const limit = 5 * 1024 * 1024;
  assert.ok(seen.before > limit, `the noise picture is only ${seen.before} characters`);
  assert.equal(seen.after.type, "image/jpeg");
  assert.ok(seen.after.length <= limit, `still ${seen.after.length} characters`);
  // Full size unless every quality was still too long, then 0.8 of the sides.
  assert.ok([2000, 1600].includes(seen.after.width), `width ${seen.after.width}`);
  assert.equal(seen.after.height * 2, seen.after.width);
  assert.equal(seen.smallKept, true);
});
