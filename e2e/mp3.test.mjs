// Audio saved as MP3 in the real page, whose audio decoder jsdom lacks: a stereo WAV and a
// six-channel WAV become MP3s of the same length (the encoder takes at most two channels), and a
// file that cannot be decoded gives nothing, so the caller keeps the original.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startApp, TEST_BINARY } from "./harness.mjs";
import { bundleOutputs } from "./media-bundle.mjs";
import { wavBuffer } from "./wav.mjs";

let app;
before(async () => {
  app = await startApp({ name: "mp3", binary: TEST_BINARY });
  const outputs = await bundleOutputs("frontend/panels/downloads/mp3.ts", "mp3");
  const main = outputs.find((o) => o.type === "chunk" && o.isEntry);
  const { error } = await app.runAsync(
    `window.__mp3 = await import(URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" })));
     window.__wav = (channels, seconds, rate) => new Blob([(${wavBuffer.toString()})(channels, seconds, rate)], { type: "audio/wav" });
     window.__decoded = async (blob) => {
       const audio = await new AudioContext().decodeAudioData(await blob.arrayBuffer());
       return { channels: audio.numberOfChannels, seconds: audio.duration };
     };`,
    main.code,
  );
  assert.equal(error, undefined, `cannot import the bundle: ${error}`);
});
after(async () => {
  await app?.stop();
});

for (const channels of [2, 6]) {
  test(`a ${channels}-channel WAV becomes a stereo MP3 of the same length`, async () => {
    const { value, error } = await app.runAsync(
      `const mp3 = await window.__mp3.encodeBlobToMp3(window.__wav(arguments[0], 2, 44100));
       if (!mp3) return null;
       return { type: mp3.type, size: mp3.size, ...(await window.__decoded(mp3)) };`,
      channels,
    );
    assert.equal(error, undefined);
    assert.ok(value, "encoded");
    assert.equal(value.type, "audio/mpeg");
    // 128 kbit/s for 2 s is about 32 kB.
    assert.ok(value.size > 25_000 && value.size < 40_000, `size ${value.size}`);
    assert.equal(value.channels, 2);
    assert.ok(Math.abs(value.seconds - 2) < 0.1, `length ${value.seconds}`);
  });
}

test("a file that cannot be decoded gives nothing", async () => {
  const { value, error } = await app.runAsync(`return await window.__mp3.encodeBlobToMp3(new Blob(["not audio at all"], { type: "audio/wav" }));`);
  assert.equal(error, undefined);
  assert.equal(value, null);
});
