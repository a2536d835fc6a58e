import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { extractLargeMedia, findPlaceholders, insertOffset, isMediaReference, prepareInsert, stripVideoMedia, stripWorkflowMedia } from "./projectSnapshot";

const node = (over: Partial<NodeRecord> & Record<string, unknown>): NodeRecord =>
  ({ id: "n", type: "input-image", x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: "", ...over }) as NodeRecord;

describe("workflow-only stripping", () => {
  it.each([
    ["data:image/png;base64,AAAA", true],
    ["data:audio/mp3;base64,AAAA", true],
    ["blob:http://x/1", true],
    ["https://cdn.example/a/b.JPG?sig=1", true],
    ["https://cdn.example/image/abc", true],
    ["http://cdn.example/clip.m4a", true],
    ["https://example.com/page.html", false],
    ["data:text/plain,hello", false],
    ["a cat on a mat", false],
  ])("%s is media: %s", (text, media) => expect(isMediaReference(text)).toBe(media));

  it("empties node media but keeps settings other than the named media lists", () => {
    const ref = "data:image/png;base64,REF";
    const [out] = stripWorkflowMedia([
      node({
        content: "data:image/png;base64,AAAA",
        prompt: "keep me",
        settings: {
          referenceImages: [ref],
          storyboard: { shots: [{ image_url: "https://x/a.png" }] },
          inputMedia: [{ url: "https://x/a.png", kind: "image" }, { kind: "none" }],
          generatedImages: [{ thumbUrl: "blob:t", fullUrl: "https://x/f.png", id: 1 }],
          canvasData: { images: [{ src: "data:image/png;base64,C", x: 3 }], strokes: [] },
          _blobUrl: "blob:b",
        },
        frames: [{ url: "https://x/f1.webp", t: 1 }],
        shots: [{ image_url: "https://x/s.png", video_url: "https://x/s.mp4", text: "shot" }],
        extra: { nested: ["blob:z", "plain"] },
      }),
    ]);
    const o = out as unknown as Record<string, unknown> & { settings: Record<string, unknown> };
    expect(o.content).toBe("");
    expect(o.prompt).toBe("keep me");
    expect(o.settings.referenceImages).toEqual([ref]);
    expect(o.settings.storyboard).toEqual({ shots: [{ image_url: "https://x/a.png" }] });
    expect(o.settings.inputMedia).toEqual([{ url: "", kind: "image" }, { kind: "none" }]);
    expect(o.settings.generatedImages).toEqual([{ thumbUrl: "", fullUrl: "", id: 1 }]);
    expect(o.settings.canvasData).toEqual({ images: [{ src: "", x: 3 }], strokes: [] });
    expect(o.settings._blobUrl).toBe("");
    expect(o.frames).toEqual([{ url: "", t: 1 }]);
    expect(o.shots).toEqual([{ image_url: "", video_url: "", text: "shot" }]);
    expect(o.extra).toEqual({ nested: ["", "plain"] });
  });

  it("video stripping touches only video nodes", () => {
    const [video, image] = stripVideoMedia([
      node({ id: "v", type: "gen-video", content: "https://x/v.mp4", videoPosterUrl: "p", videoMeta: { d: 1 }, shots: [{ video_url: "u", image_url: "i" }] }),
      node({ id: "i", content: "https://x/a.png" }),
    ]);
    expect(video).toMatchObject({ content: "", videoPosterUrl: "", shots: [{ video_url: "", image_url: "i" }] });
    expect(video).not.toHaveProperty("videoMeta");
    expect(image!.content).toBe("https://x/a.png");
  });
});

describe("large-media placeholders", () => {
  it("numbers media breadth-first, so a shallower medium comes first", () => {
    const big = (c: string) => `data:image/png;base64,${c.repeat(300_001)}`;
    const snap = { a: { deep: big("A") }, b: big("B"), list: [big("C"), "short"] };
    const taken = extractLargeMedia(snap);
    expect(taken.map((t) => [t.key, t.data.slice(22, 23)])).toEqual([["asset_0", "B"], ["asset_1", "A"], ["asset_2", "C"]]);
    expect(snap.b).toEqual({ __projectAsset: true, key: "asset_0" });
    expect(findPlaceholders(JSON.parse(JSON.stringify(snap))).map((p) => p.key)).toEqual(["asset_0", "asset_1", "asset_2"]);
  });
});

describe("insert", () => {
  it.each([
    ["an empty canvas", [], { dx: 80, dy: 80 }],
    ["a right edge at 1000", [node({ x: 900, width: 100 }), node({ x: 10, width: 50 })], { dx: 1080, dy: 0 }],
    ["a node without width", [node({ x: 500, width: undefined as unknown as number })], { dx: 780, dy: 0 }],
  ])("offset on %s", (_, nodes, offset) => expect(insertOffset(nodes)).toEqual(offset));

  it("gives new ids, keeps inner connections and non-empty groups, drops the run trigger", () => {
    let n = 0;
    const out = prepareInsert(
      {
        nodes: [node({ id: "a", x: 10, y: 20 }), node({ id: "b", type: "custom-agent", settings: { _executeTrigger: 5, _agentRunning: true } })],
        connections: [{ id: "c1", from: "a", to: "b" }, { id: "c2", from: "a", to: "gone" }],
        view: { x: 0, y: 0, zoom: 1 },
        groups: [
          { id: "g1", name: "G", color: "#fff", nodeIds: ["a", "gone"], createdAt: 0, updatedAt: 0, collapsedX: 5, collapsedY: 6 },
          { id: "g2", name: "E", color: "#fff", nodeIds: ["gone"], createdAt: 0, updatedAt: 0 },
        ],
        canvasTextBoxes: [],
        canvasDoodleStrokes: [],
      },
      [node({ x: 900, width: 100 })],
      () => `new${n++}`,
      42,
    );
    expect(out.nodes.map((x) => [x.id, x.x, x.y])).toEqual([["new0", 1090, 20], ["new1", 1080, 0]]);
    expect(out.nodes[1]!.settings).toEqual({ _agentRunning: false });
    expect(out.nodes[0]).toMatchObject({ _nodeUpdateTime: 42 });
    expect(out.connections).toEqual([{ id: "new2", from: "new0", to: "new1" }]);
    expect(out.groups).toEqual([expect.objectContaining({ id: "new3", nodeIds: ["new0"], collapsedX: 1085, collapsedY: 6 })]);
  });
});
