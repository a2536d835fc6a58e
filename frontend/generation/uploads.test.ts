// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../e2e/fakes/providers.mjs";
import { fakeScope } from "../test-fakes";
import { AudioUploader, cutChannels, encodeWav, UPLOAD_PATHS, VideoUploader } from "./uploads";

// jsdom cannot open videos; the metadata step is the real page's.
vi.mock("../media/mediaHelpers", async (actual) => ({
  ...(await actual<typeof import("../media/mediaHelpers")>()),
  readVideoMetadata: vi.fn(async () => ({ duration: 3, width: 640, height: 360 })),
}));

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;
const KEY = "sk-upload";
const audio = (): File => new File([new Uint8Array([1, 2, 3, 4])], "voice.mp3", { type: "audio/mpeg" });
const video = (): File => new File([new Uint8Array([9, 9, 9])], "clip.mp4", { type: "video/mp4" });

/** Answers for the four endpoints, in their order of trial. */
async function scriptUploads(answers: FakeAnswer[]): Promise<void> {
  for (const [i, path] of UPLOAD_PATHS.entries()) await fakeScope.script({ family: "relay", method: "POST", path, answers: [answers[i] ?? { status: 404, text: "none" }] });
}

const asked = async (): Promise<string[]> => (await fakeScope.requests()).map((r) => r.path);

beforeEach(async () => {
  await fakeScope.clearRequests();
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("WAV encoding", () => {
  it("cuts 1.5 s to 3 s of 44.1 kHz stereo into 66,150 frames, zeros past the source's end", () => {
    const left = new Float32Array(44100 * 2).fill(0.5);
    const right = new Float32Array(44100 * 2).fill(-0.5);
    const cut = cutChannels([left, right], 44100, 1.5, 3);
    expect(cut.map((c) => c.length)).toEqual([66150, 66150]);
    // The source ends at 2 s: the last second of the cut is silence.
    expect([cut[0]![0], cut[0]![22049], cut[0]![22050], cut[1]![0]]).toEqual([0.5, 0.5, 0, -0.5]);
    expect(encodeWav(cut, 44100).length).toBe(44 + 66150 * 4);
    expect(cutChannels([left], 44100, 2, 1)[0]!.length).toBe(0);
  });

  it("writes the PCM header and clamped little-endian samples, interleaved by channel", () => {
    const wav = encodeWav([new Float32Array([1.5, -2, 0.5]), new Float32Array([-0.5, 0, -1])], 8000);
    const view = new DataView(wav.buffer);
    const text = (at: number, n: number): string => String.fromCharCode(...wav.slice(at, at + n));
    expect([text(0, 4), text(8, 4), text(12, 4), text(36, 4)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect([view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([36 + 12, 16, 1, 2]);
    expect([view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true), view.getUint32(40, true)]).toEqual([
      8000, 32000, 4, 16, 12,
    ]);
    const samples = Array.from({ length: 6 }, (_, i) => view.getInt16(44 + i * 2, true));
    // 0.5 × 32767 and −0.5 × 32768 truncate toward zero.
    expect(samples).toEqual([32767, -16384, -32768, 0, 16383, -32768]);
  });
});

describe("AudioUploader", () => {
  it("gives DashScope and callers without key or base the file inline, asking nothing", async () => {
    const inline = "data:audio/mpeg;base64,AQIDBA==";
    expect(await AudioUploader(audio(), undefined, KEY, fakeScope.endpoints.dashscope)).toBe(inline);
    expect(await AudioUploader(audio(), undefined, "", BASE)).toBe(inline);
    expect(await AudioUploader(new File([new Uint8Array([1, 2, 3, 4])], "raw"), undefined, KEY, "")).toBe("data:audio/wav;base64,AQIDBA==");
    expect(await fakeScope.requests()).toEqual([]);
  });

  it.each([
    ["a reply's url", [{ json: { url: "https://files.example/a.mp3", id: "ignored" } }], "https://files.example/a.mp3", ["/v1/uploads"]],
    ["data.url after a failing endpoint", [{ status: 500, text: "down" }, { json: { data: { url: "https://files.example/b.mp3" } } }], "https://files.example/b.mp3", ["/v1/uploads", "/api/v1/uploads"]],
    [
      "the content URL of a bare id, percent-encoded",
      [{ status: 401, json: { error: "no" } }, { json: { ok: true } }, { json: { id: "file 1/x" } }],
      `${BASE}/v1/files/file%201%2Fx/content`,
      ["/v1/uploads", "/api/v1/uploads", "/v1/files"],
    ],
  ])("takes %s", async (_, answers, url, paths) => {
    await scriptUploads(answers);
    expect(await AudioUploader(audio(), undefined, KEY, `${BASE}/`)).toBe(url);
    expect(await asked()).toEqual(paths);
    const [first] = await fakeScope.requests();
    expect(first?.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(first?.parts.map((p) => [p.name, p.filename ?? p.value])).toEqual([
      ["file", "voice.mp3"],
      ["purpose", "assistants"],
    ]);
  });

  it("falls back to the file inline when every endpoint fails", async () => {
    await scriptUploads([{ status: 500, text: "a" }, { reset: true }, { json: { nothing: 1 } }, { status: 502, text: "d" }]);
    expect(await AudioUploader(audio(), undefined, KEY, BASE)).toBe("data:audio/mpeg;base64,AQIDBA==");
    expect(await asked()).toEqual([...UPLOAD_PATHS]);
  });

  it("rejects only when the file cannot be encoded (a segment jsdom cannot decode)", async () => {
    await expect(AudioUploader(audio(), { startTime: 0, endTime: 1 }, KEY, fakeScope.endpoints.dashscope)).rejects.toThrow("音频处理失败：无法上传文件且 Base64 编码失败");
  });
});

describe("VideoUploader", () => {
  it("needs a key and a base URL", async () => {
    await expect(VideoUploader(video(), "", BASE)).rejects.toThrow("视频上传需要提供 API Key 和 Base URL");
    await expect(VideoUploader(video(), KEY, "")).rejects.toThrow("视频上传需要提供 API Key 和 Base URL");
  });

  it("sends the file alone and takes the first endpoint that names a URL", async () => {
    await scriptUploads([{ status: 413, text: "too big" }, { json: { file_url: "https://files.example/v.mp4" } }]);
    expect(await VideoUploader(video(), KEY, BASE)).toBe("https://files.example/v.mp4");
    const requests = await fakeScope.requests();
    expect(requests.map((r) => r.path)).toEqual(["/v1/uploads", "/api/v1/uploads"]);
    expect(requests[1]?.parts.map((p) => [p.name, p.filename])).toEqual([["file", "clip.mp4"]]);
  });

  it("rejects with the last endpoint's error", async () => {
    await scriptUploads([{ json: {} }, { json: {} }, { json: {} }, { status: 503, text: "busy" }]);
    await expect(VideoUploader(video(), KEY, BASE)).rejects.toThrow("HTTP 503: busy");
    await scriptUploads([{ status: 500, text: "x" }, { json: {} }, { json: {} }, { json: { id: "" } }]);
    await expect(VideoUploader(video(), KEY, BASE)).rejects.toThrow("响应中未找到文件 URL");
  });
});
