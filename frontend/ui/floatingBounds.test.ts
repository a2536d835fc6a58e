import { describe, expect, it } from "vitest";
import { movedBounds, parseStoredBounds, popOutBounds, resizedBounds } from "./floatingBounds";

// The script writer's limits in a 1000 × 800 window.
const limits = { minWidth: 240, maxWidth: 560, minHeight: 320, maxHeight: 704 };
const win = { width: 1000, height: 800 };

describe("floating bounds", () => {
  it.each([
    ["out of range", '{"x":-20,"y":10,"w":900,"h":100}', { x: 0, y: 10, w: 560, h: 320 }],
    ["too tall", '{"x":5,"y":-3,"w":300,"h":2000}', { x: 5, y: 0, w: 300, h: 704 }],
    ["a missing number", '{"x":1,"y":2,"w":300}', null],
    ["a text number", '{"x":"1","y":2,"w":300,"h":400}', null],
    ["not JSON", "{x", null],
    ["nothing", null, null],
  ])("reads stored bounds: %s", (_name, text, expected) => {
    expect(parseStoredBounds(text, limits)).toEqual(expected);
  });

  it("keeps a moved box inside the window", () => {
    const start = { x: 100, y: 100, w: 300, h: 400 };
    expect(movedBounds(start, 5000, -500, win)).toEqual({ x: 700, y: 0, w: 300, h: 400 });
    expect(movedBounds(start, -500, 5000, win)).toEqual({ x: 0, y: 400, w: 300, h: 400 });
  });

  it("resizes by each grip within the limits", () => {
    const start = { x: 0, y: 0, w: 300, h: 400 };
    expect(resizedBounds(start, "right", 1000, 50, limits)).toEqual({ x: 0, y: 0, w: 560, h: 400 });
    expect(resizedBounds(start, "bottom", 50, -1000, limits)).toEqual({ x: 0, y: 0, w: 300, h: 320 });
    expect(resizedBounds(start, "corner", -20, 20, limits)).toEqual({ x: 0, y: 0, w: 280, h: 420 });
  });

  it("pops a docked panel out at its own place, else away from the left edge", () => {
    const stored = { x: 56, y: 10, w: 280, h: 520 };
    expect(popOutBounds({ x: 150, y: 8, w: 240, h: 900 }, stored, limits, win)).toEqual({ x: 150, y: 8, w: 240, h: 704 });
    expect(popOutBounds({ x: 0, y: 8, w: 240, h: 784 }, stored, limits, win)).toEqual({ x: 120, y: 24, w: 280, h: 520 });
    expect(popOutBounds(null, stored, limits, { width: 400, height: 800 })).toEqual({ x: 96, y: 24, w: 280, h: 520 });
    expect(popOutBounds(null, { ...stored, x: 300 }, limits, win)).toEqual({ ...stored, x: 300 });
  });
});
