// Frame extraction of the video input node: load the video, seek frame after frame, draw each
// at the video's own size as JPEG. Every wait is bounded, so a seek that never ends cannot leave
// the node extracting for ever.
import type { NodeRecord } from "../../canvas/types";
import type { EditorStore } from "../../editor/store";
import { autoFrameTimes, smartFrameTimes, type VideoFrame } from "../story/videoAnalysis";

export const SEEK_LIMIT_MS = 5000;
export const LOAD_FAILED = "视频加载失败";
const SEEK_TIMED_OUT = "视频定位超时";

export type ExtractionMode = "auto" | "smart";

export const frameTimesFor = (mode: ExtractionMode, duration: number): number[] => (mode === "auto" ? autoFrameTimes(duration) : smartFrameTimes(duration));

/** Resolves on the first of the events, rejects on "error" or after the limit; listeners always go. */
function waitFor(target: HTMLVideoElement, event: string, limitMs: number, timeoutText: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = (fn: () => void) => () => {
      clearTimeout(timer);
      target.removeEventListener(event, onEvent);
      target.removeEventListener("error", onError);
      fn();
    };
    const onEvent = done(resolve);
    const onError = done(() => reject(new Error(LOAD_FAILED)));
    const timer = setTimeout(done(() => reject(new Error(timeoutText))), limitMs);
    target.addEventListener(event, onEvent);
    target.addEventListener("error", onError);
  });
}

/** A video element with its metadata read, cross-origin "anonymous" so the canvas stays readable. */
export async function loadVideoForFrames(url: string, limitMs = SEEK_LIMIT_MS * 2): Promise<HTMLVideoElement> {
  const video = document.createElement("video");
  video.crossOrigin = "anonymous";
  video.muted = true;
  video.preload = "auto";
  const loaded = waitFor(video, "loadeddata", limitMs, LOAD_FAILED);
  video.src = url;
  try {
    await loaded;
  } catch {
    throw new Error(LOAD_FAILED);
  }
  return video;
}

function drawFrame(video: HTMLVideoElement): string {
  const canvas = document.createElement("canvas");
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("无法创建画布");
  ctx.drawImage(video, 0, 0, canvas.width, canvas.height);
  // A tainted canvas throws here; the caller keeps the frames it had.
  return canvas.toDataURL("image/jpeg", 0.8);
}

/** One frame per time, in order; rejects when a seek does not end within the limit. */
export async function captureFrames(video: HTMLVideoElement, times: readonly number[], seekLimitMs = SEEK_LIMIT_MS): Promise<VideoFrame[]> {
  const frames: VideoFrame[] = [];
  for (const time of times) {
    const seeked = waitFor(video, "seeked", seekLimitMs, SEEK_TIMED_OUT);
    video.currentTime = time;
    await seeked;
    frames.push({ url: drawFrame(video), time });
  }
  return frames;
}

export interface ExtractionDeps {
  store: EditorStore;
  load?: (url: string) => Promise<HTMLVideoElement>;
  seekLimitMs?: number;
}

/** Replaces the node's frames; on any failure the node keeps them and stops extracting. */
export async function extractNodeFrames(nodeId: string, source: string, mode: ExtractionMode, deps: ExtractionDeps): Promise<void> {
  const { store } = deps;
  const update = (patch: Partial<NodeRecord>) => {
    if (store.getState().nodes.some((n) => n.id === nodeId)) store.getState().updateNode(nodeId, patch);
  };
  if (!source) return;
  let video: HTMLVideoElement;
  try {
    video = await (deps.load ?? loadVideoForFrames)(source);
  } catch (e) {
    console.error("[VideoInputNode] 视频加载失败:", e);
    return;
  }
  update({ extractingFrames: true });
  try {
    const frames = await captureFrames(video, frameTimesFor(mode, video.duration), deps.seekLimitMs);
    update({ frames, selectedKeyframes: [], extractingFrames: false });
  } catch (e) {
    console.error("[VideoInputNode] 抽帧失败:", e);
    update({ extractingFrames: false });
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}
