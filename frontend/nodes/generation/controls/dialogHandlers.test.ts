// @vitest-environment node
import { beforeEach, expect, it } from "vitest";
import { KLING_SUBJECT_LIMIT } from "../../../generation/modelFamilies";
import { ensureWindow, quietConsole } from "../../../media/test-support";
import { loadStoredFile } from "../../../media/storedFile";
import { AUDIO_UNREADABLE, confirmKlingVideo, confirmWanAudio, dialogCredentials, klingImagesChanged, klingSubjectsChanged } from "./dialogHandlers";

beforeEach(() => {
  ensureWindow();
  quietConsole();
});

const plain = (value: unknown) => JSON.parse(JSON.stringify(value)) as unknown;

it("stores the confirmed Wan audio as a stored-file record that survives a save", async () => {
  const { patch, error } = await confirmWanAudio(new File(["RIFF"], "voice.wav", { type: "audio/wav" }), 1.5, 9);
  expect(error).toBeUndefined();
  expect(patch.wan26AudioFile).not.toBeInstanceOf(File);
  expect(patch).toMatchObject({ wan26AudioSegment: { startTime: 1.5, endTime: 9 }, showAudioSegmentSelector: false, pendingAudioFile: undefined });
  const back = await loadStoredFile(plain(patch.wan26AudioFile));
  expect([back?.name, await back?.text()]).toEqual(["voice.wav", "RIFF"]);
});

it("shows the unreadable-audio text and clears the pending state when the file cannot be kept", async () => {
  const { patch, error } = await confirmWanAudio(new File(["x"], "a.mp3"), 0, 3, () => Promise.reject(new Error("full")));
  expect(error).toBe(AUDIO_UNREADABLE);
  expect(patch).toEqual({ showAudioSegmentSelector: false, pendingAudioFile: undefined });
});

it("keeps the Kling video as a record and appends the video marker once", async () => {
  const file = new File(["vid"], "ref.mp4", { type: "video/mp4" });
  const withUrl = await confirmKlingVideo("walk", file, 0, 4, "https://x/v.mp4", undefined, undefined);
  expect(withUrl.prompt).toBe("walk <<<video_1>>>");
  expect(withUrl.settings).toMatchObject({ klingVideoUrl: "https://x/v.mp4", klingVideoReferType: "base", klingVideoKeepSound: "yes", klingVideoSegment: { startTime: 0, endTime: 4 } });
  expect((withUrl.settings as Record<string, unknown>).klingVideoFile).not.toBeInstanceOf(File);
  expect((await confirmKlingVideo("", file, 0, 4, "u", "feature", "no")).prompt).toBe("<<<video_1>>>");
  expect((await confirmKlingVideo("a <<<video_1>>>", file, 0, 4, "u", "feature", "no")).prompt).toBe("a <<<video_1>>>");
  expect((await confirmKlingVideo("a", file, 0, 4, undefined, undefined, undefined)).prompt).toBeUndefined();
});

it("stores Kling images as records with one marker each", async () => {
  const kept = { assetId: "upload_k", name: "k.png", type: "image/png", size: 1 };
  const out = await klingImagesChanged("word <<<image_1>>>", [
    { url: "https://x/1.png", file: kept }, { url: "https://x/2.png", file: new File(["p"], "2.png") }, { url: "https://x/3.png" },
  ]);
  expect(out.prompt).toBe("word <<<image_1>>> <<<image_2>>> <<<image_3>>>");
  expect(out.klingImages[0]).toEqual({ url: "https://x/1.png", file: kept });
  expect(out.klingImages[1]?.file).toMatchObject({ assetId: expect.stringMatching(/^upload_/), name: "2.png" });
  expect(out.klingImages[2]?.file).toBeNull();
});

it("takes seven subjects and refuses an eighth", () => {
  const seven = Array.from({ length: KLING_SUBJECT_LIMIT }, (_, i) => `s${i}`);
  expect(klingSubjectsChanged("go", seven)?.prompt).toBe(`go ${seven.map((_, i) => `<<<element_${i + 1}>>>`).join(" ")}`);
  expect(klingSubjectsChanged("go", [...seven, "s7"])).toBeNull();
});

it("hands the model's key, else the global one, with the base URL", () => {
  const configs = [{ id: "kling-o1", provider: "p", modelName: "m", type: "Video" as const, key: "mk", url: "https://m" }];
  expect(dialogCredentials(configs, "kling-o1", "gk", false)).toEqual({ apiKey: "mk", baseUrl: "https://m" });
  expect(dialogCredentials([], "kling-o1", "gk", false)).toEqual({ apiKey: "gk", baseUrl: "" });
  expect(dialogCredentials([], "kling-o1", "gk", true).baseUrl).toMatch(/^https?:\/\//);
});
