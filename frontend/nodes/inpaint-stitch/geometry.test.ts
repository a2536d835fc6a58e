import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { displaySize, featherWidth, feathers, findStitchInputs, mediaRefOf, targetRectangle } from "./geometry";

describe("the feather width", () => {
  it.each([
    // region side, result side, f, feathered
    [40, 40, 8, true],
    [20, 20, 6, true],
    [18, 18, 5, false],
    [400, 400, 44, true],
    [400, 800, 60, true],
    [400, 600, 44, true], // exactly 1.5 times is not "more than"
  ])("a %d region with a %d result gets %d", (side, result, f, feathered) => {
    expect(featherWidth(side, side, result, result)).toBe(f);
    expect(feathers(f, side, side)).toBe(feathered);
  });
});

describe("the target rectangle", () => {
  const record = { sourceWidth: 1000, sourceHeight: 800, x0: 10.4, y0: -3, outWidth: 146, outHeight: 146 };
  it.each([
    ["inside", record, { x: 10, y: 0, w: 146, h: 146 }],
    ["clipped at the right and bottom", { ...record, x0: 950, y0: 700 }, { x: 950, y: 700, w: 50, h: 100 }],
    ["beyond the source", { ...record, x0: 1200 }, { x: 1200, y: 0, w: 0, h: 146 }],
  ])("%s", (_name, r, expected) => {
    expect(targetRectangle(r)).toEqual(expected);
  });

  it("scales the display copy to 400 on its longer side only when a side exceeds it", () => {
    expect(displaySize(4096, 2048)).toEqual({ width: 400, height: 200, scaled: true });
    expect(displaySize(400, 300)).toEqual({ width: 400, height: 300, scaled: false });
  });
});

const node = (id: string, type: string, more: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: `${id}.png`, prompt: "", settings: {}, nodeName: id, ...more,
});
const link = (from: string, to: string, inputType?: string): ConnectionRecord => ({ id: `${from}-${to}`, from, to, inputType });
const RECORD = { sourceWidth: 10, sourceHeight: 10, x0: 0, y0: 0, outWidth: 8, outHeight: 8 };

describe("the stitch inputs", () => {
  it("takes the crop's record, a generation result over a preview, and the image node as source", () => {
    const nodes = [node("img", "input-image"), node("crop", "inpaint-crop", { settings: { _cropStitcher: RECORD } }), node("p", "preview"), node("g", "gen-image"), node("s", "inpaint-stitch")];
    const found = findStitchInputs("s", nodes, [link("p", "s"), link("crop", "s"), link("g", "s"), link("img", "s"), link("img", "crop")]);
    expect([found.crop?.id, found.record, found.result?.id, found.source?.id]).toEqual(["crop", RECORD, "g", "p"]);
  });

  it("falls back to the crop's own input as source and ignores named ports", () => {
    const nodes = [node("img", "input-image"), node("crop", "inpaint-crop"), node("p", "preview"), node("s", "inpaint-stitch")];
    const found = findStitchInputs("s", nodes, [link("crop", "s"), link("p", "s"), link("img", "s", "oref"), link("img", "crop")]);
    expect([found.record, found.result?.id, found.source?.id]).toEqual([null, "p", "img"]);
  });

  it.each([
    ["a preview's selection with its asset id", node("p", "preview", { previewMjImages: ["a", "b"], _previewMjAssetIds: ["A", "B"], selectedPreviewImage: "b" }), { url: "b", assetId: "B" }],
    ["a preview's last candidate without a selection", node("p", "preview", { previewMjImages: ["a", "b"], _previewMjAssetIds: ["A"], _contentAssetId: "C" }), { url: "b", assetId: "C" }],
    ["a preview without candidates", node("p", "preview", { _contentAssetId: "C" }), { url: "p.png", assetId: "C" }],
    ["an RH app's first generated image", node("r", "rh-app", { settings: { generatedImages: [{ fullUrl: "u1", assetId: "a1" }, { fullUrl: "u2" }] } }), { url: "u1", assetId: "a1" }],
    ["a generation node without generated images", node("g", "gen-image", { _contentAssetId: "G" }), { url: "g.png", assetId: "G" }],
    ["an image node's stored asset", node("i", "input-image", { settings: { _assetId: "I" } }), { url: "i.png", assetId: "I" }],
  ])("reads %s", (_name, n, expected) => {
    expect(mediaRefOf(n)).toEqual(expected);
  });
});
