import { describe, expect, it } from "vitest";
import { adjustPixels, colorAdjustToCssFilter, type ColorAdjustInput } from "./colorAdjust";

/** RGBA pixels from [r, g, b] triples, alpha 200 so a touched alpha would show. */
const pixels = (...rgb: [number, number, number][]) => new Uint8ClampedArray(rgb.flatMap(([r, g, b]) => [r, g, b, 200]));
const run = (data: Uint8ClampedArray, w: number, h: number, p: ColorAdjustInput) => {
  adjustPixels(data, w, h, p);
  return Array.from(data);
};

describe("colorAdjustToCssFilter", () => {
  it.each<[ColorAdjustInput | null, string]>([
    [{}, "brightness(1) contrast(1) saturate(1)"],
    [null, "brightness(1) contrast(1) saturate(1)"],
    [{ temperature: 80 }, "brightness(1) contrast(1) saturate(1) hue-rotate(12deg)"],
    [{ tint: -30, temperature: 10 }, "brightness(1) contrast(1) saturate(1) hue-rotate(-1.5deg)"],
    // 1 + 0.7 × 0.2 = 1.14: shortest form, no float noise.
    [{ exposure: 20 }, "brightness(1.14) contrast(1) saturate(1)"],
    // Clamps: brightness 0.3..2, contrast 0.5..2, saturate 0..3.
    [{ exposure: 100, light: 100, contrast: -100, saturation: -100, vibrance: -100 }, "brightness(2) contrast(0.5) saturate(0)"],
    [{ exposure: -100, contrast: 100, clarity: 100, sharpness: 100, saturation: 100, vibrance: 100 }, "brightness(0.3) contrast(2) saturate(2.3)"],
    // The 0.3 floor comes before whites and blacks scale it, and the written value is clamped again.
    [{ exposure: -100, blacks: 100 }, "brightness(0.3) contrast(1) saturate(1)"],
    [{ whites: 50, sharpness: 50, light: "x" as unknown as number }, "brightness(1.1) contrast(1.06) saturate(1)"],
  ])("%j → %s", (params, css) => {
    expect(colorAdjustToCssFilter(params)).toBe(css);
  });
});

describe("adjustPixels", () => {
  it("leaves pixels and alpha alone with all values 0", () => {
    expect(run(pixels([10, 128, 250]), 1, 1, {})).toEqual([10, 128, 250, 200]);
  });

  it.each<[string, ColorAdjustInput, [number, number, number], [number, number, number]]>([
    // k = 0.1: (0 − 0.5) × 0.1 + 0.5 = 0.45 → 115; (1 − 0.5) × 0.1 + 0.5 = 0.55 → 140; a trace of detail stays.
    ["contrast −100 flattens to grey with factor 0.1", { contrast: -100 }, [0, 128, 255], [115, 128, 140]],
    // f = 0.25: 0.25 → 0, 128/255 → 0.336, 1 → 1.
    ["blacks 100 maps 0.25 to 0 and stretches the rest", { blacks: 100 }, [64, 128, 255], [0, 86, 255]],
    // ÷ 0.75 and no clamp until the output step.
    ["whites 100 divides by 0.75", { whites: 100 }, [60, 150, 200], [80, 200, 255]],
    ["temperature warms red and cools blue", { temperature: 100 }, [100, 100, 100], [138, 100, 62]],
    ["saturation −100 keeps a fifth of the colour around the luma", { saturation: -100 }, [255, 0, 0], [112, 61, 61]],
    ["out-of-range values are clamped first", { exposure: 500 }, [0, 0, 0], [128, 128, 128]],
  ])("%s", (_name, params, input, output) => {
    expect(run(pixels(input), 1, 1, params)).toEqual([...output, 200]);
  });

  it("sharpens only interior pixels against the 3×3 mean", () => {
    // A bright centre in a dark 3×3: the centre gains, the border stays.
    const grid = pixels(...Array.from({ length: 9 }, (_, i): [number, number, number] => (i === 4 ? [100, 100, 100] : [10, 10, 10])));
    const out = run(grid, 3, 3, { sharpness: 100 });
    const mean = (100 + 8 * 10) / 9;
    expect(out.slice(16, 19)).toEqual(Array(3).fill(Math.round(100 + (100 - mean) * 1.5)));
    expect(out.filter((_, i) => Math.floor(i / 4) !== 4 && i % 4 !== 3).every((v) => v === 10)).toBe(true);
  });

  it("gives a one-pixel-wide picture no sharpening but still its clarity", () => {
    const column = () => pixels([10, 10, 10], [200, 200, 200], [10, 10, 10]);
    expect(run(column(), 1, 3, { sharpness: 100 })).toEqual(Array.from(column()));
    // k = 1.4: (200 − 128) × 1.4 + 128 = 228.8 → 229; (10 − 128) × 1.4 + 128 → −37.2 → 0.
    expect(run(column(), 1, 3, { sharpness: 100, clarity: 100 })).toEqual([0, 0, 0, 200, 229, 229, 229, 200, 0, 0, 0, 200]);
  });
});
