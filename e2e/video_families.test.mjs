// The Kling video requests with images, built in the webview itself: their images are measured
// by the page's own decoder (jsdom has none). Pictures are painted in the page.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startApp, TEST_BINARY, waitFor } from "./harness.mjs";

// Page helpers: a painted PNG data URL, and one run's builder input for a video node.
const HELPERS = `
  if (window.__v) return null;
  window.__v = {
    png(w, h, color) {
      const c = document.createElement("canvas");
      c.width = w; c.height = h;
      const ctx = c.getContext("2d");
      ctx.fillStyle = color;
      ctx.fillRect(0, 0, w, h);
      return c.toDataURL("image/png");
    },
    async build(model, { settings = {}, refs = [], ports = {} }) {
      const node = { id: "gen", type: "gen-video", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "a cat", nodeName: "Gen", settings: { model, ...settings } };
      const patches = [];
      const alerts = [];
      const alert = window.alert;
      window.alert = (text) => alerts.push(String(text));
      try {
        const request = await window.__corvalendixTest.buildGenerationRequest({
          node, currentModel: model, baseUrl: "http://relay.invalid", prompt: "a cat", ratio: "Auto", resolution: String(settings.resolution ?? "Auto"),
          refImages: refs, hasReferenceImage: refs.length > 0, isVideoGeneration: true, isMidjourney: false, isJimeng: false, isNanoBanana2: false,
          taskId: "t1", apiKey: "sk-run", getConnectedImageForInput: (_id, port) => ports[port] ?? null,
          setHistory: () => {}, updateNode: (_id, patch) => patches.push(patch), nodes: [node], connections: [], angleMetadata: null, markerMasks: [],
        });
        return { request, patches, alerts };
      } finally {
        window.alert = alert;
      }
    },
  };
  return null;
`;

// The run in the page: START and END stand for two painted pictures, and come back as those names.
const BUILD = `
  const [model, run] = arguments;
  const start = __v.png(400, 300, "#ff0000"), end = __v.png(320, 480, "#0000ff");
  const swap = (v) => (v === "START" ? start : v === "END" ? end : v);
  const ports = Object.fromEntries(Object.entries(run.ports ?? {}).map(([k, v]) => [k, swap(v)]));
  const seen = await __v.build(model, { ...run, ports, refs: (run.refs ?? []).map(swap) });
  const p = seen.request?.payload;
  if (!p) return seen;
  const bare = (v) => v.slice(v.indexOf(",") + 1);
  const named = (v) => (v === bare(start) ? "START" : v === bare(end) ? "END" : v);
  return { ...seen, request: { ...seen.request, payload: { ...p, image: p.image && named(p.image), image_tail: p.image_tail && named(p.image_tail) } } };
`;

let app;
before(async () => {
  app = await startApp({ name: "video-families", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest;"));
  await app.run(HELPERS);
});
after(() => app?.stop());

async function build(model, run) {
  const { value, error } = await app.runAsync(BUILD, model, run);
  if (error !== undefined) throw new Error(`page: ${error}`);
  return value;
}

describe("Kling image to video", () => {
  // Pictures of at least 300 pixels a side are measured and, being small, sent as they are.
  const cases = [
    {
      name: "Kling 2.6 with only an end frame sends it twice, in pro, without sound",
      model: "kling-v2-6", run: { ports: { veo_end: "END" } },
      expect: { image: "END", image_tail: "END", mode: "pro", sound: "off" },
    },
    {
      name: "Kling 2.6 sends sound in pro when asked, for a start and an end frame",
      model: "kling-v2-6", run: { ports: { veo_start: "START", veo_end: "END" }, settings: { klingV26Sound: "on", klingV26Resolution: "std" } },
      expect: { image: "START", image_tail: "END", mode: "pro", sound: "on" },
    },
    {
      name: "Kling 2.6 with a reference only takes its chosen mode",
      model: "kling-v2-6", run: { refs: ["START"], settings: { klingV26Resolution: "std", klingV26Sound: "on" } },
      expect: { image: "START", mode: "std", sound: "off" },
    },
    {
      name: "Kling 2.5 Turbo with a reference keeps its chosen mode and a numeric duration",
      model: "kling-v2-5-turbo", run: { refs: ["START"], settings: { klingV25Resolution: "pro", duration: "10s" } },
      expect: { image: "START", mode: "pro", duration: 10 },
    },
    {
      name: "Kling 3.0 with a start frame at 1080P",
      model: "kling-v3", run: { ports: { veo_start: "START" }, settings: { resolution: "1080P" } },
      expect: { image: "START", mode: "pro", resolution: "1080p", sound: "on" },
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { request, alerts } = await build(c.model, c.run);
      assert.deepEqual(alerts, []);
      assert.equal(request.endpoint, "http://relay.invalid/kling/v1/videos/image2video");
      for (const [field, value] of Object.entries(c.expect)) assert.deepEqual(request.payload[field], value, field);
      // The page's undefined comes back as null.
      if (!("image_tail" in c.expect)) assert.equal(request.payload.image_tail ?? undefined, undefined);
    });
  }

  test("a reference that is no picture is refused with the family's alert", async () => {
    const seen = await build("kling-v2-6", { refs: ["data:image/png;base64,bm90IGEgcGljdHVyZQ=="] });
    assert.deepEqual(seen, { request: null, patches: [{ isGenerating: false }], alerts: ["图片处理失败，请检查图片链接"] });
  });
});
