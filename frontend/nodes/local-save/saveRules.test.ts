import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  audioExtension, AUTO_SAVE_DELAY_MS, createAutoSaveRule, folderChipLabel, imageExtension, isLoopbackReceiver, looksLikeVideo, receiverBase,
  receiverFileName, withFolderFirst, withoutFolder, type AutoSaveState,
} from "./saveRules";

describe("file names and extensions", () => {
  it.each([
    ["data:image/jpeg;base64,AA", "", ".jpg"],
    ["data:image/jpg;base64,AA", "", ".jpg"],
    ["data:image/webp;base64,AA", "", ".webp"],
    ["data:image/gif;base64,AA", "", ".png"],
    ["blob:corvalendix://localhost/1", "image/jpeg", ".jpg"],
    ["https://x/a.JPEG?x=1", "", ".jpg"],
    ["https://x/a", "image/webp", ".webp"],
    ["https://x/a.webp", "image/png", ".png"],
    ["https://x/a", "application/octet-stream", ".png"],
  ])("image %s (%s) → %s", (url, type, ext) => expect(imageExtension(url, type)).toBe(ext));

  it.each([
    ["https://x/song.FLAC", undefined, ".flac"],
    ["https://x/song", undefined, ".mp3"],
    ["data:audio/wav;base64,AA", undefined, ".wav"],
    ["data:audio/mp4;base64,AA", undefined, ".m4a"],
    ["data:audio/x-unknown;base64,AA", undefined, ".mp3"],
    ["https://x/a.ogg", "audio/x-wav", ".wav"],
    ["https://x/a.ogg", "video/mp4", ".ogg"],
  ])("audio %s (%s) → %s", (url, type, ext) => expect(audioExtension(url, type)).toBe(ext));

  it("names by time and index, so records of one millisecond stay apart", () => {
    expect([0, 1].map((i) => receiverFileName(1700000000123, i, ".png"))).toEqual(["Corvalendix_1700000000123_0.png", "Corvalendix_1700000000123_1.png"]);
  });

  it.each([
    ["data:video/mp4;base64,AA", true],
    ["data:image/png;base64,AA", false],
    ["data:audio/mp4;base64,AA", false],
    ["https://x/v1/videos/abc", true],
    ["https://x/A.MOV", true],
    ["https://x/a.png", false],
  ])("%s looks like a video: %s", (url, video) => expect(looksLikeVideo(url)).toBe(video));
});

describe("receiver address", () => {
  it.each([
    [undefined, "http://127.0.0.1:9528", true],
    ["  ", "http://127.0.0.1:9528", true],
    ["http://localhost:9600/", "http://localhost:9600", true],
    ["http://[::1]:9528", "http://[::1]:9528", true],
    ["http://192.168.1.5:9528", "http://192.168.1.5:9528", false],
    ["http://127.0.0.1.evil.com:9528", "http://127.0.0.1.evil.com:9528", false],
    ["file:///tmp", "file:///tmp", false],
    ["not a url", "not a url", false],
  ])("%s → %s, loopback %s", (stored, base, loopback) => {
    expect(receiverBase(stored)).toBe(base);
    expect(isLoopbackReceiver(receiverBase(stored))).toBe(loopback);
  });
});

describe("saved-folder history", () => {
  const ten = Array.from({ length: 10 }, (_, i) => `f${i}`);
  it.each([
    ["a new folder goes first and the oldest falls off", ten, "project1/images", ["project1/images", ...ten.slice(0, 9)]],
    ["a known folder moves to the front", ["a", "b", "c"], "c", ["c", "a", "b"]],
    ["a blank folder changes nothing", ["a"], "  ", ["a"]],
  ])("%s", (_, history, folder, expected) => expect(withFolderFirst(history, folder)).toEqual(expected));

  it("removes one folder and cuts chip labels after 12 characters", () => {
    expect(withoutFolder(["a", "b", "a"], "a")).toEqual(["b"]);
    expect(folderChipLabel("一二三四五六七八九十甲乙丙")).toBe("一二三四五六七八九十甲乙...");
    expect(folderChipLabel("project1/img")).toBe("project1/img");
  });
});

describe("automatic save", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const on: AutoSaveState = { urls: ["a"], autoSave: true, connected: true, multiImage: false, lastSavedUrls: [] };
  const setUp = (autoSaveAtMount: boolean) => {
    const start = vi.fn();
    return { start, rule: createAutoSaveRule(autoSaveAtMount, start) };
  };

  it.each<[string, boolean, Partial<AutoSaveState>, number]>([
    ["a new input list", true, {}, 1],
    ["the list of the last save", true, { lastSavedUrls: ["a"] }, 0],
    ["switched on with the last save's list", false, { lastSavedUrls: ["a"] }, 1],
    ["not connected", true, { connected: false }, 0],
    ["no inputs", true, { urls: [] }, 0],
    ["a preview with unselected candidates", true, { multiImage: true }, 0],
    ["option off", true, { autoSave: false }, 0],
  ])("%s: %i saves", (_, atMount, change, saves) => {
    const { start, rule } = setUp(atMount);
    rule.evaluate({ ...on, ...change });
    vi.advanceTimersByTime(AUTO_SAVE_DELAY_MS - 1);
    expect(start).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(start).toHaveBeenCalledTimes(saves);
  });

  it("saves a list once; a later input triggers again", () => {
    const { start, rule } = setUp(true);
    rule.evaluate(on);
    vi.advanceTimersByTime(AUTO_SAVE_DELAY_MS);
    rule.evaluate(on);
    vi.advanceTimersByTime(AUTO_SAVE_DELAY_MS);
    expect(start).toHaveBeenCalledTimes(1);
    rule.evaluate({ ...on, urls: ["a", "b"] });
    vi.advanceTimersByTime(AUTO_SAVE_DELAY_MS);
    expect(start).toHaveBeenCalledTimes(2);
  });

  it("a save cancelled by a quick second evaluation is armed again", () => {
    const { start, rule } = setUp(true);
    rule.evaluate(on);
    vi.advanceTimersByTime(500);
    // The status blinks: the pending save is cancelled, then the same list comes back.
    rule.evaluate({ ...on, connected: false });
    rule.evaluate(on);
    vi.advanceTimersByTime(AUTO_SAVE_DELAY_MS);
    expect(start).toHaveBeenCalledTimes(1);
  });

  it("dispose cancels a pending save", () => {
    const { start, rule } = setUp(true);
    rule.evaluate(on);
    rule.dispose();
    vi.advanceTimersByTime(AUTO_SAVE_DELAY_MS);
    expect(start).not.toHaveBeenCalled();
  });
});
