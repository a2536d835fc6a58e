import { describe, expect, it } from "vitest";
import { atLevel, draggedTo, isDrag, newMarker, percentAt, withLevelText, withoutMarker } from "./markers";
import type { MarkerRecord } from "./toolProps";

const box = { left: 100, top: 50, width: 200, height: 100 };

describe("marker points", () => {
  it("a new marker carries its creation values", () => {
    expect(newMarker("m1", 25, 40, "", 1234)).toEqual({
      id: "m1", x: 25, y: 40, label: "未分析", color: "#3b82f6", createdAt: 1234, radius: 0.05,
      activeLevel: "detail", mainLabel: "图片", partLabel: "部件", detailLabel: "未分析", isAnalyzing: false,
    });
    expect(newMarker("m2", 0, 0, "小猫", 0).mainLabel).toBe("小猫");
  });

  it.each([
    [200, 100, { x: 50, y: 50 }], [100, 50, { x: 0, y: 0 }], [300, 150, { x: 100, y: 100 }], [99, 60, null], [150, 151, null],
  ])("a press at (%s, %s) lands at %j", (cx, cy, at) => {
    expect(percentAt(cx, cy, box)).toEqual(at);
  });

  it.each([
    [{ x: 50, y: 50 }, 20, -10, { x: 60, y: 40 }],
    [{ x: 90, y: 10 }, 400, -400, { x: 100, y: 0 }],
    [{ x: 5, y: 95 }, -400, 400, { x: 0, y: 100 }],
  ])("a drag from %j by (%s, %s) goes to %j", (start, dx, dy, to) => {
    expect(draggedTo(start, dx, dy, box)).toEqual(to);
  });

  it.each([[3, 0, false], [0, -3, false], [3.5, 0, true], [0, -4, true]])("travel (%s, %s) is a drag: %s", (dx, dy, drag) => {
    expect(isDrag(dx, dy)).toBe(drag);
  });

  it("deleting the second of three renumbers the rest 1 and 2", () => {
    const three: MarkerRecord[] = ["a", "b", "c"].map((id) => ({ id, x: 1, y: 1, label: `described ${id}` }));
    expect(withoutMarker(three, "b").map((m) => [m.id, m.label])).toEqual([["a", "1"], ["c", "2"]]);
  });
});

describe("marker levels", () => {
  const marker: MarkerRecord = { id: "m", x: 1, y: 1, label: "螺丝", activeLevel: "detail", mainLabel: "车", partLabel: "轮", detailLabel: "螺丝" };

  it.each([
    ["main", { main: "汽车", part: "", detail: "" }, "汽车"],
    ["part", { main: "", part: "", detail: "" }, "轮"],
    ["detail", { main: "", part: "", detail: "" }, "螺丝"],
  ] as const)("at level %s with texts %j the label is %s", (level, texts, label) => {
    expect(atLevel(marker, level, texts)).toMatchObject({ activeLevel: level, label, mainLabel: texts.main, partLabel: texts.part, detailLabel: texts.detail });
  });

  it("falls back to the level's own word when neither the field nor the marker has text", () => {
    const bare: MarkerRecord = { id: "m", x: 1, y: 1 };
    const none = { main: "", part: "", detail: "" };
    expect([atLevel(bare, "main", none).label, atLevel(bare, "part", none).label, atLevel(bare, "detail", none).label]).toEqual(["图片", "部件", "细节"]);
  });

  it("a field edit changes the label only when its level is shown", () => {
    expect(withLevelText(marker, "detail", "铆钉")).toMatchObject({ detailLabel: "铆钉", label: "铆钉" });
    expect(withLevelText(marker, "part", "车门")).toMatchObject({ partLabel: "车门", label: "螺丝" });
  });
});
