import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { ALIGN_MODES, alignNodes, type AlignMode } from "./alignment";

const node = (id: string, x: number, y: number, width: number, height = 100): NodeRecord => ({
  id, type: "text-node", x, y, width, height, content: "", prompt: "", settings: {}, nodeName: id,
});
const at = (ns: NodeRecord[]) => ns.map((n) => [n.id, n.x, n.y]);

describe("alignNodes", () => {
  const three = [node("a", 0, 10, 100), node("b", 250, 40, 200), node("c", 500, 70, 300, 50)];

  it.each<[AlignMode, Array<[string, number, number]>]>([
    ["distribute-horizontal", [["a", 0, 10], ["b", 142, 10], ["c", 384, 10]]],
    ["distribute-vertical", [["a", 0, 10], ["b", -50, 172], ["c", -100, 334]]],
    ["align-left", [["a", 0, 10], ["b", 0, 40], ["c", 0, 70]]],
    ["align-right", [["a", 700, 10], ["b", 600, 40], ["c", 500, 70]]],
    ["align-top", [["a", 0, 10], ["b", 250, 10], ["c", 500, 10]]],
    ["align-bottom", [["a", 0, 40], ["b", 250, 40], ["c", 500, 90]]],
    ["align-center-x", [["a", 350, 10], ["b", 300, 40], ["c", 250, 70]]],
    ["align-center-y", [["a", 0, 25], ["b", 250, 25], ["c", 500, 50]]],
    ["distribute-horizontal-bottom", [["a", 0, 10], ["b", 142, 10], ["c", 384, 60]]],
    ["distribute-vertical-right", [["a", 100, 10], ["b", 0, 172], ["c", -100, 334]]],
  ])("%s", (mode, expected) => {
    expect(at(alignNodes(three, ["a", "b", "c"], null, mode))).toEqual(expected);
  });

  it("leaves nodes outside the affected set untouched and counts the active node", () => {
    const ns = [...three, node("z", 999, 999, 10)];
    const out = alignNodes(ns, ["a", "b"], "c", "align-top");
    expect(at(out).slice(0, 3).map((r) => r[2])).toEqual([10, 10, 10]);
    expect(out[3]).toBe(ns[3]);
  });

  it("needs two nodes to align and three to distribute", () => {
    expect(alignNodes(three, ["a"], null, "align-left")).toBe(three);
    const two = alignNodes(three, ["a", "b"], null, "distribute-horizontal");
    expect(at(two)).toEqual(at(three));
    expect(at(alignNodes(three, ["a", "b"], null, "distribute-horizontal-top")).slice(0, 2)).toEqual([["a", 0, 10], ["b", 250, 10]]);
  });

  it("rounds centred positions to integers", () => {
    const out = alignNodes([node("a", 0, 0, 101), node("b", 0, 0, 100)], ["a", "b"], null, "align-center-x");
    expect(out.every((n) => Number.isInteger(n.x))).toBe(true);
  });

  it("knows fourteen modes", () => expect(ALIGN_MODES).toHaveLength(14));
});
