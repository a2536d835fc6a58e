// The music client's storage upload in the real page, whose XMLHttpRequest reports upload
// progress: the form reaches a storage target with its fields in order and the file last, and
// each way it can fail comes back as its own rejection.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { pageValue, startAppWithFakes } from "./harness.mjs";

const BUCKET = "/bucket/audio";
// Deliberately not alphabetical: the storage signature may depend on the order it listed.
const FIELDS = { key: "uploads/ref.mp3", "Content-Type": "audio/mpeg", policy: "cG9saWN5", "x-amz-signature": "abc123" };
const FILE_BYTES = 3 * 1024 * 1024;

let app;
let target;

before(async () => {
  app = await startAppWithFakes({ name: "music-upload" });
  target = `${app.scope.endpoints.DEFAULT_BASE_URL}${BUCKET}`;
});

after(async () => {
  await app?.stop();
});

const bucketHits = async () => (await app.scope.requests()).filter((r) => r.path === BUCKET && r.method === "POST");

// Uploads a generated file of `size` bytes; answers the outcome and the progress reported.
function upload(fields, size = FILE_BYTES, setup = "", url = target) {
  return pageValue(
    app,
    `${setup}
     const [url, fields, size] = arguments;
     const file = new File([new Uint8Array(size).fill(65)], "ref.mp3", { type: "audio/mpeg" });
     const progress = [];
     try {
       const ok = await window.__corvalendixTest.music.uploadAudioToS3(url, fields, file, (p) => progress.push(p));
       return { ok, progress };
     } catch (e) {
       return { rejected: e instanceof Error ? e.message : String(e), progress };
     } finally {
       if (window.__realSend) XMLHttpRequest.prototype.send = window.__realSend;
     }`,
    url,
    fields,
    size,
  );
}

describe("uploadAudioToS3", () => {
  test("posts the fields in order, then the file, without the key, reporting progress", async () => {
    await app.scope.script({ family: "relay", method: "POST", path: BUCKET, answers: [{ status: 204 }] });
    await app.scope.clearRequests();
    const got = await upload(FIELDS);
    assert.equal(got.ok, true);
    assert.ok(got.progress.length > 0, "progress was reported");
    assert.ok(got.progress.every((p, i) => Number.isInteger(p) && p >= 0 && p <= 100 && (i === 0 || p >= got.progress[i - 1])), `progress ${got.progress}`);
    assert.equal(got.progress.at(-1), 100);
    const [hit, ...more] = await bucketHits();
    assert.equal(more.length, 0);
    assert.deepEqual(hit.parts.map((p) => p.name), [...Object.keys(FIELDS), "file"]);
    assert.deepEqual(Object.fromEntries(hit.parts.slice(0, -1).map((p) => [p.name, p.value])), FIELDS);
    const file = hit.parts.at(-1);
    assert.equal(file.filename, "ref.mp3");
    assert.equal(file.contentType, "audio/mpeg");
    assert.equal(Buffer.from(file.base64, "base64").length, FILE_BYTES);
    assert.equal(hit.headers.authorization, undefined, "the storage target never sees the relay key");
  });

  test("each failure rejects with its own text", async () => {
    const cases = [
      ["a refusal", { status: 403, text: "<Error>AccessDenied</Error>" }, "", "Upload failed with status 403"],
      ["a dropped connection", { reset: true }, "", "Upload failed"],
      // No caller handle aborts it, so the page's own request is aborted as soon as it is sent.
      [
        "an abort",
        { status: 204, delayMs: 2000 },
        "window.__realSend = XMLHttpRequest.prototype.send; XMLHttpRequest.prototype.send = function (b) { window.__realSend.call(this, b); this.abort(); };",
        "Upload aborted",
      ],
    ];
    for (const [what, answer, setup, rejected] of cases) {
      await app.scope.script({ family: "relay", method: "POST", path: BUCKET, answers: [answer] });
      const got = await upload(FIELDS, 1024, setup);
      assert.equal(got.rejected, rejected, what);
    }
  });

  test("answers false, sending nothing, when the form cannot be built", async () => {
    // Its own query tells this upload apart from the aborted one before, which the fake may record late.
    const got = await upload(null, 16, "", `${target}?case=no-form`);
    assert.deepEqual(got, { ok: false, progress: [] });
    assert.equal((await bucketHits()).filter((r) => r.query.case === "no-form").length, 0);
  });
});
