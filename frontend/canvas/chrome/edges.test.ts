import { beforeEach, describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../types";
import {
  cachedCurvePath, computeEdgePath, connectingLinePath, connectionsToDraw, flowHeadColor, flowTailColor, getCachedNodeGeometry,
  isFlowActive, nearestPointOnCurve, nodeGeometryCache, parseCurve, pathCacheSize, positionFromTransform, renderedEdgePath,
  setCachedNodePosition, setCachedNodeSize, updateEdgePaths,
} from "./edges";

const node = (id: string, x: number, y: number, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type: "text-node", x, y, width: 100, height: 80, content: "", prompt: "", settings: {}, nodeName: "", ...extra,
});
const conn = (id: string, from: string, to: string, inputType?: string): ConnectionRecord => ({ id, from, to, ...(inputType ? { inputType } : {}) });
const VIEW = { x: 0, y: 0, zoom: 1 };

beforeEach(() => nodeGeometryCache.clear());

describe("the curve", () => {
  it.each([
    ["10 px apart: control points stand 50 out", node("a", 0, 0), node("b", 110, 0), VIEW, "M 100 40 C 150 40, 60 40, 110 40"],
    ["far apart: half the distance", node("a", 0, 0), node("b", 500, 100), VIEW, "M 100 40 C 300 40, 300 140, 500 140"],
    ["in screen pixels", node("a", 0, 0), node("b", 500, 0), { x: 10, y: 20, zoom: 0.5 }, "M 60 40 C 160 40, 160 40, 260 40"],
  ])("%s", (_, a, b, view, want) => expect(computeEdgePath(a, b, view).pathD).toBe(want));

  it("the middle is the average of the ends; the cache wins over the record", () => {
    setCachedNodePosition("b", 300, 0);
    setCachedNodeSize("b", 100, 200);
    const r = computeEdgePath(node("a", 0, 0), node("b", 999, 999), VIEW);
    expect([r.midX, r.midY]).toEqual([200, 70]);
  });

  it("a collapsed collection member ends 80 left of the card", () => {
    const endpoints = new Map([["b", { output: { x: 480, y: 300 }, input: { x: 320, y: 300 } }]]);
    expect(renderedEdgePath(node("a", 0, 0), undefined, VIEW, undefined, endpoints.get("b")!.input)).toBe("M 100 40 C 210 40, 210 300, 320 300");
  });

  it("a saved custom size moves the output point", () => {
    const a = node("a", 0, 0, { settings: { hasCustomSize: true, savedNodeWidth: 500, savedNodeHeight: 400 } });
    expect(renderedEdgePath(a, node("b", 700, 0), VIEW)).toBe("M 500 200 C 600 200, 600 40, 700 40");
  });

  it.each([
    [false, "M 0 0 C 50 0, 50 10, 100 10"],
    [true, "M 0 0 C -50 0, 150 10, 100 10"],
  ])("drag line reversed=%s", (rev, want) => expect(connectingLinePath(0, 0, 100, 10, rev)).toBe(want));

  it("the nearest point on a straight curve is the foot of the pointer", () => {
    const c = parseCurve("M 0 0 C 100 0, 200 0, 300 0")!;
    const q = nearestPointOnCurve(c, { x: 150, y: 30 });
    expect(q.x).toBeCloseTo(150, 0);
    expect(q.y).toBeCloseTo(0);
  });
});

