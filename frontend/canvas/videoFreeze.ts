// Videos on the canvas stop while it moves and while they are off screen: decoding frames under
// a pan costs more than the pan itself. Each paused video is remembered so it picks up again.
import { useCallback, useEffect, useMemo, useRef, type RefObject } from "react";

export const VIDEO_OBSERVE_DELAY_MS = 100;
/** Videos in layers this high (dialogs, the lightbox) are not the canvas's to pause. */
const OVERLAY_Z_INDEX = 100;

const isUserControlled = (v: HTMLVideoElement) => v.dataset.userControlled === "true";
const isUserPlaying = (v: HTMLVideoElement) => v.dataset.userPlaying === "true";

function inOverlay(video: HTMLVideoElement, root: Element): boolean {
  for (let el: Element | null = video; el && el !== root; el = el.parentElement) {
    const z = Number.parseInt(getComputedStyle(el).zIndex, 10);
    if (Number.isFinite(z) && z >= OVERLAY_Z_INDEX) return true;
  }
  return false;
}

function resume(video: HTMLVideoElement): void {
  const played = video.play() as Promise<void> | undefined;
  played?.catch((e: unknown) => console.warn("[useVideoFreeze] 视频恢复播放失败:", e));
}

/** The freeze state over one container; the hook ties it to the page. */
export function createVideoFreezer(root: Element) {
  // Videos paused by us that should play again; the value is the time they stood at.
  const remembered = new Map<HTMLVideoElement, number>();
  const hidden = new Set<HTMLVideoElement>();
  let frozen = false;

  const videos = () => [...root.querySelectorAll("video")].filter((v) => !inOverlay(v, root));

  return {
    videos,
    setVisible(video: HTMLVideoElement, visible: boolean): void {
      if (!visible) {
        hidden.add(video);
        if (!video.paused) {
          video.pause();
          remembered.set(video, video.currentTime);
          video.preload = "metadata";
        }
        return;
      }
      hidden.delete(video);
      if (remembered.has(video) && !frozen) {
        remembered.delete(video);
        resume(video);
      }
    },
    forget(video: HTMLVideoElement): void {
      remembered.delete(video);
      hidden.delete(video);
    },
    freezeAll(): void {
      if (frozen) return;
      frozen = true;
      for (const v of videos()) {
        if (isUserControlled(v)) {
          if (!v.paused) v.pause();
          if (isUserPlaying(v)) remembered.set(v, v.currentTime);
        } else if (!v.paused) {
          v.pause();
          remembered.set(v, v.currentTime);
        }
      }
    },
    unfreeze(): void {
      frozen = false;
      for (const v of [...remembered.keys()]) {
        if (hidden.has(v) || !v.isConnected) continue;
        if (isUserControlled(v) && !isUserPlaying(v)) {
          remembered.delete(v);
          continue;
        }
        remembered.delete(v);
        resume(v);
      }
    },
    isRemembered: (v: HTMLVideoElement) => remembered.has(v),
  };
}

export function useVideoFreeze(container: RefObject<HTMLElement | null>, enabled: boolean) {
  const freezer = useRef<ReturnType<typeof createVideoFreezer> | null>(null);
  const observer = useRef<IntersectionObserver | null>(null);

  useEffect(() => {
    const root = container.current;
    if (!enabled || !root) return;
    const f = createVideoFreezer(root);
    freezer.current = f;
    // Without an intersection observer every video counts as visible.
    const io = typeof IntersectionObserver === "function"
      ? new IntersectionObserver(
          (entries) => {
            for (const en of entries) if (en.target instanceof HTMLVideoElement) f.setVisible(en.target, en.isIntersecting);
          },
          { root, rootMargin: "50px", threshold: 0.01 },
        )
      : null;
    observer.current = io;
    const watch = (v: HTMLVideoElement) => {
      if (!inOverlay(v, root)) io?.observe(v);
    };
    const videosIn = (n: Node): HTMLVideoElement[] =>
      n instanceof HTMLVideoElement ? [n] : n instanceof Element ? [...n.querySelectorAll("video")] : [];
    const mo = new MutationObserver((records) => {
      for (const r of records) {
        r.addedNodes.forEach((n) => videosIn(n).forEach(watch));
        r.removedNodes.forEach((n) =>
          videosIn(n).forEach((v) => {
            io?.unobserve(v);
            f.forget(v);
          }),
        );
      }
    });
    const start = setTimeout(() => {
      f.videos().forEach(watch);
      mo.observe(root, { childList: true, subtree: true });
    }, VIDEO_OBSERVE_DELAY_MS);
    return () => {
      clearTimeout(start);
      mo.disconnect();
      io?.disconnect();
      freezer.current = null;
      observer.current = null;
    };
  }, [container, enabled]);

  const freezeAllVideos = useCallback(() => freezer.current?.freezeAll(), []);
  const unfreezeVideos = useCallback(() => freezer.current?.unfreeze(), []);
  const observeVideo = useCallback((v: HTMLVideoElement) => observer.current?.observe(v), []);
  const unobserveVideo = useCallback((v: HTMLVideoElement) => {
    observer.current?.unobserve(v);
    freezer.current?.forget(v);
  }, []);
  return useMemo(() => ({ freezeAllVideos, unfreezeVideos, observeVideo, unobserveVideo }), [freezeAllVideos, unfreezeVideos, observeVideo, unobserveVideo]);
}
