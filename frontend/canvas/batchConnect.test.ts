import { describe, expect, it } from "vitest";
import { batchConnectDial, batchConnectionsTo, batchLineAnchors, dialActivation, reverseBatchConnectDial } from "./batchConnect";
import type { NodeRecord } from "./types";

const node = (id: string, type: string, x: number, y: number, content = ""): NodeRecord => ({
  id, type, x, y, width: 100, height: 100, content, prompt: "", settings: {}, nodeName: id,
});

describe("batch-connect dials", () => {
  const nodes = [node("img1", "input-image", 0, 0, "data:image/png;base64,AA"), node("img2", "input-image", 0, 200, "a.png"), node("empty", "input-image", 300, 0), node("text", "text-node", -200, 100)];

  it("with two image inputs among three selected, the batch dial sits right of those two", () => {
    const dial = batchConnectDial(nodes, new Set(["img1", "img2", "text"]));
    expect(dial).toEqual({ ids: ["img1", "img2"], bounds: { x: 0, y: 0, width: 100, height: 300 }, position: { x: 130, y: 150 } });
  });

  it("with one image input the batch dial is absent and the reverse one sits left of all three", () => {
    const selected = new Set(["img1", "empty", "text"]);
    expect(batchConnectDial(nodes, selected)).toBeNull();
    expect(reverseBatchConnectDial(nodes, selected)).toEqual({
      ids: ["img1", "empty", "text"], bounds: { x: -200, y: 0, width: 600, height: 200 }, position: { x: -230, y: 100 },
    });
  });

  it("needs two selected nodes that still exist", () => {
    expect(reverseBatchConnectDial(nodes, new Set(["img1", "gone"]))).toBeNull();
  });

  it.each([
    ["Shift with the batch dial available", true, false, 2, true, { batch: true, reverse: false }],
    ["Shift without it", true, false, 3, false, { batch: false, reverse: true }],
    ["no Shift", false, false, 3, true, { batch: false, reverse: false }],
    ["a box selection running", true, true, 3, true, { batch: false, reverse: false }],
    ["one selected node", true, false, 1, false, { batch: false, reverse: false }],
  ])("%s", (_, shift, boxing, count, hasBatch, expected) => {
    const batch = hasBatch ? batchConnectDial(nodes, new Set(["img1", "img2"])) : null;
    expect(dialActivation(shift, boxing, count, batch)).toEqual(expected);
  });
});

describe("batch releases", () => {
  it.each([
    ["sources onto a node", { kind: "sources" as const, ids: ["a", "b"] }, "x", [{ from: "a", to: "x" }, { from: "b", to: "x" }]],
    ["sources onto one of themselves", { kind: "sources" as const, ids: ["a", "b"] }, "a", [{ from: "b", to: "a" }]],
    ["targets from a node", { kind: "targets" as const, ids: ["a", "b"] }, "x", [{ from: "x", to: "a" }, { from: "x", to: "b" }]],
    ["targets from one of themselves", { kind: "targets" as const, ids: ["a", "b"] }, "b", [{ from: "b", to: "a" }]],
  ])("%s", (_, drag, x, expected) => expect(batchConnectionsTo(drag, x)).toEqual(expected));

  it("anchors lines at outputs of sources and inputs of targets, in screen pixels", () => {
    const byId = new Map([["a", node("a", "input-image", 10, 20)]]);
    const view = { x: 5, y: 7, zoom: 2 };
    expect(batchLineAnchors({ kind: "sources", ids: ["a", "gone"] }, byId, view)).toEqual([{ x: 225, y: 147 }]);
    expect(batchLineAnchors({ kind: "targets", ids: ["a"] }, byId, view)).toEqual([{ x: 25, y: 147 }]);
  });
});
