// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeImageBlob, fakeImageCanvas, resetFakeImageCanvas } from "../media/test-image-canvas";
import { ensureWindow, quietConsole } from "../media/test-support";
import { fakeScope } from "../test-fakes";
import { updateConnectedPreview } from "./connectedPreview";
import { handleGenerationResult } from "./handleGenerationResult";
import { splitMidjourneyResult } from "./mjSplit";
import { gen, resultRun as run } from "./test-resultInput";
import { geminiNoImageMessage, grokImageUrls, wanImageContent, zImageUrls } from "./syncReplyUrls";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);

const media = `${fakeScope.origin}/media/image.png`;
const longUrl = `https://cdn.example/${"a".repeat(40)}.png`;

beforeEach(() => {
  ensureWindow();
  quietConsole();
  resetFakeImageCanvas();
});
afterEach(() => vi.restoreAllMocks());

describe("reading synchronous replies", () => {
  const message = (m: Record<string, unknown>) => ({ choices: [{ message: m }] });
  it.each([
    ["the data list", { data: [{ url: "https://a/1.png" }] }, ["https://a/1.png"]],
    ["a content URL", message({ content: "https://a/x" }), ["https://a/x"]],
    ["the first Markdown image", message({ content: "here ![a](https://a/1.png) and ![b](https://a/2.png)" }), ["https://a/1.png"]],
    ["content items", message({ content: [{ type: "image_url", image_url: { url: "https://a/i" } }, { type: "image", image: "data:image/png;base64,AA" }] }), ["https://a/i", "data:image/png;base64,AA"]],
    ["all reasoning images", message({ content: "no", reasoning_content: "![a](https://a/1.png) ![b](https://a/2.png)" }), ["https://a/1.png", "https://a/2.png"]],
    ["reasoning link targets", message({ content: "", reasoning_content: "see [here](https://a/l)" }), ["https://a/l"]],
    ["bare reasoning URLs", message({ content: "", reasoning_content: "at https://a/b ok" }), ["https://a/b"]],
    ["the whole reply", { choices: [{ message: { content: "nothing" } }], extra: { u: longUrl, t: "x https://a/p.webp?x=1 https://a/no and https://a/p.webp?x=1" } }, [longUrl, "https://a/p.webp?x=1"]],
  ])("Grok image: %s", (_name, reply, urls) => {
    expect(grokImageUrls(reply)).toEqual(urls);
  });

  it.each([
    ["official", { output: { choices: [{ message: { content: [{ image: "https://z/1" }, { text: "t" }] } }] } }, true, ["https://z/1"]],
    ["images list", { images: ["https://z/1", { url: "https://z/2" }] }, false, ["https://z/1", "https://z/2"]],
    ["url text", { url: "https://z/3" }, false, ["https://z/3"]],
  ])("Z-Image %s", (_name, reply, official, urls) => {
    expect(zImageUrls(reply, official)).toEqual(urls);
  });

  it("splits Wan content into images and texts, and cuts Gemini's own words after 120 characters", () => {
    const content = [{ type: "text", text: "one" }, { type: "image", image: "https://w/1" }, { type: "text", text: "two" }];
    expect(wanImageContent({ output: { choices: [{ message: { content } }] } })).toEqual({ urls: ["https://w/1"], texts: ["one", "two"] });
    expect(geminiNoImageMessage({}, ["x".repeat(100), "y".repeat(30)])).toBe(`未返回图片。模型回复：${"x".repeat(100)} ${"y".repeat(19)}…`);
    expect(geminiNoImageMessage({ error: { message: "blocked" } }, ["t"])).toBe("blocked");
    expect(geminiNoImageMessage({}, [])).toBe("未返回图片（响应中无图片数据，可能被安全过滤或模型未生成）");
  });
});

