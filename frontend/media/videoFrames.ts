// Still frames out of a video: a playable copy of the URL, the clip's duration and one frame as a
// JPEG data URL. Every wait has a time limit, so a seek that never lands cannot hang a caller.

export interface PlayableVideoUrl {
  url: string;
  release?: () => void;
}

export interface CaptureOptions {
  preserveOriginal?: boolean;
  maxSide?: number;
  quality?: number;
}

/** How long a capture or a duration read may take before it gives up. */
export const VIDEO_FRAME_TIMEOUT_MS = 30_000;
export const VIDEO_FRAME_TIMEOUT_MESSAGE = "Video frame capture timed out";

/**
 * A blob URL is fetched again into a fresh blob URL (the original may belong to an element that
 * is about to release it); anything else, or a failed fetch, is played as it is.
 */
export async function getPlayableVideoUrl(url: string): Promise<PlayableVideoUrl> {
  if (!url.startsWith("blob:")) return { url };
  try {
    const res = await fetch(url);
    if (!res.ok) return { url };
    const fresh = URL.createObjectURL(await res.blob());
    return {
      url: fresh,
      release: () => {
        try {
          URL.revokeObjectURL(fresh);
        } catch (e) {
          console.debug("[videoFrames] blob URL not revoked:", e);
        }
      },
    };
  } catch (e) {
    console.debug("[videoFrames] blob URL not refetched, played as it is:", e);
    return { url };
  }
}

export const toFetchableVideoUrl = getPlayableVideoUrl;

/** Where a capture seeks: just inside the end of a known duration, never before 0. */
export function seekTimeFor(time: number, duration: number): number {
  return duration > 0 ? Math.max(0, Math.min(time, duration - 0.001)) : Math.max(0, time);
}

/** The canvas size of a captured frame. */
export function frameCanvasSize(width: number, height: number, preserveOriginal: boolean, maxSide: number): { width: number; height: number } {
  if (preserveOriginal) return { width: width || 1, height: height || 1 };
  const s = Math.min(1, maxSide / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * s)), height: Math.max(1, Math.round(height * s)) };
}

const finiteOr0 = (d: number): number => (Number.isFinite(d) ? d : 0);

function makeVideo(url: string): HTMLVideoElement {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  if (url.startsWith("http")) video.crossOrigin = "anonymous";
  video.preload = "auto";
  return video;
}

function videoErrorMessage(video: HTMLVideoElement): string {
  return video.error?.message || "Video element error";
}

/**
 * Runs `body` against a fresh, detached-at-the-end video element: it settles once, the element is
 * removed and unloaded in every outcome, and the time limit rejects when nothing else did.
 */
function withVideo<T>(url: string, preload: HTMLVideoElement["preload"], body: (video: HTMLVideoElement, done: (v: T) => void, fail: (e: unknown) => void) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const video = makeVideo(url);
    video.preload = preload;
    let settled = false;
    const finish = () => {
      settled = true;
      clearTimeout(timer);
      video.removeAttribute("src");
      try {
        video.load();
      } catch {
        // Unloading is best effort; the element is dropped either way.
      }
      video.remove();
    };
    const done = (v: T) => {
      if (settled) return;
      finish();
      resolve(v);
    };
    const fail = (e: unknown) => {
      if (settled) return;
      finish();
      reject(e instanceof Error ? e : new Error(String(e)));
    };
    const timer = setTimeout(() => fail(new Error(VIDEO_FRAME_TIMEOUT_MESSAGE)), VIDEO_FRAME_TIMEOUT_MS);
    video.addEventListener("error", () => fail(new Error(videoErrorMessage(video))));
    try {
      body(video, done, fail);
      video.src = url;
      video.style.display = "none";
      document.body.appendChild(video);
    } catch (e) {
      fail(e);
    }
  });
}

/** The clip's duration in seconds, 0 when it is not a finite number. */
export function readVideoDuration(url: string): Promise<number> {
  return withVideo<number>(url, "metadata", (video, done) => {
    video.addEventListener("loadedmetadata", () => done(finiteOr0(video.duration)));
  });
}

/** One frame of the clip at `time` seconds, as a JPEG data URL. */
export function captureVideoFrame(url: string, time: number, options: CaptureOptions = {}): Promise<string> {
  const { preserveOriginal = true, maxSide = 1080, quality = 0.95 } = options;
  return withVideo<string>(url, "auto", (video, done, fail) => {
    const guard = (fn: () => void) => () => {
      try {
        fn();
      } catch (e) {
        fail(e);
      }
    };
    video.addEventListener("loadedmetadata", guard(() => {
      video.currentTime = seekTimeFor(time, finiteOr0(video.duration));
    }), { once: true });
    video.addEventListener("seeked", guard(() => {
      const size = frameCanvasSize(video.videoWidth, video.videoHeight, preserveOriginal, maxSide);
      const canvas = document.createElement("canvas");
      canvas.width = size.width;
      canvas.height = size.height;
      const ctx = canvas.getContext("2d");
      if (!ctx) throw new Error("Canvas context failed");
      ctx.drawImage(video, 0, 0, size.width, size.height);
      // A tainted canvas throws here; the guard turns it into a rejection.
      done(canvas.toDataURL("image/jpeg", quality));
    }), { once: true });
  });
}

/** Frame grab times: the first frame and one just before the end. */
export function firstLastTimes(duration: number): [number, number] {
  return [0, Math.max(0, finiteOr0(duration) - 0.05)];
}

export const FRAME_NODE_GAP = 24;

/** Boxes of the frame nodes put to the right of a video node, in order. */
export function frameNodeBoxes(source: { x: number; y: number; width?: number; height?: number }, count: number): { x: number; y: number; width: number; height: number }[] {
  const width = source.width || 300;
  const height = source.height || 200;
  return Array.from({ length: count }, (_, i) => ({ x: source.x + (i + 1) * (width + FRAME_NODE_GAP), y: source.y, width, height }));
}
