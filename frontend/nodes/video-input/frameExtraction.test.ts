import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { extractNodeFrames } from "./frameExtraction";

const OLD = [{ url: "data:image/jpeg;base64,old", time: 0 }];
let store: EditorStore;

beforeEach(() => {
  store = createEditorStore({ storage: null });
  const node: NodeRecord = {
    id: "v", type: "video-input", x: 0, y: 0, width: 360, height: 420, content: "blob:clip", prompt: "", nodeName: "clip", settings: {},
    frames: OLD, selectedKeyframes: OLD,
  };
  store.getState().setNodes([node]);
  for (const level of ["error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

/** A jsdom video of 2 s; `seeks` says whether setting the time ends in "seeked". */
function jsdomVideo(seeks: boolean): HTMLVideoElement {
  const video = document.createElement("video");
  Object.defineProperty(video, "duration", { value: 2 });
  Object.defineProperty(video, "currentTime", {
    set: () => void (seeks && queueMicrotask(() => video.dispatchEvent(new Event("seeked")))),
    get: () => 0,
  });
  vi.spyOn(video, "load").mockImplementation(() => undefined);
  return video;
}

describe("frame extraction", () => {
  it.each([
    ["a seek that never ends", false],
    ["a frame that cannot be drawn", true],
  ])("%s: stops extracting and keeps the frames", async (_, seeks) => {
    const seen: (boolean | undefined)[] = [];
    const unsubscribe = store.subscribe((s) => seen.push(s.nodes[0]!.extractingFrames));
    await extractNodeFrames("v", "blob:clip", "auto", { store, load: async () => jsdomVideo(seeks), seekLimitMs: 30 });
    unsubscribe();
    expect(seen).toEqual([true, false]);
    expect(store.getState().nodes[0]).toMatchObject({ extractingFrames: false, frames: OLD, selectedKeyframes: OLD });
  });

  it("leaves the node untouched when the video does not load", async () => {
    const before = store.getState().nodes[0];
    await extractNodeFrames("v", "blob:gone", "smart", { store, load: () => Promise.reject(new Error("视频加载失败")) });
    expect(store.getState().nodes[0]).toBe(before);
  });
});
