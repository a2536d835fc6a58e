import { describe, expect, it, vi } from "vitest";
import { addConnection, connectionForDrop, flashNode, hasInputPoint, hasOutputConnector, withPreviewLink, type ConnectionDrag } from "./connections";
import { createInputQueries, groupKeyframesByTime, isVideoUrl } from "./inputs";
import type { ConnectionRecord, NodeRecord } from "./types";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});
const c = (id: string, from: string, to: string, inputType?: string): ConnectionRecord => (inputType ? { id, from, to, inputType } : { id, from, to });

describe("adding a connection", () => {
  const existing = [c("old-veo", "img1", "gen", "veo_start"), c("old-user", "t1", "agent", "agent_user_input"), c("old-default", "a", "gen")];
  it.each<[string, ConnectionRecord, string[]]>([
    ["a named single-source port replaces its earlier source", c("new", "img2", "gen", "veo_start"), ["old-user", "old-default", "new"]],
    ["a multi-connect port keeps earlier sources", c("new", "t2", "agent", "agent_user_input"), ["old-veo", "old-user", "old-default", "new"]],
    ["the default port keeps earlier sources", c("new", "b", "gen"), ["old-veo", "old-user", "old-default", "new"]],
    ["\"default\" is stored as no port", c("new", "b", "gen", "default"), ["old-veo", "old-user", "old-default", "new"]],
    ["the same port on another node is untouched", c("new", "img2", "gen2", "veo_start"), ["old-veo", "old-user", "old-default", "new"]],
    ["an identical connection is added again", c("new", "a", "gen"), ["old-veo", "old-user", "old-default", "new"]],
  ])("%s", (_n, added, ids) => {
    const next = addConnection(existing, added);
    expect(next.map((x) => x.id)).toEqual(ids);
    expect(next.at(-1)).toEqual(added.inputType === "default" ? { id: "new", from: "b", to: "gen" } : added);
  });
});

describe("a release on a node", () => {
  const source: ConnectionDrag = { kind: "source", nodeId: "s" };
  const target: ConnectionDrag = { kind: "target", nodeId: "t", inputType: "veo_end" };
  const defaultTarget: ConnectionDrag = { kind: "target", nodeId: "t", inputType: "default" };
  it.each<[string, ConnectionDrag, string, "input" | "output" | "frame", ReturnType<typeof connectionForDrop>]>([
    ["source on an input point", source, "x", "input", { from: "s", to: "x", flash: { nodeId: "x", side: "left" } }],
    ["source on a frame", source, "x", "frame", { from: "s", to: "x" }],
    ["source on an output", source, "x", "output", null],
    ["source on itself", source, "s", "frame", null],
    ["target port on an input point", target, "x", "input", { from: "x", to: "t", inputType: "veo_end", flash: { nodeId: "t", side: "right" } }],
    ["target port on an output", target, "x", "output", { from: "x", to: "t", inputType: "veo_end", flash: { nodeId: "t", side: "left" } }],
    ["default target on a frame", defaultTarget, "x", "frame", { from: "x", to: "t", inputType: undefined }],
    ["target on itself", target, "t", "output", null],
  ])("%s", (_n, drag, x, spot, expected) => expect(connectionForDrop(drag, x, spot)).toEqual(expected));

  it("replaces the port's source whichever way the drag went", () => {
    // dragged from the second image's input side onto the same port: the earlier image must go
    let cs = addConnection([], { id: "1", ...connectionForDrop(target, "img1", "output")! });
    cs = addConnection(cs, { id: "2", ...connectionForDrop(target, "img2", "input")! });
    expect(cs).toEqual([{ id: "2", from: "img2", to: "t", inputType: "veo_end" }]);
  });

  it("links a source to the preview it feeds", () => {
    const nodes = [node("g", "gen-image", { settings: { model: "m" } }), node("p", "preview"), node("t", "text-node")];
    expect(withPreviewLink(nodes, "g", "p")[0]?.settings).toEqual({ model: "m", selectedPreviewId: "p" });
    expect(withPreviewLink(nodes, "g", "t")).toBe(nodes);
  });

  it("announces the glow and survives a failing listener", () => {
    const seen = vi.fn();
    window.addEventListener("nodeConnectionFlash", (e) => seen((e as CustomEvent).detail));
    flashNode("n", "left");
    expect(seen).toHaveBeenCalledWith({ nodeId: "n", mode: "commit", side: "left" });
  });

  it.each([["input-image", false, true], ["text-node", true, true], ["gen-music", true, false], ["inpaint-stitch", true, false]])(
    "%s has input %s and output %s",
    (type, input, output) => {
      expect(hasInputPoint(type)).toBe(input);
      expect(hasOutputConnector(type)).toBe(output);
    },
  );
});

