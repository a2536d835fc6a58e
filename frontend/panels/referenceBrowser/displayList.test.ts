import { describe, expect, it } from "vitest";
import type { PoseReferenceItem } from "../../ui/poseLibrary/poseLibrary";
import { displayList, storedTreeHeight } from "./displayList";

const item = (i: number, category = "站姿", title = `姿势 ${i}`): PoseReferenceItem => ({ id: `p${i}`, title, category, imageUrl: "" });
const many = Array.from({ length: 200 }, (_, i) => item(i, i % 2 ? "坐姿" : "站姿"));

describe("displayList", () => {
  it("draws the first 80 of the grouped order and counts the rest", () => {
    const d = displayList(many, "", "全部", new Set(), 80);
    expect([d.shown, d.remaining]).toEqual([80, 120]);
    // Grouped first: the whole first group (100 站姿) comes before any 坐姿.
    expect(d.groups.map((g) => [g.category, g.items.length])).toEqual([["站姿", 80]]);
  });

  it.each([
    ["人物", ["p1"]],
    ["  跑步 ", ["p2"]],
    ["", ["p1", "p2", "p3"]],
  ])("query %j matches by title or category", (q, ids) => {
    const list = [item(1, "人物", "侧身"), item(2, "动作", "跑步"), item(3, "")];
    expect(displayList(list, q, "全部", new Set(), 80).groups.flatMap((g) => g.items.map((i) => i.id))).toEqual(ids);
  });

  it("groups in order of first appearance, uncategorised under 未分类, favourites only with 收藏", () => {
    const list = [item(1, "B"), item(2, ""), item(3, "B"), item(4, "A")];
    expect(displayList(list, "", "全部", new Set(), 80).groups.map((g) => g.category)).toEqual(["B", "未分类", "A"]);
    expect(displayList(list, "", "收藏", new Set(["p4"]), 80).groups).toEqual([{ category: "A", items: [list[3]] }]);
  });
});

it.each([
  [null, 180],
  ["240", 240],
  ["900", 180],
  ["79", 180],
  ["12.5", 180],
  ["abc", 180],
])("stored tree height %j → %i", (text, h) => expect(storedTreeHeight(text)).toBe(h));
