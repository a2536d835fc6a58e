import { describe, expect, it } from "vitest";
import {
  buildTextEditData, fitZoom, moveBox, parseOcrAnswer, readTextEditState, resizeBox, rotationTo, toggleRegion, withNewText, type DetectedTextRegion,
} from "./textEditModel";

describe("reading the recognition answer", () => {
  const one = '{"regions":[{"text":"你好","bbox":{"x":0.2,"y":0.3,"width":0.4,"height":0.1}}]}';
  it.each([
    ["plain JSON", one],
    ["a code fence", "```json\n" + one + "\n```"],
    ["prose around it", "识别结果如下：" + one + " 以上。"],
  ])("reads %s", (_name, content) => {
    expect(parseOcrAnswer(content)).toEqual([{ text: "你好", bbox: { x: 0.2, y: 0.3, width: 0.4, height: 0.1 } }]);
  });

  it("gives missing or non-numeric fields their defaults", () => {
    const regions = parseOcrAnswer('{"regions":[{"bbox":{"x":"0.5","width":null}}, {"text":"a"}]}');
    expect(regions).toEqual([
      { text: "", bbox: { x: 0, y: 0, width: 0.1, height: 0.05 } },
      { text: "a", bbox: { x: 0, y: 0, width: 0.1, height: 0.05 } },
    ]);
  });

  it("reads no regions from an object without them, nothing without braces, and throws on a broken span", () => {
    expect(parseOcrAnswer('{"text":"x"}')).toEqual([]);
    expect(parseOcrAnswer("没有文字")).toBeNull();
    expect(() => parseOcrAnswer("{regions: [}")).toThrow();
  });
});

describe("picking regions", () => {
  const detected: DetectedTextRegion[] = [
    { text: "A", bbox: { x: 0.1, y: 0.1, width: 0.2, height: 0.1 } },
    { text: "B", bbox: { x: 0.1005, y: 0.5, width: 0.2, height: 0.1 } },
    { text: "C", bbox: { x: 0.6, y: 0.6, width: 0.2, height: 0.1 } },
  ];

  it("adds a selection with its boxes copied, and a second click on it removes it", () => {
    const [once, added] = toggleRegion([], detected, 0, 42);
    expect(added).toMatchObject({ id: "text_42_0", displayId: 1, originalText: "A", newText: "A", isModified: false, bbox: detected[0]!.bbox });
    expect(added!.bbox).not.toBe(detected[0]!.bbox);
    const [twice, none] = toggleRegion(once, detected, 0, 43);
    expect(twice).toEqual([]);
    expect(none).toBeNull();
  });

  it("matches by the original box within 0.001 in x and y, even after the box moved", () => {
    const [once] = toggleRegion([], detected, 0, 1);
    const moved = [{ ...once[0]!, bbox: moveBox(once[0]!.bbox, 0.3, 0.3) }];
    expect(toggleRegion(moved, detected, 0, 2)[0]).toEqual([]);
    // x within 0.001 but y far off: another region.
    expect(toggleRegion(moved, detected, 1, 2)[0]).toHaveLength(2);
  });

  it("can give two selections the same number after a deselect", () => {
    let list = toggleRegion([], detected, 0, 1)[0];
    list = toggleRegion(list, detected, 1, 2)[0];
    list = toggleRegion(list, detected, 0, 3)[0];
    list = toggleRegion(list, detected, 2, 4)[0];
    expect(list.map((s) => [s.originalText, s.displayId])).toEqual([["B", 2], ["C", 2]]);
  });

  it("puts only modified selections, in order, into the result, and nothing when none is modified", () => {
    let list = toggleRegion([], detected, 0, 1)[0];
    list = toggleRegion(list, detected, 2, 2)[0];
    list = toggleRegion(list, detected, 1, 3)[0];
    expect(buildTextEditData("img", list)).toBeNull();
    list = [withNewText(list[0]!, "A"), withNewText(list[1]!, "C2"), withNewText(list[2]!, "B2")];
    expect(list.map((s) => s.isModified)).toEqual([false, true, true]);
    expect(JSON.parse(buildTextEditData("data:image/png;base64,AA", list)!)).toEqual({
      originalImage: "data:image/png;base64,AA",
      modifications: [
        { originalText: "C", newText: "C2", bbox: detected[2]!.bbox },
        { originalText: "B", newText: "B2", bbox: detected[1]!.bbox },
      ],
    });
  });
});

describe("box editing", () => {
  const box = { x: 0.5, y: 0.5, width: 0.3, height: 0.2, rotation: 15 };
  it.each([
    ["move inside", () => moveBox(box, 0.1, -0.1), { x: 0.6, y: 0.4, width: 0.3, height: 0.2 }],
    ["move stops at the right and bottom edges", () => moveBox(box, 0.5, 0.9), { x: 0.7, y: 0.8, width: 0.3, height: 0.2 }],
    ["move stops at the left and top edges", () => moveBox(box, -0.9, -0.9), { x: 0, y: 0, width: 0.3, height: 0.2 }],
    ["se grows up to the picture's edge", () => resizeBox(box, "se", 0.4, 0.4), { x: 0.5, y: 0.5, width: 0.5, height: 0.5 }],
    ["se never below the minimum side", () => resizeBox(box, "se", -1, -1), { x: 0.5, y: 0.5, width: 0.02, height: 0.02 }],
    ["nw moves the corner and keeps the far sides", () => resizeBox(box, "nw", -0.1, -0.2), { x: 0.4, y: 0.3, width: 0.4, height: 0.4 }],
    ["nw stops at 0", () => resizeBox(box, "nw", -0.9, -0.9), { x: 0, y: 0, width: 0.8, height: 0.7 }],
    ["ne past the far side keeps the minimum", () => resizeBox(box, "ne", 0, 0.5), { x: 0.5, y: 1, width: 0.3, height: 0.02 }],
  ])("%s", (_name, run, expected) => {
    const next = run();
    for (const [k, v] of Object.entries(expected)) expect(next[k as keyof typeof next]).toBeCloseTo(v, 10);
    expect(next.rotation).toBe(15);
  });

  it.each([
    [0, -10, 0],
    [10, 0, 90],
    [0, 10, 180],
    [-10, 0, -90],
    [-10, -10, -45],
    [10, -10, 45],
  ])("the rotation handle at (%d, %d) from the centre gives %d°", (dx, dy, deg) => {
    expect(rotationTo(100, 100, 100 + dx, 100 + dy)).toBe(deg);
  });
});

describe("zoom and saved state", () => {
  it.each([
    ["a tall picture fits the view's height", 800, 400, 1000, 2000, 0.25],
    ["a wide picture never goes above 1", 400, 400, 2000, 500, 1],
    ["rounded to two decimals", 900, 500, 1000, 1000, 0.56],
    ["too small to use", 1000, 100, 100, 10000, null],
    ["a view without size", 0, 0, 100, 100, null],
  ])("%s", (_name, vw, vh, nw, nh, zoom) => {
    expect(fitZoom(vw, vh, nw, nh)).toBe(zoom);
  });

  it.each([undefined, null, "text", [1], { detectedRegions: "x", selectedRegions: {}, selectedLLMModel: 3 }])("reads %j as an empty state", (saved) => {
    expect(readTextEditState(saved)).toEqual({ detectedRegions: [], selectedRegions: [], selectedLLMModel: "" });
  });
});
