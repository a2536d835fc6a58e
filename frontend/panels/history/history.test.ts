import { describe, expect, it } from "vitest";
import { isViduObjectStorageVideo, viduDownloadAssetId } from "../../generation/historyAssets";
import { durationText, recutTitle, timeText, titleText, toDisplayText, errorText } from "./cardText";
import { cardBox, historyGridLayout } from "./gridLayout";

describe("historyGridLayout", () => {
  it.each([
    [340, 2, 160],
    [327, 1, 303],
  ])("a %i px box holds %i column(s) of %i px cards", (w, cols, card) => {
    const g = historyGridLayout(w, 500, 0, 10);
    expect([g.cols, g.cardWidth]).toEqual([cols, card]);
  });

  it("draws the visible rows and two on each side", () => {
    // 2 columns, rows of 208: scrolled to row 10 with a 500 px box, rows 10..12 show, rows 8..14 are drawn.
    const g = historyGridLayout(340, 500, 2080, 5000);
    expect([g.first, g.last]).toEqual([16, 29]);
    // Part-way into row 11 the box shows rows 11..13, and rows 9..15 are drawn: shown + 4.
    const mid = historyGridLayout(340, 500, 2300, 5000);
    expect([mid.first, mid.last]).toEqual([18, 31]);
    expect(g.contentHeight).toBe(2500 * 208 + 8 + 12);
    const top = historyGridLayout(340, 500, 0, 3);
    expect([top.first, top.last]).toEqual([0, 2]);
  });

  it("places a card by its row and column; a single column stretches between 8 px margins", () => {
    expect(cardBox(3, { cols: 2, cardWidth: 160 })).toMatchObject({ top: 208 + 8, left: 168 + 4, width: 160 });
    expect(cardBox(1, { cols: 1, cardWidth: 303 })).toMatchObject({ top: 216, left: 8, width: null });
  });
});

describe("card texts", () => {
  it.each([
    [null, ""],
    ["text", "text"],
    [42, "42"],
    [{ message: "boom" }, "boom"],
    [{ code: 1 }, '{"code":1}'],
  ])("toDisplayText(%j) = %j", (v, t) => expect(toDisplayText(v)).toBe(t));

  it("cuts errors at 150 and titles at 30", () => {
    expect(errorText("e".repeat(151))).toBe("e".repeat(150) + "...");
    expect(titleText("p".repeat(31))).toBe("**" + "p".repeat(30) + "...");
    expect(titleText("")).toBe("无提示词");
  });

  it.each([
    [999, "999ms"],
    [12_345, "12.3s"],
    [undefined, null],
  ])("duration %s → %s", (ms, t) => expect(durationText(ms)).toBe(t));

  it("shows an ISO time's clock part and other texts as they are", () => {
    expect(timeText("2026-01-02T10:11:12.345Z")).toBe("10:11:12");
    expect(timeText("10:11")).toBe("10:11");
  });

  it.each([
    [{ id: "a", type: "image", url: "u", modelName: "Jimeng 4" }, "重新裁切即梦图片"],
    [{ id: "a", type: "image", url: "u", modelName: "midjourney" }, "重新裁切MJ图片"],
    [{ id: "a", type: "image", mjOriginalUrl: "u", mjImages: ["1", "2"], modelName: "other" }, "重新裁切多图"],
    [{ id: "a", type: "image", url: "u", modelName: "other" }, null],
    [{ id: "a", type: "video", url: "u", modelName: "mj" }, null],
  ])("re-cut title of %j", (item, t) => expect(recutTitle(item)).toBe(t));
});

describe("Vidu download ids", () => {
  it("differ for two files of one bucket: the whole URL is hashed", () => {
    const base = `https://bucket.s3.amazonaws.com/${"p".repeat(60)}`;
    const a = viduDownloadAssetId(`${base}/a.mp4`);
    expect(a).toMatch(/^vidu_video_[0-9a-f]{64}$/);
    expect(a).not.toBe(viduDownloadAssetId(`${base}/b.mp4`));
    expect(viduDownloadAssetId("https://x/a.mp4")).toBe("vidu_video_0032dd09f5bdf0955f39079af94026f2c50877e45e5e65730bf97de9a09b70db");
  });

  it.each([
    ["https://prod.s3.us-east-1.amazonaws.com/out/v.mp4", true],
    ["https://cdn.vidu.com/out/v.mp4", false],
    ["https://prod.s3.amazonaws.com/tasks/1/v.mp4", false],
  ])("%s on the object storage: %s", (url, yes) => expect(isViduObjectStorageVideo(url)).toBe(yes));
});

