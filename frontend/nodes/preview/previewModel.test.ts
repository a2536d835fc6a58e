import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import {
  clickTile, fitGrid, fitSingle, gridShape, imageList, mediaKind, producersOf, producerStatus, storyboardQuestion, upstreamReused, type GridSelection,
} from "./previewModel";

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 440, height: 310, content: "", prompt: "", settings: {}, nodeName: "", ...over,
});
const link = (from: string, to: string, inputType?: string): ConnectionRecord => ({ id: `${from}-${to}`, from, to, inputType });

describe("grid shape as columns × rows", () => {
  it.each([
    { n: 9, inputs: false, settings: {}, shape: { cols: 3, rows: 3 } },
    { n: 5, inputs: false, settings: {}, shape: { cols: 2, rows: 3 } },
    { n: 4, inputs: false, settings: {}, shape: { cols: 2, rows: 2 } },
    { n: 1, inputs: false, settings: {}, shape: { cols: 1, rows: 1 } },
    { n: 6, inputs: false, settings: { previewGridRows: 1, previewGridCols: 6 }, shape: { cols: 6, rows: 1 } },
    { n: 2, inputs: true, settings: {}, shape: { cols: 2, rows: 1 } },
    { n: 5, inputs: true, settings: {}, shape: { cols: 3, rows: 2 } },
    { n: 9, inputs: true, settings: { previewGridRows: 1, previewGridCols: 9 }, shape: { cols: 3, rows: 3 } },
  ])("$n images (inputs $inputs, $settings) → $shape", ({ n, inputs, settings, shape }) => expect(gridShape(n, inputs, settings)).toEqual(shape));
});

describe("fitting the node to the medium", () => {
  it.each([
    { name: "a portrait 768×1344 in a 440-wide node", at: [440, 310], media: [768, 1344], out: { width: 240, height: 420 } },
    { name: "a landscape 1920×1080 keeps the width", at: [440, 310], media: [1920, 1080], out: { width: 440, height: 248 } },
    { name: "a change of 10 or less is not written", at: [440, 315], media: [1440, 1024], out: null },
    { name: "an unreadable size is not written", at: [440, 310], media: [0, 0], out: null },
  ])("$name", ({ at, media, out }) => expect(fitSingle(at[0]!, at[1]!, media[0]!, media[1]!)).toEqual(out));

  it("a 2×1 grid of squares halves the height; a portrait grid is capped at 420 high", () => {
    expect(fitGrid(440, 310, 1024, 1024, { cols: 2, rows: 1 })).toEqual({ width: 440, height: 220 });
    expect(fitGrid(440, 310, 768, 1344, { cols: 3, rows: 3 })).toEqual({ width: 240, height: 420 });
  });
});

describe("what the node shows", () => {
  const preview = node("p", "preview", { previewMjImages: ["r1", "r2"], content: "c" });

  it("two input-image nodes give a 2-image list and no producer status", () => {
    const nodes = [preview, node("a", "input-image", { content: "img-a" }), node("b", "input-image", { content: "img-b" }), node("c", "input-image", { content: "  " })];
    const connections = [link("a", "p"), link("b", "p"), link("c", "p")];
    expect(imageList(preview, nodes, connections)).toEqual({ images: ["img-a", "img-b"], from: "inputs" });
    expect(producersOf(preview, nodes, connections)).toEqual([]);
  });

  it.each([
    { name: "a stitched picture wins over inputs", over: { settings: { _isStoryboardMosaic: true } }, linked: true, out: ["c"] },
    { name: "inputs before results", over: {}, linked: true, out: ["img-a"] },
    { name: "results before content", over: {}, linked: false, out: ["r1", "r2"] },
    { name: "content alone", over: { previewMjImages: [] }, linked: false, out: ["c"] },
    { name: "a tool result hides the inputs", over: { settings: { expandModelId: "m" } }, linked: true, out: ["r1", "r2"] },
  ])("$name", ({ over, linked, out }) => {
    const p = { ...preview, ...over };
    expect(imageList(p, [p, node("a", "input-image", { content: "img-a" })], linked ? [link("a", "p")] : []).images).toEqual(out);
  });

  it("producers: default-port sources aiming here and named gen nodes anywhere; status by the first", () => {
    const gen = node("g", "gen-image", { isGenerating: true, settings: { progress: 40 } });
    const elsewhere = node("e", "gen-image", { settings: { selectedPreviewId: "other" } });
    const named = node("n", "gen-video", { settings: { _autoCreatedPreviewId: "p" }, errorMsg: "超时" });
    const side = node("s", "gen-image");
    const nodes = [preview, gen, elsewhere, named, side, node("other", "preview")];
    const connections = [link("g", "p"), link("e", "p"), link("s", "p", "image")];
    const producers = producersOf(preview, nodes, connections);
    expect(producers.map((p) => p.id)).toEqual(["g", "n"]);
    expect(producerStatus(producers)).toEqual({ kind: "generating", progress: 40 });
    expect(producerStatus([named])).toEqual({ kind: "error", message: "超时" });
    expect(producerStatus([node("x", "gen-image", { settings: { error: "" }, errorMsg: "" })])).toEqual({ kind: "idle" });
    expect(upstreamReused(preview, nodes, [...connections, link("e", "other")])).toBe(true);
    expect(upstreamReused(preview, nodes, connections)).toBe(false);
  });

  it.each([
    { url: "https://x/a.mov?x=1", list: false, kind: "video" },
    { url: "https://x/a.mov.txt", list: false, kind: "image" },
    { url: "https://x/a.mp4", list: true, kind: "image" },
    { url: "https://x/a.flac", list: true, kind: "audio" },
    { url: "https://x/a?force_video_display=true", list: false, kind: "video" },
  ])("$url (image list $list) is $kind", ({ url, list, kind }) => expect(mediaKind(preview, list, [], url)).toBe(kind));
});

describe("grid selection", () => {
  const start: GridSelection = { chosen: 0, selected: [], anchor: null };
  it("a click on tile 2 then Shift on tile 5 selects 2 to 5; Ctrl+Shift toggles one", () => {
    const a = clickTile(start, 1, { shift: false, mod: false });
    expect(a).toEqual({ chosen: 1, selected: [], anchor: 1 });
    const b = clickTile(a, 4, { shift: true, mod: false });
    expect(b.selected).toEqual([1, 2, 3, 4]);
    expect(clickTile(b, 2, { shift: true, mod: true }).selected).toEqual([1, 3, 4]);
    expect(clickTile(start, 2, { shift: true, mod: false }).selected).toEqual([0, 1, 2]);
  });
});

it("the storyboard question names the count and the first image's grid", () => {
  expect(storyboardQuestion(5)).toBe('检测到5张图片，是否要将所有图片拆分为分镜镜头？\n\n点击"确定"将每张图片作为一个镜头，点击"取消"将第一张图片按2x3网格拆分。');
});
