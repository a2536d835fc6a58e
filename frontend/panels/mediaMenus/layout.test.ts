import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../../editor/types";
import {
  dataUrlKind, derivedBox, eagleNames, freeSplitLayout, historyBaseName, historyCanvasNode, historyCutStart, namesVideoOrAudio, nineGridLayout, resolveHistoryMediaUrl,
  previewAssetIds, rightOf, sendToCanvasLayout, shotLayout, splitNodeBaseName, visibleCentrePlus50, type AssetLookup,
} from "./layout";

const source = { x: 10, y: 20, width: 200, height: 100 };

describe("derived boxes", () => {
  it.each([
    ["a wide nine-grid cell scaled up to the 120 minimum", [300, 100, 260, 120], { width: 360, height: 120 }],
    ["a 1024×256 thumbnail scaled up to the 80 minimum", [1024, 256, 260, 80], { width: 320, height: 80 }],
    ["a small square never larger than itself", [100, 100, 260, 80], { width: 100, height: 100 }],
    ["a tall picture on the height", [500, 1000, 260, 80], { width: 130, height: 260 }],
  ])("%s", (_name, [w, h, base, min], box) => {
    expect(derivedBox(w!, h!, base, min)).toEqual(box);
  });
});

describe("placements", () => {
  it("puts nine-grid cells 3 per row beside the source, box plus 24 apart", () => {
    const places = nineGridLayout(rightOf(source, 24), { width: 300, height: 100 }, 9);
    expect(places[0]).toEqual({ x: 234, y: 20, width: 360, height: 120 });
    expect(places[2]).toMatchObject({ x: 234 + 2 * 384, y: 20 });
    expect(places[3]).toMatchObject({ x: 234, y: 20 + 144 });
  });

  it.each([
    [2, 280],
    [3, 260],
    [4, 180],
    [5, 140],
  ])("runs %i shots per row on base %i with gap 20", (n, base) => {
    const places = shotLayout(rightOf(source, 24), { width: 1000, height: 1000 }, n);
    expect(places).toHaveLength(n * n);
    expect(places[1]).toEqual({ x: 234 + base + 20, y: 20, width: base, height: base });
    expect(places[n]).toMatchObject({ x: 234, y: 20 + base + 20 });
  });

  it.each([
    [4, 2, 260, 20],
    [5, 3, 240, 60],
    [10, 4, 200, 50],
    [17, 5, 160, 40],
  ])("free split of %i: %i columns, side %i, gap %i", (n, columns, side, gap) => {
    const places = freeSplitLayout(rightOf(source, 20), n);
    expect(places[0]).toEqual({ x: 230, y: 20, width: side, height: side });
    expect(places[columns]).toMatchObject({ x: 230, y: 20 + side + gap });
    expect(places[columns - 1]).toMatchObject({ x: 230 + (columns - 1) * (side + gap), y: 20 });
  });

  it("starts a free split at (100, 100) without a source", () => {
    expect(freeSplitLayout(null, 1)[0]).toMatchObject({ x: 100, y: 100 });
  });
});

describe("names", () => {
  it.each([
    ["an own name", { nodeName: " 猫 ", prompt: "cat.png" }, "猫"],
    ["the prompt without its extension for the default name", { nodeName: "未命名节点", prompt: "cat.png" }, "cat"],
    ["the prompt for an empty name", { nodeName: "", prompt: " dog.jpeg " }, "dog"],
    ["图片 when both are empty", { nodeName: "", prompt: "" }, "图片"],
  ])("uses %s", (_name, node, expected) => {
    expect(splitNodeBaseName(node)).toBe(expected);
  });
});


describe("working copies and sent results", () => {
  it.each([
    ["a 2000×1000 picture's 1024×512 copy", 1024, 512, { width: 260, height: 130 }],
    ["a 2000×200 picture's 1024×102 copy, lifted to the 80 minimum", 1024, 102, { width: 803, height: 80 }],
  ])("sizes %s", (_name, w, h, box) => {
    expect(derivedBox(w, h)).toEqual(box);
  });

  it.each([
    [4, 2],
    [9, 3],
    [5, 3],
    [1, 1],
  ])("lays %i results out in %i columns of 320×280, 100 apart", (n, columns) => {
    const places = sendToCanvasLayout(rightOf(source, 20), n);
    expect(places[0]).toEqual({ x: 230, y: 20, width: 320, height: 280 });
    if (n > columns) expect(places[columns]).toMatchObject({ x: 230, y: 20 + 380 });
    expect(places[columns - 1]).toMatchObject({ x: 230 + (columns - 1) * 420, y: 20 });
  });

  it("starts a history cut clicked at (1000, 500) at (1340, 500)", () => {
    const places = shotLayout(historyCutStart(1000, 500), { width: 300, height: 300 }, 3);
    expect(places[0]).toMatchObject({ x: 1340, y: 500 });
    expect(places[1]).toMatchObject({ x: 1340 + 260 + 20, y: 500 });
  });

  it("puts history results at the middle of the visible canvas plus 50", () => {
    expect(visibleCentrePlus50({ x: -200, y: 100, zoom: 2 }, { width: 800, height: 600 })).toEqual({ x: 350, y: 150 });
    expect(visibleCentrePlus50({ x: 0, y: 0, zoom: 1 }, null)).toEqual({ x: 150, y: 150 });
  });

  it.each([
    ["image", { width: 260, height: 260 }, "input-image", {}],
    ["video", { width: 360, height: 420 }, "video-input", {}],
    ["audio", { width: 350, height: 200 }, "input-image", { mediaType: "audio", audioUrl: "https://h/a.mp3" }],
  ])("a history %s becomes a %o node", (type, size, nodeType, settings) => {
    const made = historyCanvasNode({ id: "h", type, url: "https://h/a.mp3" }, "blob:x");
    expect(made).toMatchObject({ type: nodeType, size, settings: { _blobUrl: "blob:x", ...settings } });
  });
});