describe("input queries", () => {
  const nodes = [
    node("canvas", "canvas-node", { settings: { canvasData: { layers: [] } } }),
    node("prev", "preview", { previewMjImages: ["m1", "m2"], content: "c" }),
    node("cam", "camera-movement", { content: "ignored" }),
    node("rh", "rh-app", { settings: { generatedImages: [{ fullUrl: "r1", assetId: "a1" }, { fullUrl: "r2" }] } }),
    node("music", "gen-music", { settings: { audioUrl: "song.mp3", _audioAssetId: "au" } }),
    node("img", "input-image", { content: "https://x/clip.MP4?sig=1" }),
    node("txt", "text-node", { prompt: "  提示  ", settings: { text: "" } }),
    node("vin", "video-input", { content: "blob:v" }),
    node("target", "gen-image"),
  ];
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const conns = [
    c("1", "canvas", "target"), c("2", "prev", "target"), c("3", "cam", "target"), c("4", "rh", "target"),
    c("5", "music", "target"), c("6", "img", "target", "default"), c("7", "txt", "target", "agent_user_input"),
    c("8", "gone", "target"), c("9", "vin", "target", "oref"),
  ];
  const q = createInputQueries(conns, byId);

  it("collects media of the default-port sources in connection order, skipping directors", () => {
    expect(q.getConnectedInputImages("target")).toEqual(["canvas-node:canvas", "m1", "r1", "r2", "song.mp3", "https://x/clip.MP4?sig=1"]);
    expect(q.getConnectedInputItems("target")).toEqual([
      { url: "canvas-node:canvas", type: "image", assetId: undefined },
      { url: "m1", type: "image", assetId: undefined },
      { url: "r1", type: "image", assetId: "a1" },
      { url: "r2", type: "image", assetId: undefined },
      { url: "song.mp3", type: "audio", assetId: "au" },
      { url: "https://x/clip.MP4?sig=1", type: "video", assetId: undefined },
    ]);
    expect(q.getConnectedDirectorNodes("target").map((n) => n.id)).toEqual(["cam"]);
    expect(q.hasMultiImageSource("target")).toBe(true);
  });

  it("answers per port", () => {
    // only the port's first source counts: here a drawing without an exported picture
    expect(q.getConnectedImageForInput("target", "default")).toBeNull();
    expect(createInputQueries([c("p", "prev", "target")], byId).getConnectedImageForInput("target", "default")).toBe("m1");
    expect(q.getConnectedImageForInput("target", "oref")).toBe("blob:v");
    expect(q.getConnectedImageForInput("target", "sref")).toBeNull();
    expect(q.getConnectedTextForInput("target", "agent_user_input")).toBe("提示");
    expect(q.getConnectedTextForInput("target", "default")).toBeNull();
  });

  it("finds video sources on any port", () => {
    expect(q.getConnectedVideoInputNode("target")?.id).toBe("img");
    expect(q.getConnectedVideoAnalyzeNode("target")).toBeNull();
  });

  it.each([["data:video/mp4;base64,xx", true], ["a/b.webm", true], ["x.png?v=.mp4", false], ["https://h/p?force_video_display=true", true], ["noext", false]])(
    "isVideoUrl(%j) is %s",
    (u, v) => expect(isVideoUrl(u)).toBe(v),
  );

  it("groups keyframes by time from each group's first", () => {
    const times = (gs: Array<Array<{ time: number }>>) => gs.map((g) => g.map((k) => k.time));
    expect(times(groupKeyframesByTime([6, 2.5, 0, 3, 1].map((time) => ({ time })), 2))).toEqual([[0, 1], [2.5, 3], [6]]);
    expect(groupKeyframesByTime([], 2)).toEqual([]);
  });
});
