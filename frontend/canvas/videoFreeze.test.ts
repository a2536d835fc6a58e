import { afterEach, describe, expect, it } from "vitest";
import { createVideoFreezer } from "./videoFreeze";

// jsdom has no media playback: a video here only keeps its paused flag.
function video(root: Element, playing: boolean, marks: Record<string, string> = {}): HTMLVideoElement {
  const v = document.createElement("video");
  let paused = !playing;
  Object.defineProperty(v, "paused", { get: () => paused });
  v.pause = () => void (paused = true);
  v.play = () => {
    paused = false;
    return Promise.resolve();
  };
  Object.assign(v.dataset, marks);
  root.append(v);
  return v;
}

let root: HTMLElement;
afterEach(() => root.remove());
const mount = () => {
  root = document.createElement("div");
  document.body.append(root);
  return root;
};

describe("video freeze", () => {
  it.each<[string, boolean, Record<string, string>, boolean]>([
    ["a playing video", true, {}, true],
    ["a paused video", false, {}, false],
    ["a playing user-controlled video the user started", true, { userControlled: "true", userPlaying: "true" }, true],
    ["a playing user-controlled video the user did not start", true, { userControlled: "true" }, false],
    ["a paused user-controlled video marked as user-playing", false, { userControlled: "true", userPlaying: "true" }, true],
  ])("%s: paused by the freeze, playing after it = %s", (_name, playing, marks, resumes) => {
    const r = mount();
    const v = video(r, playing, marks);
    const f = createVideoFreezer(r);
    f.freezeAll();
    expect(v.paused).toBe(true);
    f.unfreeze();
    expect(v.paused).toBe(!resumes);
  });

  it("off-screen videos pause and come back when seen again, but not during an interaction", () => {
    const r = mount();
    const v = video(r, true);
    const f = createVideoFreezer(r);
    f.setVisible(v, false);
    expect([v.paused, v.preload]).toEqual([true, "metadata"]);
    f.freezeAll();
    f.setVisible(v, true);
    expect(v.paused).toBe(true);
    f.unfreeze();
    expect(v.paused).toBe(false);

    f.setVisible(v, false);
    f.unfreeze(); // the release resumes only what is on screen
    expect(v.paused).toBe(true);
    f.setVisible(v, true);
    expect(v.paused).toBe(false);
  });

  it("leaves videos in high layers (dialogs, the lightbox) alone", () => {
    const r = mount();
    const layer = document.createElement("div");
    layer.style.zIndex = "100";
    r.append(layer);
    const v = video(layer, true);
    createVideoFreezer(r).freezeAll();
    expect(v.paused).toBe(false);
  });
});
