import { describe, expect, it } from "vitest";
import { addGenre, continuationMv, continuationRequest, formOf, isAudioUrl, isLooseAudioUrl, sliderMax, timingFileName } from "./musicForm";

describe("music form rules", () => {
  it.each([
    ["", "Rock", "Rock"],
    ["pop", "Rock", "pop, Rock"],
    ["pop, Rock", "Rock", "pop, Rock"],
    [" Rock ,pop", "Rock", " Rock ,pop"],
    ["rock", "Rock", "rock, Rock"],
  ])("tags %j + chip %s → %j", (tags, genre, out) => {
    expect(addGenre(tags, genre)).toBe(out);
  });

  it("clicking a chip twice adds it once", () => {
    expect(addGenre(addGenre("pop", "Rock"), "Rock")).toBe("pop, Rock");
  });

  it.each([[0, 120], [20, 120], [90, 120], [100, 130], [300, 330]])("slider with extendTime %i ends at %i", (extendTime, max) => {
    expect(sliderMax(extendTime)).toBe(max);
  });

  it.each([
    ["suno-v3.5", "chirp-v3-5"], ["suno-v3.0", "chirp-v4"], ["suno-v4", "chirp-v4"], ["suno-v4.5", "chirp-v4"], ["suno-v4.5+", "chirp-v4"], ["suno-v5", "chirp-v4"],
  ])("a continuation of %s sends mv %s", (version, mv) => {
    expect(continuationMv(version)).toBe(mv);
  });

  it("falls back from lyrics to description, title and a fixed prompt", () => {
    const form = formOf({ id: "m", type: "gen-music", x: 0, y: 0, width: 1, height: 1, content: "", prompt: "", nodeName: "m", settings: { model: "suno-v4.5" } });
    expect(continuationRequest(form, "c1", 12)).toMatchObject({ prompt: "继续创作", title: "续写音乐", mv: "chirp-v4", continue_at: 12, continue_clip_id: "c1", task: "extend" });
    expect(continuationRequest({ ...form, title: "T" }, "c1", 0).prompt).toBe("T");
    expect(continuationRequest({ ...form, title: "T", prompt: "calm" }, "c1", 0).prompt).toBe("calm");
    expect(continuationRequest({ ...form, title: "T", prompt: "calm", lyrics: "la" }, "c1", 0).prompt).toBe("la");
  });

  it.each([
    ["c1", "timing_c1.json"],
    ["../../etc/passwd", "timing_.._.._etc_passwd.json"],
    ['a\\b:c*d?e"f<g>h|i', "timing_a_b_c_d_e_f_g_h_i.json"],
    ["x\u0000y", "timing_x_y.json"],
  ])("clip id %j is saved as %s", (clipId, name) => {
    expect(timingFileName(clipId)).toBe(name);
  });

  it.each([
    ["https://x/a.MP3?sig=1", true, true], ["https://x/a.flac", true, true], ["data:audio/mpeg;base64,AA", true, true],
    ["https://x/a.mp4", false, false], ["https://x/a?f=.mp3", false, false], ["blob:http://x/1", false, true], ["blob:x", false, false],
  ])("%s: strict %s, loose %s", (url, strict, loose) => {
    expect(isAudioUrl(url)).toBe(strict);
    expect(isLooseAudioUrl(url)).toBe(loose);
  });
});
