import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { derivePromptPreview } from "./promptPreview";

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 300, height: 200, content: "", prompt: "", settings: {}, nodeName: id, ...over,
});

const nodes: NodeRecord[] = [
  node("img1", "input-image", { content: "one.png" }),
  node("img2", "input-image", { content: "two.png" }),
  node("gen", "gen-image", { prompt: "  a cat on a roof \n" }),
  node("genSettings", "gen-video", { settings: { prompt: " from settings " } }),
  node("ordered", "rh-app", { prompt: "p", settings: { inputImageOrder: ["two.png", "one.png"] } }),
  node("stale", "rh-comfy", { prompt: "p", settings: { inputImageOrder: ["two.png", "gone.png"] } }),
  node("pv", "preview", { content: "result.png" }),
  node("orphan", "preview", { content: "result.png" }),
  node("urlOnly", "input-image", { settings: { imageUrl: "https://x/y.png" } }),
  node("text", "text-node", { prompt: "words" }),
  node("video", "video-input", { content: "clip.mp4" }),
];
const link = (from: string, to: string): ConnectionRecord => ({ id: `${from}-${to}`, from, to });
const connections: ConnectionRecord[] = [
  link("img1", "gen"), link("img2", "gen"),
  link("img1", "ordered"), link("img2", "ordered"),
  link("img1", "stale"), link("img2", "stale"),
  link("gen", "pv"), link("genSettings", "pv"),
];

describe("prompt preview", () => {
  it.each<[string, string, { prompt: string; inputImageUrls: string[] } | null]>([
    ["a preview shows its first source's prompt and inputs", "pv", { prompt: "a cat on a roof", inputImageUrls: ["one.png", "two.png"] }],
    ["a preview without a source shows nothing", "orphan", { prompt: "", inputImageUrls: [] }],
    ["a generation node shows its own trimmed prompt and inputs", "gen", { prompt: "a cat on a roof", inputImageUrls: ["one.png", "two.png"] }],
    ["the setting prompt stands in for an empty one", "genSettings", { prompt: "from settings", inputImageUrls: [] }],
    ["the user's input order wins when it still fits", "ordered", { prompt: "p", inputImageUrls: ["two.png", "one.png"] }],
    ["a stale input order falls back to connection order", "stale", { prompt: "p", inputImageUrls: ["one.png", "two.png"] }],
    ["an image input shows its picture and no prompt", "img1", { prompt: "", inputImageUrls: ["one.png"] }],
    ["an image input without content shows its image URL", "urlOnly", { prompt: "", inputImageUrls: ["https://x/y.png"] }],
    ["a type without a preview rule opens nothing", "text", null],
    ["a video input opens nothing", "video", null],
    ["a missing node opens nothing", "nobody", null],
  ])("%s", (_n, id, expected) => expect(derivePromptPreview(id, nodes, connections)).toEqual(expected));
});
