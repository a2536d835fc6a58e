// Square 64 × 64 stills of the pending videos, made once per URL while the node lives.
import { useEffect, useRef, useState } from "react";
import { looksLikeVideo } from "./saveRules";

export const VIDEO_PLACEHOLDER = "VIDEO_PLACEHOLDER";
const SIDE = 64;

function videoStill(url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const video = document.createElement("video");
    const release = () => {
      video.removeAttribute("src");
      video.load();
    };
    video.muted = true;
    video.crossOrigin = "anonymous";
    video.preload = "metadata";
    video.onloadedmetadata = () => {
      video.currentTime = 0.1;
    };
    video.onseeked = () => {
      try {
        const side = Math.min(video.videoWidth, video.videoHeight);
        const canvas = document.createElement("canvas");
        canvas.width = SIDE;
        canvas.height = SIDE;
        const ctx = canvas.getContext("2d");
        if (!ctx || side <= 0) throw new Error("无法绘制视频画面");
        ctx.drawImage(video, (video.videoWidth - side) / 2, (video.videoHeight - side) / 2, side, side, 0, 0, SIDE, SIDE);
        resolve(canvas.toDataURL("image/jpeg", 0.7));
      } catch (e) {
        reject(e instanceof Error ? e : new Error(String(e)));
      } finally {
        release();
      }
    };
    video.onerror = () => {
      release();
      reject(new Error("视频加载失败"));
    };
    video.src = url;
  });
}

/** Each video URL of the list to its still, or the placeholder until (or unless) it is ready. */
export function useVideoThumbnails(urls: readonly string[]): ReadonlyMap<string, string> {
  const started = useRef(new Set<string>());
  const [stills, setStills] = useState<ReadonlyMap<string, string>>(new Map());
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    for (const url of urls) {
      if (!looksLikeVideo(url) || started.current.has(url)) continue;
      started.current.add(url);
      videoStill(url).then(
        (still) => {
          if (alive.current) setStills((m) => new Map(m).set(url, still));
        },
        (e: unknown) => console.warn("[LocalSave] 视频缩略图生成失败:", e),
      );
    }
  }, [urls]);
  const out = new Map<string, string>();
  for (const url of urls) if (looksLikeVideo(url)) out.set(url, stills.get(url) ?? VIDEO_PLACEHOLDER);
  return out;
}
