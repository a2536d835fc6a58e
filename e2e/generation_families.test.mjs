// One group holding a generation node for every provider family, run by "整组执行" in the real
// window: each node's request reaches the fake service its model entry points at, on the
// family's own path, with the key in the header that family's service reads.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-families-2718";
const PNG = `data:image/png;base64,${readFileSync(new URL("./fakes/media/image.png", import.meta.url)).toString("base64")}`;
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

// The Kling 3.0 and GPT image families have end-to-end runs of their own.
// [model, node type, fake service, path there, authorization header]. The DashScope families go
// through the real API proxy to the fake DashScope service.
const BEARER = `Bearer ${KEY}`;
const FAMILIES = [
  ["kling-video-v2-6", "motion-control", "relay", "/kling/v1/videos/motion-control", BEARER],
  ["grok-3", "gen-video", "relay", "/v2/videos/generations", BEARER],
  ["jimeng-video-3.0", "gen-video", "jimeng", "/v1/videos/generations", BEARER],
  ["seedance-1-0-pro", "gen-video", "ark", "/api/v3/contents/generations/tasks", BEARER],
  ["kling-o1", "gen-video", "relay", "/kling/v1/videos/omni-video", BEARER],
  ["kling-v2-5-turbo", "gen-video", "relay", "/kling/v1/videos/text2video", BEARER],
  ["kling-video-v2-6", "gen-video", "relay", "/kling/v1/videos/text2video", BEARER],
  ["veo-3.1-official", "gen-video", "generativelanguage.googleapis.com", "/v1beta/models/veo-3.1-generate-preview:predictLongRunning", undefined],
  ["google-veo3", "gen-video", "relay", "/v2/videos/generations", BEARER],
  ["hailuo-2.3", "gen-video", "relay", "/minimax/v1/video_generation", BEARER],
  ["wan-2.6-official", "gen-video", "dashscope", "/api/v1/services/aigc/video-generation/video-synthesis", BEARER],
  ["vidu-q2", "gen-video", "relay", "/vidu/v2/text2video", `Token ${KEY}`],
  ["mj-video", "gen-video", "relay", "/fast/mj/submit/video", BEARER],
  ["sora-2", "gen-video", "relay", "/v2/videos/generations", BEARER],
  ["jimeng-4.5", "gen-image", "jimeng", "/v1/images/generations", BEARER],
  ["flux-kontext", "gen-image", "relay", "/v1/images/edits", BEARER],
  ["qwen-image-edit", "gen-image", "relay", "/v1/images/edits", BEARER],
  ["grok-4.1-image", "gen-image", "relay", "/v1/chat/completions", BEARER],
  ["z-image-official", "gen-image", "dashscope", "/api/v1/services/aigc/multimodal-generation/generation", BEARER],
  ["wan-2.6-image-official", "gen-image", "dashscope", "/api/v1/services/aigc/image-generation/generation", BEARER],
  ["gemini-3.1-flash-image-official", "gen-image", "generativelanguage.googleapis.com", "/v1beta/models/gemini-3.1-flash-image-preview:generateContent", undefined],
  ["seedream-4.5", "gen-image", "ark", "/api/v3/images/generations", BEARER],
  ["grsai-nano-banana-fast", "gen-image", "grsai", "/v1/draw/nano-banana", BEARER],
  ["nano-banana-2", "gen-image", "relay", "/v1/images/generations", BEARER],
  ["mj-v6", "gen-image", "relay", "/fast/mj/submit/imagine", BEARER],
  ["nano-banana", "gen-image", "relay", "/v1/images/generations", BEARER],
];

let app;
let scope;
before(async () => {
  app = await startAppWithFakes({ name: "generation-families" });
  scope = app.scope;
});
// The credential store outlives the app within a suite run: the keys set here go again.
const MODELS = [...new Set(FAMILIES.map(([model]) => model))];
after(async () => {
  try {
    const cleared = await app?.runAsync(
      `const store = window.__corvalendixTest.apiConfig;
       for (const model of arguments[0]) store.updateConfig(model, { key: "" });
       await store.flushSecrets();`,
      MODELS,
    );
    assert.equal(cleared?.error, undefined, "the keys are removed again");
  } finally {
    await app?.stop();
  }
});

test("整组执行 sends every family's request to its service", async () => {
  await app.run(
    `${CAPTURE_ALERTS}
     const [families, png, video, key] = arguments;
     const node = (id, type, x, y, content, prompt, settings) => ({ id, type, x, y, width: 300, height: 240, content, prompt, settings, nodeName: id });
     const nodes = families.map(([model, type], i) =>
       node("n" + i, type, (i % 6) * 340, Math.floor(i / 6) * 280, "", "a cat", {
         model, ratio: "16:9",
         ...(type === "motion-control" && { klingImages: [{ url: png }], klingVideoUrl: video }),
       }));
     // Qwen image edit runs only with a reference on its default port.
     const qwen = families.findIndex(([model]) => model === "qwen-image-edit");
     nodes.push(node("ref", "input-image", 0, -300, png, "", {}));
     window.__corvalendixCanvas.loadDocument({
       nodes,
       connections: [{ id: "c-ref", from: "ref", to: "n" + qwen, inputType: "default" }],
       groups: [{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: nodes.map((n) => n.id), createdAt: 1, updatedAt: 1 }],
     });
     // Each model's own key, so none stored by an earlier run stands in.
     for (const [model] of families) window.__corvalendixTest.apiConfig.updateConfig(model, { key });`,
    FAMILIES,
    PNG,
    `${scope.origin}/media/video.mp4`,
    KEY,
  );
  await scope.clearRequests();
  await (await app.driver.findElement(By.css('[data-group-toolbar="g1"] button[title="整组执行"]'))).click();

  // Unscripted paths answer 404, so each run fails at once after its request went out.
  const settled = await waitFor("every node to settle", async () => {
    const s = await app.run(
      `const s = window.__corvalendixTest.editor.getState();
       return { alerts: window.__e2eAlerts, nodes: s.nodes.filter((n) => n.type !== "input-image").map((n) => ({ id: n.id, busy: !!n.isGenerating, error: n.errorMsg ?? null })), history: s.history.length };`,
    );
    return s.history >= FAMILIES.length && s.nodes.every((n) => !n.busy) && s;
  }, 60_000);
  assert.deepEqual(settled.alerts, [], "no family refused its run");

  const requests = (await scope.requests()).filter((r) => r.method === "POST");
  const missing = FAMILIES.filter(([, , family, path, auth]) =>
    !requests.some((r) => r.family === family && r.path === path && (auth === undefined ? r.headers["x-goog-api-key"] === KEY : r.headers.authorization === auth)),
  ).map(([model]) => model);
  const seen = requests.map((r) => `${r.family} ${r.path}`);
  assert.deepEqual(missing, [], `requests seen: ${JSON.stringify(seen, null, 1)}\nnode errors: ${JSON.stringify(settled.nodes.filter((n) => n.error))}`);
});
