// The Kling reference-video upload in the real window: a motion-control node opens the dialog
// beside itself, the page decodes a real 1280×720 clip, and the relay's files API answers with
// only an id, which becomes the file's content URL on the node. The key goes only into the header.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-kling-upload-5521";
const FILE_ID = "file 7/b";

/** A 4 s 1280×720 MP4, made here so the dialog's checks pass on real metadata. */
function makeClip() {
  const dir = mkdtempSync(path.join(tmpdir(), "kling-clip-"));
  const out = path.join(dir, "clip.mp4");
  try {
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=10", "-t", "4", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-y", out]);
    return readFileSync(out).toString("base64");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const DOCUMENT = {
  nodes: [{ id: "mc", type: "motion-control", x: 120, y: 80, width: 320, height: 580, content: "", prompt: "dance", settings: { model: "kling-video-v2-6" }, nodeName: "mc" }],
  connections: [],
  groups: [],
  view: { x: 0, y: 0, zoom: 1 },
};

const settingsOf = (app) => app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "mc")?.settings ?? {};`);

describe("Kling uploads", () => {
  let app;
  let clip;
  before(async () => {
    clip = makeClip();
    app = await startAppWithFakes({ name: "kling-uploads" });
    await app.run(
      `window.__corvalendixTest.apiConfig.updateConfig("kling-video-v2-6", { key: arguments[0] });
       window.__corvalendixCanvas.loadDocument(arguments[1]);`,
      KEY, DOCUMENT,
    );
  });
  after(() => app?.stop());

  test("an upload answered with only an id yields <base>/v1/files/<id>/content", async () => {
    const base = app.scope.endpoints.DEFAULT_BASE_URL;
    await app.scope.script({ family: "relay", method: "POST", path: "/v1/files", answers: [{ json: { id: FILE_ID, object: "file" } }] });
    await app.scope.clearRequests();

    const open = await waitFor("the node's upload button", () => app.driver.findElements(By.xpath(`//*[@data-testid="motion-control-body"]//button[text()="上传参考视频"]`)).then((l) => l[0]), 15_000);
    await open.click();
    await waitFor("the dialog beside the node", () => app.run(`return !!document.querySelector('[data-testid="motion-upload-layer"] [data-testid="kling-video-input"]');`), 10_000);
    const placed = await app.run(
      `const layer = document.querySelector('[data-testid="motion-upload-layer"]').getBoundingClientRect();
       const node = document.querySelector('.node-wrapper[data-node-id="mc"]').getBoundingClientRect();
       return { gap: layer.left - node.right, top: layer.top - node.top, width: layer.width };`,
    );
    assert.ok(Math.abs(placed.gap - 12) < 1 && Math.abs(placed.top) < 1, `layer at ${JSON.stringify(placed)}`);
    assert.ok(Math.abs(placed.width - 480) < 1, `layer width ${placed.width}`);

    const chosen = await app.run(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const input = document.querySelector('[data-testid="kling-video-input"]');
       const dt = new DataTransfer();
       dt.items.add(new File([bytes], "clip.mp4", { type: "video/mp4" }));
       input.files = dt.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       return true;`,
      clip,
    );
    assert.equal(chosen, true);
    const info = await waitFor("the decoded clip", () => app.run(`return document.querySelector('[data-testid="kling-video-info"]')?.textContent || document.querySelector('[data-testid="kling-video-error"]')?.textContent;`), 15_000);
    assert.match(info, /^时长: 00:04\.0 \| 大小: \d+\.\d\d MB$/);
    assert.equal(await app.run(`return document.querySelector('[data-testid="kling-video-segment"]').textContent;`), "已选: 4.0s ✓");

    await (await app.driver.findElement(By.xpath(`//*[@data-testid="kling-video-upload"]//button[text()="确认上传"]`))).click();
    const settings = await waitFor("the node's video URL", async () => {
      const s = await settingsOf(app);
      return s.klingVideoUrl && s.klingVideoFile ? s : null;
    }, 15_000);
    assert.equal(settings.klingVideoUrl, `${base}/v1/files/${encodeURIComponent(FILE_ID)}/content`);
    assert.match(settings.klingVideoFile.assetId, /^upload_/);
    assert.equal(settings.klingVideoKeepSound, "yes");
    assert.equal(await app.run(`return !!document.querySelector('[data-testid="motion-upload-layer"]');`), false, "the dialog closed");

    const posts = (await app.scope.requests()).filter((r) => r.method === "POST" && r.path === "/v1/files");
    assert.equal(posts.length, 1);
    assert.equal(posts[0].headers.authorization, `Bearer ${KEY}`);
    assert.deepEqual(posts[0].parts.map((p) => [p.name, p.filename]), [["file", "clip.mp4"]]);
    assert.ok(!posts[0].path.includes(KEY) && !JSON.stringify(posts[0].query).includes(KEY), "the key travels only in the header");
    const doc = await app.run("return JSON.stringify(window.__corvalendixCanvas.getDocument());");
    assert.ok(!doc.includes(KEY), "the document holds no key");
  });
});
