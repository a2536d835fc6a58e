import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import type { TableRow } from "./tableModel";
import { baselineOf, headerLabel, linesThatFit, pictureNode, pictureNodeHeight, tablePictureLayout, wrapCell, type Measure } from "./tablePicture";

// Every character 10 wide, bold 12: the widths below follow from the text lengths.
const measure: Measure = (text, bold) => [...text].length * (bold ? 12 : 10);
const rowsOf = (n: number, over: Record<string, string> = {}): TableRow[] => Array.from({ length: n }, (_, i) => ({ id: `r${i}`, ...over }));

describe("tablePictureLayout", () => {
  it.each([
    // [name, columns, rows, stored widths, expected scaled widths (index first), canvas width]
    ["narrow columns widen to the 400 minimum", ["a", "b"], rowsOf(1, { a: "x", b: "y" }), {}, [67, 167, 167], 402],
    ["stored widths are clamped to 100-450", ["a", "b"], rowsOf(1), { a: 20, b: 900 }, [40, 100, 450], 592],
    // 60 characters count as 37 + "...", 40 characters as they stand: 400 + 24 and 400 + 24.
    ["a long line is measured by its first 37 characters", ["a", "b"], rowsOf(1, { a: "字".repeat(60), b: "字".repeat(40) }), {}, [40, 424, 424], 890],
    ["a multi-line cell by its widest line, the header bold", ["名称"], rowsOf(1, { 名称: "一二\n一二三四五六七八九十一二" }), {}, [87, 313], 402],
    ["the total is scaled down to 1400", ["a", "b", "c", "d"], rowsOf(1), { a: 450, b: 450, c: 450, d: 450 }, [30, 342, 342, 342, 342], 1402],
  ])("%s", (_name, columns, rows, widths, expected, canvasWidth) => {
    const layout = tablePictureLayout(columns, rows, widths, {}, measure);
    expect(layout.widths).toEqual(expected);
    expect(layout.canvasWidth).toBe(canvasWidth);
    // Each column starts where the one before it ends, inside the one-pixel margin.
    expect(layout.xs).toEqual(expected.map((_, i) => 1 + expected.slice(0, i).reduce((a, b) => a + b, 0)));
  });

  it("draws the first 30 rows: stored heights of at least 40, else 40, under a 52 header", () => {
    const rows = rowsOf(40);
    const layout = tablePictureLayout(["a"], rows, {}, { r0: 100, r1: 20, r35: 300 }, measure);
    expect(layout.rowHeights).toHaveLength(30);
    expect(layout.rowHeights.slice(0, 3)).toEqual([100, 40, 40]);
    expect(layout.ys.slice(0, 4)).toEqual([1, 53, 153, 193]);
    expect(layout.canvasHeight).toBe(52 + 100 + 29 * 40 + 2);
    expect(pictureNodeHeight(layout)).toBe(800);
  });

  it.each([
    ["one row", 1, {}, 280],
    ["eight tall rows", 8, { r0: 100, r1: 100, r2: 100, r3: 100, r4: 100, r5: 100, r6: 60, r7: 40 }, 60 + 700],
  ])("a picture of %s makes a node that high", (_name, n, heights, expected) => {
    expect(pictureNodeHeight(tablePictureLayout(["a"], rowsOf(n), {}, heights, measure))).toBe(expected);
  });
});

describe("cell text", () => {
  it("wraps character by character and at line breaks", () => {
    expect(wrapCell("abcdefg\nhi", 30, measure)).toEqual(["abc", "def", "g", "hi"]);
    expect(wrapCell("", 30, measure)).toEqual([""]);
  });
  it.each([
    [40, 1],
    [20, 1],
    [54, 2],
    [75, 3],
  ])("a cell %i high holds %i lines", (height, lines) => {
    expect(linesThatFit(height)).toBe(lines);
  });
  it("places line k at padding + font size + k line heights", () => {
    expect([baselineOf(53, 0), baselineOf(53, 2)]).toEqual([79, 121]);
  });
  it("cuts a header longer than 50 characters to 47 and three dots", () => {
    expect(headerLabel("长".repeat(50))).toBe("长".repeat(50));
    expect(headerLabel("长".repeat(51))).toBe(`${"长".repeat(47)}...`);
  });
});

describe("pictureNode", () => {
  const layout = tablePictureLayout(["a"], rowsOf(3), {}, { r0: 200 }, measure);
  const table = (width: number): NodeRecord => ({ id: "t", type: "table-editor-node", x: 100, y: 50, width, height: 420, content: "", prompt: "", nodeName: "表格编辑器", settings: {} });
  it.each([
    ["its width", 600, 740],
    ["520 when it has none", 0, 660],
  ])("stands 40 right of the table node, taking %s", (_name, width, x) => {
    const made = pictureNode(table(width), "data:image/png;base64,AAAA", layout, "img1", []);
    expect(made).toMatchObject({ id: "img1", type: "input-image", x, y: 50, width: 520, height: 340, content: "data:image/png;base64,AAAA" });
    expect(made.settings._blobUrl).toBe("data:image/png;base64,AAAA");
  });
});
