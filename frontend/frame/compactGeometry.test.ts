import { describe, expect, it } from "vitest";
import type { NodeRecord, Rect } from "../canvas/types";
import { isCompactToggleOn } from "../canvas/compactToggle";
import { compactBounds, mapCompactNodesOnto, resizeBoxByCorner, setCompactIds, type CompactCorner } from "./compactGeometry";

const node = (id: string, x: number, y: number, width: number, height: number): NodeRecord => ({
  id, type: "input-image", x, y, width, height, content: "", prompt: "", settings: {}, nodeName: id,
});

const BOX: Rect = { x: 100, y: 100, width: 200, height: 100 };
const far = (r: Rect) => ({ right: r.x + r.width, bottom: r.y + r.height });

describe("compact set", () => {
  it("adds and removes ids", () => {
    const on = setCompactIds(new Set(["a"]), ["b", "c"], true);
    expect([...on].sort()).toEqual(["a", "b", "c"]);
    expect([...setCompactIds(on, ["a", "c", "missing"], false)]).toEqual(["b"]);
  });

  it.each<[string, string[], string[], boolean]>([
    ["every selected node compact", ["a", "b"], ["a", "b", "c"], true],
    ["one selected node not compact", ["a", "x"], ["a", "b"], false],
    ["nothing selected", [], ["a"], false],
  ])("switch with %s → %s", (_n, selected, compact, on) => expect(isCompactToggleOn(selected, new Set(compact))).toBe(on));
});

describe("corner scaling", () => {
  it.each<[CompactCorner, number, number, Rect]>([
    ["nw", -50, -20, { x: 50, y: 80, width: 250, height: 120 }],
    ["nw", 30, 10, { x: 130, y: 110, width: 170, height: 90 }],
    ["ne", 40, -10, { x: 100, y: 90, width: 240, height: 110 }],
    ["se", 20, 30, { x: 100, y: 100, width: 220, height: 130 }],
    ["sw", -10, 50, { x: 90, y: 100, width: 210, height: 150 }],
  ])("%s moved by (%s, %s)", (corner, dx, dy, expected) => expect(resizeBoxByCorner(BOX, corner, dx, dy)).toEqual(expected));

  it("keeps the south-east corner in place when the north-west corner moves, even past it", () => {
    for (const [dx, dy] of [[-80, -80], [60, 30], [500, 500]] as const) {
      const r = resizeBoxByCorner(BOX, "nw", dx, dy);
      expect(far(r)).toEqual(far(BOX));
      expect(r.width).toBeGreaterThanOrEqual(40);
      expect(r.height).toBeGreaterThanOrEqual(40);
    }
    expect(resizeBoxByCorner(BOX, "nw", 500, 500)).toEqual({ x: 260, y: 160, width: 40, height: 40 });
  });

  it("keeps the north-west corner in place when the south-east one shrinks past it", () => {
    expect(resizeBoxByCorner(BOX, "se", -500, -500)).toEqual({ x: 100, y: 100, width: 40, height: 40 });
  });
});

describe("mapping the set onto a box", () => {
  const nodes = [node("a", 100, 100, 100, 50), node("b", 200, 150, 100, 50), node("out", 0, 0, 10, 10)];
  const ids = new Set(["a", "b"]);

  it("measures the set's existing nodes only", () => {
    expect(compactBounds(nodes, new Set(["a", "b", "deleted"]))).toEqual(BOX);
    expect(compactBounds(nodes, new Set(["deleted"]))).toBeNull();
  });

  it("scales positions and sizes by the ratio and leaves others alone", () => {
    const next = mapCompactNodesOnto(nodes, ids, { x: 0, y: 0, width: 400, height: 200 });
    expect(next.map(({ id, x, y, width, height }) => ({ id, x, y, width, height }))).toEqual([
      { id: "a", x: 0, y: 0, width: 200, height: 100 },
      { id: "b", x: 200, y: 100, width: 200, height: 100 },
      { id: "out", x: 0, y: 0, width: 10, height: 10 },
    ]);
    expect(next[2]).toBe(nodes[2]);
  });

  it("keeps every node at least 40 on a side", () => {
    const next = mapCompactNodesOnto(nodes, ids, { x: 100, y: 100, width: 40, height: 40 });
    for (const n of next.slice(0, 2)) {
      expect(n.width).toBe(40);
      expect(n.height).toBe(40);
    }
  });

  it("a north-west drag maps the set so its south-east corner stays", () => {
    const next = mapCompactNodesOnto(nodes, ids, resizeBoxByCorner(BOX, "nw", -100, -50));
    const b = compactBounds(next, ids)!;
    expect(far(b)).toEqual(far(BOX));
    expect(b).toEqual({ x: 0, y: 50, width: 300, height: 150 });
  });

  it("leaves nodes unchanged when the set has no extent", () => {
    const flat = [node("a", 10, 10, 0, 0)];
    expect(mapCompactNodesOnto(flat, new Set(["a"]), BOX)).toBe(flat);
  });
});
