import { describe, expect, it } from "vitest";
import { getLightingPrompt, lightingColorName, lightingDirectionTerms, type LightingSettings } from "./promptAssembly";

const lit = (extra: Partial<LightingSettings>): LightingSettings => ({ isActive: true, direction: "top", hardness: "soft", brightness: 50, color: "#ffffff", ...extra });
const terms = (settings: LightingSettings) => getLightingPrompt(settings).split(", ");

describe("relight prompt", () => {
  it("is empty when not active", () => {
    expect(getLightingPrompt({ ...lit({}), isActive: false })).toBe("");
    expect(getLightingPrompt(null)).toBe("");
  });

  it("joins direction, hardness, brightness and colour terms in order", () => {
    expect(getLightingPrompt(lit({ direction: "left", hardness: "hard", brightness: 80, color: "#FF0000" }))).toBe(
      "(side lighting from left:1.2), (left rim light:1.1), (hard shadows:1.2), (high contrast:1.1), (sharp lighting:1.1), "
      + "(brightly lit:1.2), (high key:1.1), (red lighting:1.2), (red color light:1.2), (red tint:1.1)",
    );
    expect(getLightingPrompt(lit({}))).toBe("(top lighting:1.2), (overhead lighting:1.2), (soft lighting:1.1), (diffused light:1.1), (volumetric fog:0.8)");
  });

  it("adds no empty term for an unknown direction or custom without a position", () => {
    for (const direction of ["sideways", "custom"]) expect(getLightingPrompt(lit({ direction }))).toBe("(soft lighting:1.1), (diffused light:1.1), (volumetric fog:0.8)");
  });

  it.each([
    [80, ["(brightly lit:1.2)", "(high key:1.1)"]],
    [85, ["(brightly lit:1.3)", "(high key:1.1)"]],
    [100, ["(brightly lit:1.4)", "(high key:1.1)"]],
    [10, ["(dim lighting:1.3)", "(low key:1.2)", "(moody lighting:1.1)"]],
    [30, []],
    [70, []],
  ])("brightness %s gives %j", (brightness, expected) => {
    // Two direction and three hardness terms come first; white adds no colour term.
    expect(terms(lit({ brightness })).slice(5)).toEqual(expected);
  });

  it.each([
    ["#FFA500", ["(orange lighting:1.2)", "(orange color light:1.2)", "(orange tint:1.1)"]],
    ["#ff8800", ["(colored lighting:1.2)", "(light color #ff8800:1.1)"]],
    ["#FF8800", ["(colored lighting:1.2)", "(light color #FF8800:1.1)"]],
    ["#FFF", []],
    ["#000000", []],
  ])("colour %s gives %j", (color, expected) => {
    expect(terms(lit({ color })).slice(5)).toEqual(expected);
  });

  it.each([
    ["#ffa500", "orange"],
    ["#e01010", "red"],
    ["#20f030", "green"],
    ["#f0a020", "orange"],
    ["#a020c0", "purple"],
    ["#808080", null],
    ["#1g0000", null],
    ["red", null],
  ])("names colour %s as %s", (color, name) => {
    expect(lightingColorName(color)).toBe(name);
  });

  it.each([
    [0, -80, 0, ["(top lighting:1.2)", "(overhead lighting:1.2)"]],
    [60, -60, 0, ["(cinematic lighting from top right:1.3)", "(dramatic overhead lighting:1.2)", "(lighting from top right:1.2)"]],
    [10, 10, 10, ["(side lighting from right:1.2)"]],
    [-40, 0, 0, ["(side lighting from left:1.2)", "(left rim light:1.1)"]],
    [0, 60, 0, ["(uplighting:1.2)", "(lighting from below:1.2)", "(spooky lighting:1.1)"]],
    [0, 0, -70, ["(rim lighting:1.3)", "(backlighting:1.3)", "(silhouette lighting:1.2)"]],
    [5, 10, -20, ["(back lighting:1.2)"]],
    [5, 10, 5, ["(bottom lighting:1.2)"]],
  ])("custom position (%s, %s, %s) gives %j", (x, y, z, expected) => {
    expect(lightingDirectionTerms(x, y, z)).toEqual(expected);
    expect(getLightingPrompt(lit({ direction: "custom", customPosition: { x, y, z } })).startsWith(expected.join(", "))).toBe(true);
  });
});