describe("writing synchronous replies", () => {
  it("keeps Wan's interleaved text beside the image", async () => {
    const content = [{ type: "text", text: "a" }, { type: "image", image: "data:image/png;base64,AA" }, { type: "text", text: "b" }];
    const r = run({ output: { choices: [{ message: { content } }] } }, "wan-2.6-image-official");
    await handleGenerationResult(r.input);
    expect(r.item()).toMatchObject({ status: "completed", url: "data:image/png;base64,AA", generatedText: "a\nb" });
    expect(r.node("gen")?.settings).toMatchObject({ generatedText: "a\nb", progress: 100 });
  });

  it("shows the last of three Gemini images as the main one, under T_2", async () => {
    const part = (n: number) => ({ inlineData: { mimeType: "image/png", data: Buffer.from(`IMG:${10 * n}:${5 * n}:0;`).toString("base64") } });
    const r = run({ candidates: [{ content: { parts: [part(1), part(2), part(3)] } }] }, "gemini-3-pro-image-official");
    await handleGenerationResult(r.input);
    expect(r.item()).toMatchObject({ status: "completed", _assetId: "t1_2", _mjAssetIds: ["t1_0", "t1_1", "t1_2"] });
    expect(r.item()?.url).toBe((r.item()?.mjImages as string[])[2]);
    expect(r.node("p1")).toMatchObject({ _contentAssetId: "t1_2", _previewMjAssetIds: ["t1_0", "t1_1", "t1_2"] });
    expect(r.node("p1")?.settings).toMatchObject({ previewActualSize: "30×15", previewSourceModel: "gemini-3-pro-image-official" });
  });

  it.each([
    ["Gemini text only", { candidates: [{ content: { parts: [{ text: "  I cannot  " }] } }] }, "gemini-3-pro-image-official", "未返回图片。模型回复：I cannot"],
    ["Grok without images", { choices: [{ message: { content: "sorry" } }], message: "quota" }, "grok-4.2-image", "quota"],
    ["Z-Image without images", { code: 500 }, "z-image-turbo", "500"],
  ])("fails with settings on %s", async (_name, reply, model, message) => {
    const r = run(reply, model);
    await handleGenerationResult(r.input);
    expect(r.item()).toMatchObject({ status: "failed", errorMsg: message });
    expect(r.node("gen")?.settings).toMatchObject({ isGenerating: false, progress: 0, error: message });
  });

  it("fills only its own batch slot and shows the filled slots", async () => {
    const accumulator = ["", "", ""];
    const r = run({ data: [{ url: "https://r/0.png" }] }, "grok-4.2-image", { batchAccumulator: accumulator, batchIndex: 1 });
    await handleGenerationResult(r.input);
    expect(accumulator).toEqual(["", "https://r/0.png", ""]);
    expect(r.node("p1")).toMatchObject({ previewMjImages: [expect.any(String)], previewType: "image" });
    const data = run({ data: [{ b64_json: "/9j/AAAA" }] }, "gpt-image", { batchAccumulator: ["", ""], batchIndex: 1 });
    await handleGenerationResult(data.input);
    expect(data.input.batchAccumulator).toEqual(["", "data:image/jpeg;base64,/9j/AAAA"]);
    expect(data.item()).toMatchObject({ url: "data:image/jpeg;base64,/9j/AAAA" });
  });

  it.each([
    ["Grok image leaves a chart's preview alone", "grok-4.2-image", false],
    ["Z-Image still shows a chart's slots", "z-image-turbo", true],
    ["a data list fills a chart's slot and leaves its preview to the chart run", "gpt-image", false],
  ])("%s", async (_name, model, shown) => {
    const chart = { ...gen, type: "storyboard-chart-node" };
    const r = run({ data: [{ url: "data:image/png;base64,AA" }] }, model, { node: chart, batchAccumulator: [""], batchIndex: 0 });
    await handleGenerationResult(r.input);
    expect(r.input.batchAccumulator).toEqual(["data:image/png;base64,AA"]);
    expect(r.node("p1")?.content === "data:image/png;base64,AA").toBe(shown);
  });

  it("throws when nothing in the reply is a result", async () => {
    await expect(handleGenerationResult(run({ choices: [] }, "gpt-image").input)).rejects.toThrow("未返回图片数据");
  });
});

describe("updateConnectedPreview", () => {
  it("stores a remote picture, keeps the remote URL when it cannot be fetched, and sets settings over the old ones", async () => {
    const r = run(null, "m");
    const missing = `${fakeScope.origin}/media/none.png`;
    await updateConnectedPreview("p1", media, "image", r.input.updateNode, {
      previewSourceModel: "new-model", previewActualSize: "4×3", previewMjImages: [media, missing],
    }, r.input.nodesRef.current, r.input.updateNodeSettings);
    const shown = r.node("p1");
    expect(shown?.content).toMatch(/^blob:/);
    expect(shown?._contentAssetId).toMatch(/^preview_p1_\d+$/);
    expect(shown?.previewMjImages?.[1]).toBe(missing);
    expect(shown?._previewMjAssetIds).toEqual([expect.stringMatching(/^preview_p1_img0_\d+$/), expect.stringMatching(/^preview_p1_img1_\d+$/)]);
    expect(shown?.settings).toEqual({ previewSourceModel: "new-model", previewActualSize: "4×3", keep: true });
  });
});

describe("the Midjourney split", () => {
  it("writes four pieces, and the error when the picture cannot be cut", async () => {
    fakeImageCanvas.decodeUrl.mockImplementation(async () => ({ width: 200, height: 100, source: {} as CanvasImageSource, close: () => undefined }));
    fakeImageCanvas.drawPiece.mockImplementation(async (_image: unknown, box: { w: number; h: number }) => ({
      url: URL.createObjectURL(fakeImageBlob(box.w, box.h)), width: box.w, height: box.h,
    }));
    const r = run(null, "mj-imagine", { isMidjourney: true });
    const { split } = await splitMidjourneyResult(r.input, media, { storePieces: true });
    expect(r.item()).toMatchObject({ status: "completed", mjOriginalUrl: media, mjNeedsSplit: true });
    await split;
    expect(r.item()).toMatchObject({ mjNeedsSplit: false, selectedMjImageIndex: 0, _mjAssetIds: [0, 1, 2, 3].map((i) => `mj_t1_split_${i}`) });
    expect(r.item()?.mjImages).toHaveLength(4);
    expect(r.node("gen")?.settings.mjImages).toEqual(r.item()?.mjImages);
    expect(r.node("p1")?.previewMjImages).toHaveLength(4);

    fakeImageCanvas.decodeUrl.mockRejectedValue(new Error("图片加载失败"));
    const failing = run(null, "mj-imagine", { isMidjourney: true });
    await (await splitMidjourneyResult(failing.input, media, { storePieces: false })).split;
    expect(failing.item()).toMatchObject({ url: media, mjNeedsSplit: true, mjSplitError: "图片加载失败" });
    expect(failing.node("gen")?.settings.mjSplitError).toBe("图片加载失败");
  });
});
