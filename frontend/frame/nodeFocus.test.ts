import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { easeInOutCubic, findLocateTarget, isMediaNode, mediaNodesInOrder, pickFocusTarget, rippleDiameter, viewCentredOn } from "./nodeFocus";

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 300, height: 200, content: "", prompt: "", settings: {}, nodeName: id, ...over,
});

describe("media nodes", () => {
  it.each<[string, NodeRecord & { previewMjVideos?: string[] }, boolean]>([
    ["image input with content", node("a", "input-image", { content: "data:image/png;base64,AA" }), true],
    ["image input with blanks only", node("a", "input-image", { content: "  \n" }), false],
    ["preview with grid images", node("a", "preview", { previewMjImages: ["u"] }), true],
    ["preview with videos", { ...node("a", "preview"), previewMjVideos: ["v"] }, true],
    ["preview with content", node("a", "preview", { content: "u" }), true],
    ["empty preview", node("a", "preview", { previewMjImages: [] }), false],
    ["generation node with content", node("a", "gen-image", { content: "u" }), false],
  ])("%s → %s", (_n, n, expected) => expect(isMediaNode(n)).toBe(expected));

  it("orders by y, then x", () => {
    const nodes = [
      node("low", "input-image", { content: "u", x: 0, y: 500 }),
      node("right", "input-image", { content: "u", x: 400, y: 0 }),
      node("text", "text-node", { x: 0, y: 0 }),
      node("left", "preview", { content: "u", x: 10, y: 0 }),
    ];
    expect(mediaNodesInOrder(nodes).map((n) => n.id)).toEqual(["left", "right", "low"]);
  });
});

describe("focus target", () => {
  const media = ["a", "b", "c"].map((id) => node(id, "input-image", { content: "u" }));
  it.each<[string, string | null, boolean, string | null]>([
    ["Tab after the first", "a", false, "b"],
    ["Tab from the last wraps to the first", "c", false, "a"],
    ["Shift+Tab from the first wraps to the last", "a", true, "c"],
    ["Shift+Tab goes back one", "b", true, "a"],
    ["Tab with nothing active takes the first", null, false, "a"],
    ["Tab with a non-media node active takes the first", "text", false, "a"],
    ["Shift+Tab with no active media node takes the last", "text", true, "c"],
  ])("%s", (_n, active, backwards, expected) => expect(pickFocusTarget(media, active, backwards)?.id ?? null).toBe(expected));

  it("finds nothing without media nodes", () => {
    expect(pickFocusTarget([], "a", false)).toBeNull();
    expect(pickFocusTarget([], null, true)).toBeNull();
  });
});

describe("view and ripple", () => {
  it.each([
    [0, 0],
    [0.25, 0.0625],
    [0.5, 0.5],
    [0.75, 0.9375],
    [1, 1],
  ])("ease(%s) = %s", (t, v) => expect(easeInOutCubic(t)).toBeCloseTo(v, 10));

  it("is monotonic and symmetric", () => {
    for (let t = 0; t < 1; t += 0.05) {
      expect(easeInOutCubic(t + 0.05)).toBeGreaterThanOrEqual(easeInOutCubic(t));
      expect(easeInOutCubic(t) + easeInOutCubic(1 - t)).toBeCloseTo(1, 10);
    }
  });

  it.each<[string, Partial<NodeRecord>, { x: number; y: number }]>([
    ["sized node at zoom 2", { x: 100, y: 50, width: 200, height: 100 }, { x: 500 - 200 * 2, y: 300 - 100 * 2 }],
    ["missing size counts as 320 × 200", { x: 100, y: 50, width: 0, height: 0 }, { x: 500 - 260 * 2, y: 300 - 150 * 2 }],
  ])("centres a %s in the viewport", (_n, over, expected) => {
    expect(viewCentredOn(node("n", "preview", over), { x: 7, y: 9, zoom: 2 }, { width: 1000, height: 600 })).toEqual({ ...expected, zoom: 2 });
  });

  it.each<[number, number, number]>([
    [50, 40, 140],
    [200, 100, 270],
    [300, 600, 600],
    [0, 0, 432],
  ])("ripple of %s × %s is %s wide", (width, height, d) => expect(rippleDiameter({ width, height })).toBeCloseTo(d, 10));
});

describe("locate a history entry", () => {
  const nodes = [node("gen", "gen-image"), node("other", "preview"), node("p1", "preview"), node("p2", "preview")];
  const connections: ConnectionRecord[] = [
    { id: "c0", from: "x", to: "other" },
    { id: "c1", from: "gen", to: "p2" },
    { id: "c2", from: "gen", to: "p1" },
  ];
  it.each<[string, { targetPreviewId?: string; sourceNodeId?: string }, string | null]>([
    ["its preview", { targetPreviewId: "p2", sourceNodeId: "gen" }, "p2"],
    ["its source when no preview is named", { sourceNodeId: "gen" }, "gen"],
    ["the first preview that source feeds when its preview is gone", { targetPreviewId: "gone", sourceNodeId: "gen" }, "p1"],
    ["nothing when the preview is gone and no source is named", { targetPreviewId: "gone" }, null],
    ["nothing when neither is on the canvas", { targetPreviewId: "gone", sourceNodeId: "gone too" }, null],
    ["nothing for an entry without either", {}, null],
  ])("goes to %s", (_n, item, expected) => expect(findLocateTarget(item, nodes, connections)?.id ?? null).toBe(expected));
});