describe("media kinds", () => {
  it.each([
    ["data:audio/mpeg;base64,AAAA", "audio", true],
    ["data:video/mp4;base64,AAAA", "video", true],
    // The payload spells "video" but the MIME prefix says picture.
    ["data:image/png;base64,dmlkZW8=video", "image", false],
    ["https://h/video/1.mp4", null, true],
    ["https://h/p.png", null, false],
  ])("%s", (url, kind, fetchedAsIs) => {
    expect(dataUrlKind(url)).toBe(kind);
    expect(namesVideoOrAudio(url)).toBe(fetchedAsIs);
  });

  it("names Eagle items with a counter only when there are several", () => {
    expect(eagleNames("Generated-h1", 1, "audio")).toEqual(["Generated-h1.mp3"]);
    expect(eagleNames("Preview-7", 2, "image")).toEqual(["Preview-7-1.png", "Preview-7-2.png"]);
  });
});

describe("history names and addresses", () => {
  const nodes = [{ id: "src", nodeName: "海报", prompt: "" }];
  it.each([
    ["its source node's name", { sourceNodeId: "src", url: "https://h/x.png" }, "海报"],
    ["its local file without extension", { localFilePath: "/home/u/out/cat.webp", url: "https://h/x.png" }, "cat"],
    ["a file-like prompt", { prompt: "Dog.JPEG", url: "https://h/x.png" }, "Dog"],
    ["a long prompt is no file name", { prompt: `${"a".repeat(90)}.png`, url: "https://h/img/sun.png?sig=1#f" }, "sun"],
    ["a bare extension", { prompt: ".png" }, "未命名文件"],
    ["nothing to go by", { url: "data:image/png;base64,AA" }, "图片"],
  ])("uses %s", (_name, fields, expected) => {
    expect(historyBaseName({ id: "h", ...fields } as HistoryItem, nodes)).toBe(expected);
  });

  const lookup = (assets: Record<string, string>, failing: readonly string[] = []): AssetLookup => ({
    assetUrl: (id) => (failing.includes(id) ? Promise.reject(new Error("db")) : Promise.resolve(assets[id] ?? null)),
    viduVideoAssetId: (item) => Promise.resolve(item.type === "video" ? `${item.id}_vidu` : null),
  });
  it.each([
    ["the audio asset first", { type: "audio", _audioAssetId: "a", _assetId: "b", url: "u" }, { a: "blob:a", b: "blob:b" }, [], "blob:a"],
    ["its own asset; a failing lookup is not found", { _assetId: "b", url: "u" }, { h: "blob:h" }, ["b"], "blob:h"],
    ["the Vidu asset of a video, never the id", { type: "video", url: "u" }, { h_vidu: "blob:v", h: "blob:h" }, [], "blob:v"],
    ["the selected MJ asset", { mjImages: ["m0", "m1"], _mjAssetIds: ["x0", "x1"], selectedMjImageIndex: 1, url: "u" }, { x1: "blob:x1" }, [], "blob:x1"],
    ["the selected MJ image", { mjImages: ["m0", "m1"], selectedMjImageIndex: 1, url: "u" }, {}, [], "m1"],
    ["the URL, then the audio URL", { audioUrl: "au" }, {}, [], "au"],
  ])("takes %s", async (_name, fields, assets, failing, expected) => {
    expect(await resolveHistoryMediaUrl({ id: "h", ...fields } as HistoryItem, lookup(assets, failing))).toBe(expected);
  });
});

describe("preview asset ids", () => {
  it.each([
    ["the multi-result id at each selected index", { url: "b", selectedUrls: ["b", "d"], selectedIndices: [1, 3] }, { _previewMjAssetIds: ["a0", "a1", "a2", "a3"] }, ["a1", "a3"]],
    ["the single result's id for one result", { url: "x" }, { _contentAssetId: "c" }, ["c"]],
    ["no id for several results without their own", { url: "x", selectedUrls: ["x", "y"] }, { _contentAssetId: "c" }, [undefined, undefined]],
  ])("takes %s", (_name, fields, source, ids) => {
    expect(previewAssetIds({ type: "image", ...fields }, source)).toEqual(ids);
  });
});
