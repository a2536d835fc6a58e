import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { collectDownloadItems } from "./collect";
import { doubleClickKind } from "./useNodeDownloads";
import { generateFileName, isAudioUrl, isVideoUrl, sanitizeFileName, uniqueNamer } from "./naming";

const node = (over: Partial<NodeRecord>): NodeRecord => ({
  id: "n", type: "preview", x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: "", ...over,
});

// A base64 payload that spells "video" somewhere in it, as large pictures do now and then.
const PNG_SAYING_VIDEO = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgvideoAAAB";

describe("names", () => {
  it.each([
    ["a/b:c", "a_b_c"],
    ["  two   blanks  and more ", "two blanks and more"],
    ["shot.final.png", "shot.final"],
    ["<>|?*\"\\", "_______"],
    ["", "未命名"],
    ["x\u0001y", "x_y"],
  ])("sanitizes %j to %j", (input, out) => expect(sanitizeFileName(input)).toBe(out));

  it.each<[string, Partial<NodeRecord>, number, number, string | undefined, string]>([
    ["a named node's second grid image", { nodeName: "Shot" }, 0, 1, "png", "Shot_2.png"],
    ["an unnamed third node", {}, 2, 0, "mp4", "节点3.mp4"],
    ["an original name in the URL path", { nodeName: "Cut" }, 0, 0, "png", "Cut_sunset.png"],
    ["the node's video file name", { nodeName: "V", videoFileName: "clip one.mov" }, 0, 0, "mp4", "V_clip one.mp4"],
    ["no extension, video content", { nodeName: "V", content: "https://x.test/video/7" }, 0, 0, undefined, "V.mp4"],
  ])("%s", (_what, over, nodeIndex, fileIndex, ext, out) => {
    const url = _what.includes("URL path") ? "https://cdn.test/a/sunset.png?sig=1" : "https://cdn.test/r/12";
    expect(generateFileName(node(over), nodeIndex, fileIndex, ext, url)).toBe(out);
  });

  it("hands out a name once per batch, numbering repeats before the extension", () => {
    const next = uniqueNamer();
    expect(["a.png", "a.png", "A.png", "a.mp4", "noext", "noext"].map(next)).toEqual(["a.png", "a (2).png", "A (3).png", "a.mp4", "noext", "noext (2)"]);
  });
});

describe("media kinds", () => {
  it.each([
    [PNG_SAYING_VIDEO, false, false],
    ["data:video/mp4;base64,AAAA", true, false],
    ["data:audio/wav;base64,UklGRg==", false, true],
    ["data:image/png;base64,bXAzLm1wMw==", false, false],
    ["https://x.test/a.mp4?x=1", true, false],
    ["https://x.test/video/7", true, false],
    ["https://x.test/song.WAV?sig=2", false, true],
    ["https://x.test/song.wav.png", false, false],
  ])("%s", (url, video, audio) => {
    expect(isVideoUrl(url)).toBe(video);
    expect(isAudioUrl(url)).toBe(audio);
  });
});

describe("collection", () => {
  it.each<[string, Partial<NodeRecord>, Array<{ url: string; name: string; type: string; assetIdHint?: string }>]>([
    [
      "a preview's grid, skipping empty cells, with asset hints by position",
      { nodeName: "Shot", previewMjImages: ["https://h/1", "", "https://h/3"], _previewMjAssetIds: ["a1", "a2", "a3"], content: "https://h/c" },
      [
        { url: "https://h/1", name: "Shot.png", type: "image", assetIdHint: "a1" },
        { url: "https://h/3", name: "Shot_3.png", type: "image", assetIdHint: "a3" },
      ],
    ],
    ["a preview's picked image", { nodeName: "P", selectedPreviewImage: "https://h/s", content: "https://h/c" }, [{ url: "https://h/s", name: "P.png", type: "image" }]],
    ["an audio preview", { nodeName: "P", previewType: "audio" as never, content: "https://h/c" }, [{ url: "https://h/c", name: "P.mp3", type: "audio" }]],
    ["a preview of a picture whose payload spells video", { nodeName: "P", content: PNG_SAYING_VIDEO }, [{ url: PNG_SAYING_VIDEO, name: "P.png", type: "image" }]],
    ["an input of video", { type: "input-image", nodeName: "I", content: "https://h/c", settings: { mediaType: "video" }, _contentAssetId: "c1" }, [{ url: "https://h/c", name: "I.mp4", type: "video", assetIdHint: "c1" }]],
    ["a generated video", { type: "gen-video", nodeName: "G", content: "https://h/c", settings: { _assetId: "s1" }, _contentAssetId: "c1" }, [{ url: "https://h/c", name: "G.mp4", type: "video", assetIdHint: "s1" }]],
    ["a workflow's audio", { type: "rh-app", nodeName: "R", content: "https://h/r.flac" }, [{ url: "https://h/r.flac", name: "R_r.mp3", type: "audio" }]],
    ["a scene's image list", { type: "generate-scene-image", nodeName: "S", settings: { imageUrls: ["https://h/1", "https://h/2"] } }, [
      { url: "https://h/1", name: "S.png", type: "image" },
      { url: "https://h/2", name: "S_2.png", type: "image" },
    ]],
    ["any node with webm content", { type: "gen-image", nodeName: "X", content: "https://h/a.webm" }, [{ url: "https://h/a.webm", name: "X_a.mp4", type: "video" }]],
    ["a node without content", { type: "gen-image", nodeName: "X" }, []],
  ])("%s", (_what, over, items) => {
    expect(collectDownloadItems([node(over)])).toEqual(items);
  });
});

describe("what a double-click opens", () => {
  it.each<[string, unknown, string]>([
    ["https://x.test/a.MOV?sig=1", undefined, "video"],
    ["https://x.test/v?force_video_display=true", undefined, "video"],
    ["data:video/mp4;base64,AAAA", undefined, "video"],
    ["https://x.test/a.flac", undefined, "audio"],
    ["blob:corvalendix://localhost/1", "audio", "audio"],
    ["blob:corvalendix://localhost/1", "video", "video"],
    ["data:image/png;base64,bW92Lm1vdg==.mov", undefined, "image"],
    ["https://x.test/a.png", undefined, "image"],
  ])("%s (%s) is %s", (content, mediaType, kind) => expect(doubleClickKind(content, mediaType)).toBe(kind));
});
