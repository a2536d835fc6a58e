// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { compareSides, dividerPercent, movedEnough, resolveSide, storedComparePos, type SideResolvers } from "./compare";

describe("sides and divider", () => {
  it.each([
    [[], null],
    [["a"], ["a", "a"]],
    [["a", "b", "c"], ["a", "b"]],
  ])("inputs %j → %j", (inputs, sides) => {
    expect(compareSides(inputs)).toEqual(sides);
  });

  it.each([
    // pointer x, node left, node width → percent
    [100, 100, 400, 0],
    [40, 100, 400, 0],
    [500, 100, 400, 100],
    [900, 100, 400, 100],
    [300, 100, 400, 50],
    [101.37, 100, 400, 0.3],
    [233.33, 100, 400, 33.3],
    [10, 0, 0, 50],
  ])("x %d in a node at %d, %d wide → %d", (x, left, width, percent) => {
    expect(dividerPercent(x, left, width)).toBe(percent);
  });

  it.each([
    [50, 50, false],
    [50, 50.1, true],
    [50, 49.9, true],
    // 0.3 − 0.2 is 0.09999999999999998: a tenth all the same.
    [0.2, 0.3, true],
    [50, 50.04, false],
  ])("written %d, now %d → store %s", (last, next, store) => {
    expect(movedEnough(last, next)).toBe(store);
  });

  it.each([[undefined, 50], [0, 0], [100, 100], [120, 50], [Number.NaN, 50], ["30", 50], [33.3, 33.3]])("stored %j reads %j", (value, pos) => {
    expect(storedComparePos(value)).toBe(pos);
  });
});

const board = (id: string, canvasData?: unknown): NodeRecord => ({
  id, type: "canvas-node", x: 0, y: 0, width: 400, height: 300, content: "", prompt: "", settings: canvasData ? { canvasData } : {}, nodeName: id,
});

function resolvers(nodes: NodeRecord[]): SideResolvers & { drawn: unknown[][] } {
  const drawn: unknown[][] = [];
  return {
    nodes,
    drawn,
    drawBoard: (...args) => {
      drawn.push(args);
      return Promise.resolve(args[0] === "blank" ? "" : "data:image/png;base64,AAAAAAAAAAAAAAAA");
    },
    assetUrl: (id) => Promise.resolve(id === "known" ? "blob:asset-url" : null),
    displaySafe: (url) => (url.length > 30 ? "blob:made-for-display" : url),
  };
}

describe("resolveSide", () => {
  it("draws a board at its own size, and leaves a missing or empty board unresolved", async () => {
    const r = resolvers([board("b1", { strokes: [] }), board("b2"), board("b3", "blank")]);
    expect(await resolveSide("canvas-node:b1", r)).toEqual({ url: "blob:made-for-display", owned: true });
    expect(r.drawn).toEqual([[{ strokes: [] }, 400, 300]]);
    expect(await resolveSide("canvas-node:b2", r)).toBeNull();
    expect(await resolveSide("canvas-node:gone", r)).toBeNull();
    expect(await resolveSide("canvas-node:b3", r)).toBeNull();
  });

  it.each([
    ["@asset:known", { url: "blob:asset-url", owned: false }],
    ["@asset:unknown", { url: "@asset:unknown", owned: false }],
    ["data:image/png;base64,AAAAAAAAAAAAAAAAAAAA", { url: "blob:made-for-display", owned: true }],
    ["data:image/png;base64,A", { url: "data:image/png;base64,A", owned: false }],
    ["https://cdn.example.invalid/a.png", { url: "https://cdn.example.invalid/a.png", owned: false }],
  ])("%s → %j", async (reference, side) => {
    expect(await resolveSide(reference, resolvers([]))).toEqual(side);
  });

  it("passes a renderer's failure on", async () => {
    const r = { ...resolvers([board("b1", {})]), drawBoard: vi.fn(() => Promise.reject(new Error("画布坏了"))) };
    await expect(resolveSide("canvas-node:b1", r)).rejects.toThrow("画布坏了");
  });
});
