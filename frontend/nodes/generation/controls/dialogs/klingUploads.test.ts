// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../../../../e2e/fakes/providers.mjs";
import { fakeScope } from "../../../../test-fakes";
import type { VideoMetadata } from "../../../../media/mediaHelpers";
import {
  checkVideoFile, clampEnd, clampStart, confirmProblem, formatClock, infoLine, moveNearerHandle, segmentLine, thumbnailTimes, uploadKlingImages,
  uploadKlingVideo,
} from "./klingUploads";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;
const KEY = "sk-kling";
const file = (name: string, size = 3, type = "video/mp4"): File => new File([new Uint8Array(size)], name, { type });

beforeEach(async () => {
  await fakeScope.clearRequests();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

describe("checking a video file", () => {
  const MB = 1024 * 1024;
  const meta = (duration: number, width = 1920, height = 1080): VideoMetadata => ({ duration, width, height });
  // name, size, what the decoder reads (null: it cannot), the text shown (null: accepted)
  const cases: [string, number, VideoMetadata | null, string | null][] = [
    ["clip.MOV", 10, meta(8), null],
    ["clip.mp4", 20 * MB, meta(3, 720, 2160), null],
    ["clip.webm", 10, meta(8), "仅支持 MP4 或 MOV 格式的视频文件"],
    ["clip.mov.txt", 10, meta(8), "仅支持 MP4 或 MOV 格式的视频文件"],
    ["mp4", 10, meta(8), "仅支持 MP4 或 MOV 格式的视频文件"],
    ["big.mp4", 20 * MB + 1, meta(8), "视频文件大小不能超过 20MB"],
    ["broken.mp4", 10, null, "无法读取视频信息"],
    ["short.mp4", 10, meta(2.9), "视频时长不能少于 3秒"],
    ["long.mp4", 10, meta(12), "视频时长不能超过 10秒"],
    ["narrow.mp4", 10, meta(8, 700, 1280), "视频尺寸不符合要求（当前: 700x1280，要求: 720-2160px）"],
    ["huge.mp4", 10, meta(8, 3840, 2160), "视频尺寸不符合要求（当前: 3840x2160，要求: 720-2160px）"],
  ];
  it.each(cases)("%s of %i bytes", async (name, size, read, expected) => {
    const readMeta = async () => {
      if (!read) throw new Error("decoder failed");
      return read;
    };
    const result = await checkVideoFile(file(name, size), readMeta);
    expect(result.ok ? null : result.error).toBe(expected);
  });

  it("checks extension and size before decoding anything", async () => {
    const readMeta = vi.fn(async () => meta(8));
    await checkVideoFile(file("a.avi"), readMeta);
    await checkVideoFile(file("a.mp4", 21 * MB), readMeta);
    expect(readMeta).not.toHaveBeenCalled();
  });
});

describe("the segment", () => {
  it("keeps the handles 3 s apart and inside the video", () => {
    expect(clampEnd(2, 0, 8)).toBe(3);
    expect(clampEnd(9, 0, 8)).toBe(8);
    expect(clampStart(6, 8)).toBe(5);
    expect(clampStart(-1, 8)).toBe(0);
    expect(moveNearerHandle(1, 0, 8, 8)).toEqual({ start: 1, end: 8 });
    expect(moveNearerHandle(6.5, 0, 8, 8)).toEqual({ start: 0, end: 6.5 });
    expect(moveNearerHandle(6.5, 5, 8, 8)).toEqual({ start: 5, end: 8 });
  });

  it("compares lengths in whole tenths", () => {
    // 4.1 − 1.1 is 2.9999999999999996 in floating point.
    const clip = file("a.mp4");
    expect(confirmProblem(clip, 1.1, 4.1, 10)).toBeNull();
    expect(confirmProblem(clip, 1.4, 4.4, 10)).toBeNull();
    expect(confirmProblem(clip, 0, 2.9, 10)).toBe("选择的视频片段至少需要 3秒");
    expect(confirmProblem(clip, 0.3, 10.4, 10)).toBe("选择的视频片段不能超过 10秒");
    expect(confirmProblem(null, 0, 5, 10)).toBe("请先选择视频文件");
    expect(segmentLine(1.1, 4.1, 10)).toEqual({ text: "已选: 3.0s", fits: true, mark: "✓" });
    expect(segmentLine(0, 2, 10)).toEqual({ text: "已选: 2.0s", fits: false, mark: "需要 3-10s" });
  });

  it("shows times as mm:ss.t and takes ten frames across the video", () => {
    expect([0, 8, 65.25, 600].map(formatClock)).toEqual(["00:00.0", "00:08.0", "01:05.3", "10:00.0"]);
    expect(infoLine(8, 3 * 1024 * 1024 + 5000)).toBe("时长: 00:08.0 | 大小: 3.00 MB");
    expect(thumbnailTimes(8)).toEqual([0, 0.8, 1.6, 2.4000000000000004, 3.2, 4, 4.800000000000001, 5.6000000000000005, 6.4, 7.2]);
  });
});

describe("uploading to the files API", () => {
  const script = (answers: FakeAnswer[]) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/files", answers });

  it("takes url, file_url, download_url, else the content URL of the id", async () => {
    const cases: [FakeAnswer, string][] = [
      [{ json: { url: "https://files.example/u.mp4", file_url: "x", id: "i" } }, "https://files.example/u.mp4"],
      [{ json: { file_url: "https://files.example/f.mp4", download_url: "x" } }, "https://files.example/f.mp4"],
      [{ json: { download_url: "https://files.example/d.mp4", id: "i" } }, "https://files.example/d.mp4"],
      [{ json: { id: "file 1/x" } }, `${BASE}/v1/files/file%201%2Fx/content`],
      [{ json: { id: 42 } }, `${BASE}/v1/files/42/content`],
    ];
    await script(cases.map(([answer]) => answer));
    for (const [, expected] of cases) expect(await uploadKlingVideo(BASE, KEY, file("clip.mp4"))).toBe(expected);
    const asked = await fakeScope.requests();
    expect(asked).toHaveLength(cases.length);
    expect(asked[0]?.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(asked[0]?.parts.map((p) => [p.name, "filename" in p ? p.filename : undefined])).toEqual([["file", "clip.mp4"]]);
    expect(asked[0]?.query).toEqual({});
  });

  it("fails with the status and reply text, or when no URL comes back", async () => {
    await script([{ status: 413, text: "too large" }, { json: { ok: true } }]);
    await expect(uploadKlingVideo(BASE, KEY, file("clip.mp4"))).rejects.toThrow("上传失败: 413 too large");
    await expect(uploadKlingVideo(BASE, KEY, file("clip.mp4"))).rejects.toThrow("未能获取视频URL");
  });

  it("uploads images one after another, skipping empty results; a failure adds none", async () => {
    const image = (n: number) => file(`p${n}.png`, 4, "image/png");
    await script([{ json: { url: "https://i.example/1.png" } }, { json: { data: { url: "https://i.example/2.png" } } }, { json: { filename: "3.png" } }, { json: {} }]);
    const progress: number[] = [];
    const got = await uploadKlingImages(BASE, KEY, [1, 2, 3, 4].map(image), (i) => progress.push(i));
    expect(got.map((g) => [g.url, g.file.name])).toEqual([["https://i.example/1.png", "p1.png"], ["https://i.example/2.png", "p2.png"], ["3.png", "p3.png"]]);
    expect(progress).toEqual([0, 1, 2, 3, 4]);
    expect((await fakeScope.requests()).map((r) => r.parts[0] && "filename" in r.parts[0] ? r.parts[0].filename : "")).toEqual(["p1.png", "p2.png", "p3.png", "p4.png"]);

    await fakeScope.clearRequests();
    await script([{ json: { url: "https://i.example/ok.png" } }, { status: 500, text: "down" }]);
    await expect(uploadKlingImages(BASE, KEY, [1, 2, 3].map(image), () => undefined)).rejects.toThrow(/^上传失败: /);
    expect(await fakeScope.requests()).toHaveLength(2);
  });
});
