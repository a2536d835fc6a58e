import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { captureVideoFrame, firstLastTimes, frameCanvasSize, frameNodeBoxes, getPlayableVideoUrl, readVideoDuration, seekTimeFor, VIDEO_FRAME_TIMEOUT_MS } from "./videoFrames";

const videos = () => [...document.querySelectorAll("video")];

/** Answers the element's metadata with `duration` and records where it was asked to seek. */
function answerMetadata(video: HTMLVideoElement, duration: number): { seekTo: () => number } {
  let seekTo = Number.NaN;
  Object.defineProperty(video, "duration", { value: duration, configurable: true });
  Object.defineProperty(video, "currentTime", { set: (t: number) => (seekTo = t), get: () => seekTo, configurable: true });
  video.dispatchEvent(new Event("loadedmetadata"));
  return { seekTo: () => seekTo };
}

describe("frame times and places", () => {
  it.each([
    [5, 10, 5],
    [12, 10, 9.999],
    [-1, 10, 0],
    [3.2, 0, 3.2],
    [-2, 0, 0],
  ])("time %d on a %d s clip seeks to %d", (time, duration, want) => {
    expect(seekTimeFor(time, duration)).toBeCloseTo(want, 6);
  });

  it.each([
    [10, [0, 9.95]],
    [Number.POSITIVE_INFINITY, [0, 0]],
    [Number.NaN, [0, 0]],
    [0.02, [0, 0]],
  ])("a %d s clip gives first and last at %j", (d, want) => {
    const [a, b] = firstLastTimes(d);
    expect(a).toBe(want[0]);
    expect(b).toBeCloseTo(want[1]!, 6);
  });

  it("frame nodes go to the right of the video, 24 apart, at its box; 300 × 200 without one", () => {
    expect(frameNodeBoxes({ x: 100, y: 50, width: 400, height: 225 }, 2)).toEqual([
      { x: 524, y: 50, width: 400, height: 225 },
      { x: 948, y: 50, width: 400, height: 225 },
    ]);
    expect(frameNodeBoxes({ x: 0, y: 0 }, 1)).toEqual([{ x: 324, y: 0, width: 300, height: 200 }]);
  });

  it.each([
    [1920, 1080, true, { width: 1920, height: 1080 }],
    [0, 0, true, { width: 1, height: 1 }],
    [1920, 1080, false, { width: 1080, height: 608 }],
    [640, 360, false, { width: 640, height: 360 }],
  ])("a %d × %d frame (preserve %s) is drawn at %j", (w, h, keep, want) => {
    expect(frameCanvasSize(w, h, keep, 1080)).toEqual(want);
  });
});

describe("capturing a frame", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.body.innerHTML = "";
  });

  it("a seek that never completes ends with the time-out and the element goes", async () => {
    const capture = captureVideoFrame("blob:nowhere", 1);
    const caught = capture.catch((e: Error) => e.message);
    expect(videos()).toHaveLength(1);
    answerMetadata(videos()[0]!, 10);
    await vi.advanceTimersByTimeAsync(VIDEO_FRAME_TIMEOUT_MS - 1);
    expect(videos()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await caught).toBe("Video frame capture timed out");
    expect(videos()).toHaveLength(0);
  });

  it("the duration read gives up after the same time", async () => {
    const read = readVideoDuration("blob:nowhere").catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(VIDEO_FRAME_TIMEOUT_MS);
    expect(await read).toBe("Video frame capture timed out");
    expect(videos()).toHaveLength(0);
  });

  it("a draw that throws (a tainted frame) rejects at once instead of hanging", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
      drawImage: () => {
        throw new DOMException("The canvas has been tainted by cross-origin data.", "SecurityError");
      },
    } as unknown as CanvasRenderingContext2D);
    const caught = captureVideoFrame("blob:nowhere", 12).catch((e: Error) => e.message);
    const video = videos()[0]!;
    const seek = answerMetadata(video, 10);
    expect(seek.seekTo()).toBeCloseTo(9.999, 6);
    video.dispatchEvent(new Event("seeked"));
    expect(await caught).toMatch(/tainted/);
    expect(videos()).toHaveLength(0);
  });

  it.each([
    ["no 2D context", () => vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null), "seeked", "Canvas context failed"],
    ["an element error without a message", () => undefined, "error", "Video element error"],
  ])("%s rejects with its message", async (_, arrange, event, message) => {
    arrange();
    const caught = captureVideoFrame("blob:nowhere", 0).catch((e: Error) => e.message);
    const video = videos()[0]!;
    answerMetadata(video, 10);
    video.dispatchEvent(new Event(event));
    expect(await caught).toBe(message);
    expect(videos()).toHaveLength(0);
  });

  it("http sources ask for CORS; others do not", () => {
    void captureVideoFrame("http://127.0.0.1:1/clip.mp4", 0).catch(() => {});
    void captureVideoFrame("data:video/mp4;base64,AAAA", 0).catch(() => {});
    expect(videos().map((v) => v.crossOrigin)).toEqual(["anonymous", null]);
  });
});

describe("playable URLs", () => {
  it.each(["http://127.0.0.1:1/clip.mp4", "data:video/mp4;base64,AAAA", ""])("%j plays as it is, with nothing to release", async (url) => {
    expect(await getPlayableVideoUrl(url)).toEqual({ url });
  });
});