describe("caches", () => {
  it("a redraw at another zoom empties the node box cache", () => {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.innerHTML = `<g data-connection-id="c"><path class="edge-hit-path"/><path class="edge-main"/></g>`;
    setCachedNodePosition("a", 0, 0);
    setCachedNodePosition("b", 400, 0);
    updateEdgePaths([conn("c", "a", "b")], VIEW, svg);
    expect(svg.querySelector(".edge-main")!.getAttribute("d")).toBe("M 260 130 C 330 130, 330 130, 400 130");
    updateEdgePaths([conn("c", "a", "b")], { x: 0, y: 0, zoom: 1.0000005 }, svg);
    expect(getCachedNodeGeometry("a")).not.toBeNull();
    updateEdgePaths([conn("c", "a", "b")], { x: 0, y: 0, zoom: 2 }, svg);
    expect(getCachedNodeGeometry("a")).toBeNull();
  });

  it("the moving node's given position is used and cached; both paths of the group get it", () => {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.innerHTML = `<g data-connection-id="c"><path/><path/></g>`;
    setCachedNodeSize("a", 100, 80);
    setCachedNodePosition("b", 400, 0);
    updateEdgePaths([conn("c", "a", "b")], VIEW, svg, 1, "a", { x: 50, y: 10 });
    expect(getCachedNodeGeometry("a")).toEqual({ x: 50, y: 10, width: 100, height: 80 });
    const ds = [...svg.querySelectorAll("path")].map((p) => p.getAttribute("d"));
    expect(ds).toEqual(Array(2).fill("M 150 50 C 275 50, 275 130, 400 130"));
  });

  it("the path cache keeps at most 1000 entries and keys on rounded coordinates", () => {
    for (let i = 0; i < 1100; i++) cachedCurvePath(i, 0, i + 500, 0);
    expect(pathCacheSize()).toBe(1000);
    expect(cachedCurvePath(0.4, 0, 500.2, 0)).toBe(cachedCurvePath(0, 0, 500, 0));
  });

  it.each([
    ["translate3d(12.5px, -3px, 0)", { x: 12.5, y: -3 }],
    ["matrix(1, 0, 0, 1, 40, 60)", { x: 40, y: 60 }],
    ["none", null],
  ])("position from %s", (t, want) => expect(positionFromTransform(t)).toEqual(want));
});

describe("flow highlight", () => {
  const gen = node("g", 0, 0, { type: "gen-image", isGenerating: true, settings: { _autoCreatedPreviewId: "p2" } });
  const nodes = [gen, node("p1", 300, 0, { type: "preview" }), node("p2", 300, 200, { type: "preview" }), node("t", 300, 400)];
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const cs = [conn("c1", "g", "p1"), conn("c2", "g", "p2"), conn("c3", "g", "t")];

  it("only the connection into the auto-created preview flows", () => {
    expect(cs.map((c) => isFlowActive(c, cs, byId))).toEqual([false, true, false]);
  });

  it("without a chosen preview, the last connected preview; nothing when idle", () => {
    const free = { ...gen, settings: {} };
    const m = new Map(byId).set("g", free);
    expect(cs.map((c) => isFlowActive(c, cs, m))).toEqual([false, true, false]);
    m.set("g", { ...free, isGenerating: false });
    expect(cs.map((c) => isFlowActive(c, cs, m))).toEqual([false, false, false]);
  });

  it.each([
    [undefined, true, "#f8fafc", "#57575a"],
    ["oref", true, "#22c55e", "#1b482e"],
    [undefined, false, "#60a5fa", "#b7d7fd"],
    ["veo_end", false, "#a855f7", "#d8b3fb"],
  ])("port %s dark=%s: head %s tail %s", (port, dark, head, tail) => {
    expect(flowHeadColor(port, dark)).toBe(head);
    expect(flowTailColor(head, dark)).toBe(tail);
  });
});

describe("which connections are drawn", () => {
  const make = (count: number) => {
    const nodes = [node("a", 0, 0), node("b", 300, 0), node("far1", 90000, 0), node("far2", 90500, 0)];
    const cs = Array.from({ length: count - 1 }, (_, i) => conn(`c${i}`, "a", "b"));
    cs.push(conn("far", "far1", "far2"));
    return { byId: new Map(nodes.map((n) => [n.id, n])), cs };
  };
  it.each([
    [150, false],
    [99, true],
  ])("with %d connections the far one is drawn: %s", (count, drawn) => {
    const { byId, cs } = make(count);
    expect(connectionsToDraw(cs, byId, VIEW, 1200, 800, false).some((c) => c.id === "far")).toBe(drawn);
  });
  it("none while hidden, none with a missing end", () => {
    const { byId, cs } = make(5);
    expect(connectionsToDraw(cs, byId, VIEW, 1200, 800, true)).toEqual([]);
    expect(connectionsToDraw([conn("x", "a", "gone")], byId, VIEW, 1200, 800, false)).toEqual([]);
  });
});
