import { describe, expect, it } from "vitest";
import {
  buildAngleLayers, buildArchitectureAnglePrompt, buildCharacterAnglePrompt, getAngleDenoisingStrength, mirrorAngleRotation, type MultiAngleConfig,
} from "./angles";

const active = (rotation: number, tilt = 0, scale = 1, sceneMode?: string): MultiAngleConfig => ({ rotation, tilt, scale, isActive: true, sceneMode });

describe("camera angles", () => {
  it("gives nothing for a missing or inactive setting in both modes", () => {
    for (const build of [buildCharacterAnglePrompt, buildArchitectureAnglePrompt]) {
      expect(build(undefined)).toEqual({ augmentedPrompt: "", angleMetadata: null });
      expect(build({ rotation: 90, tilt: 40, scale: 2, isActive: false })).toEqual({ augmentedPrompt: "", angleMetadata: null });
    }
  });

  it.each([
    [0, 0],
    [180, 180],
    [30, 330],
    [90, 270],
    [-30, 30],
    [720, 0],
  ])("mirrors rotation %s to %s", (rotation, mirrored) => {
    expect(mirrorAngleRotation(rotation)).toBe(mirrored);
  });

  it("builds the frontal character text at 0/0/1 with its three layers in order", () => {
    const { augmentedPrompt, angleMetadata, needsControlNetReduction } = buildCharacterAnglePrompt(active(0));
    expect(augmentedPrompt.startsWith(
      "(Professional re-shot:1.3), front-facing camera, head-on shot, camera directly in front of subject, eye level shot, ",
    )).toBe(true);
    expect(augmentedPrompt.endsWith(", strictly maintaining the character and environment from the reference image, consistent lighting and style")).toBe(true);
    const layers = buildAngleLayers(0, 0, 1);
    expect(layers.subjectLayer.startsWith("subject facing camera")).toBe(true);
    expect(layers.fullPrompt).toBe(`${layers.cameraLayer}, ${layers.subjectLayer}, ${layers.spaceLayer}`);
    expect(augmentedPrompt).toContain(layers.fullPrompt);
    expect(angleMetadata).toEqual({ rotation: 0, tilt: 0, scale: 1 });
    expect(needsControlNetReduction).toBeUndefined();
  });

  it.each([
    ["stored 30 → slightly left", 30, "camera slightly left of center"],
    ["stored 90 → left front three-quarter, not the profile", 90, "camera at left front three-quarter position"],
    ["stored 270 → right profile", 270, "camera at exact right side"],
  ])("mirrors before the bands: %s, metadata keeps the stored value", (_name, rotation, camera) => {
    const result = buildCharacterAnglePrompt(active(rotation));
    expect(result.augmentedPrompt.startsWith(`(Professional re-shot:1.3), ${camera}`)).toBe(true);
    expect(result.angleMetadata?.rotation).toBe(rotation);
  });

  it.each([
    ["rotation", 345.5, 0, 1, "camera slightly left of center"],
    ["rotation", 346, 0, 1, "front-facing camera"],
    ["rotation", 15, 0, 1, "front-facing camera"],
    ["rotation", 15.5, 0, 1, "camera slightly right of center"],
    ["rotation", 95, 0, 1, "camera at exact right side"],
    ["tilt", 0, 9, 1, "eye level shot"],
    ["tilt", 0, 9.5, 1, "slight high angle"],
    ["tilt", 0, -60, 1, "extreme low angle"],
    ["tilt", 0, 81, 1, "top-down view"],
    ["scale", 0, 0, 0.7, "wide angle lens"],
    ["scale", 0, 0, 0.71, "standard wide shot"],
    ["scale", 0, 0, 1.51, "close-up shot"],
  ])("puts a %s edge in the lower band (%s, %s, %s)", (_axis, mirrored, tilt, scale, text) => {
    expect(buildAngleLayers(mirrored, tilt, scale).cameraLayer).toContain(text);
  });

  it("builds the architecture text at 0/0/1 exactly", () => {
    expect(buildArchitectureAnglePrompt(active(0, 0, 1, "architecture")).augmentedPrompt).toBe(
      "(Complete spatial reconstruction:1.3), (One-point perspective:1.2), frontal architectural view, centered vanishing point, maintaining the aesthetic and materials of the reference image, professional architectural photography, 8k resolution",
    );
  });

  it.each([
    [0, 5, 1, ["(One-point perspective:1.2)"], ["camera position", "framing", "lens"]],
    [0, 21, 1, ["(Aerial architectural drone view:1.4)"], []],
    [0, 0, 0.65, ["(Ultra-wide 14mm lens:1.3)"], []],
    [0, 0, 0.8, ["wider architectural framing"], []],
    [180, -25, 1.4, ["(Complete 180-degree spatial flip:1.4)", "(Dramatic low-angle architectural shot:1.3)", "(Architectural detail close-up:1.2)"], []],
    [340, 0, 1, ["(Slightly angled perspective:1.2), subtle shift in vanishing point, revealing"], []],
  ])("architecture at %s/%s/%s picks at most one text per axis", (rotation, tilt, scale, present, absent) => {
    const text = buildArchitectureAnglePrompt(active(rotation, tilt, scale, "architecture")).augmentedPrompt;
    for (const p of present) expect(text).toContain(p);
    for (const a of absent) expect(text).not.toContain(a);
  });

  it.each([
    [0, false], [10, false], [350, false], [345, false],
    [16, true], [90, true], [344, true],
  ])("architecture at stored rotation %s needs the control-net reduction: %s", (rotation, expected) => {
    expect(buildArchitectureAnglePrompt(active(rotation, 0, 1, "architecture")).needsControlNetReduction).toBe(expected);
  });

  it("raises the redraw strength into [0.80, 0.85) for architecture only", () => {
    expect(getAngleDenoisingStrength("architecture", 0.78, () => 0)).toBeCloseTo(0.8, 10);
    const top = getAngleDenoisingStrength("architecture", 0.78, () => 0.9999999);
    expect(top).toBeLessThan(0.85);
    expect(top).toBeGreaterThan(0.8499);
    expect(getAngleDenoisingStrength("architecture", 0.9, () => 0)).toBe(0.9);
    expect(getAngleDenoisingStrength("character", 0.78, () => 0.5)).toBe(0.78);
    expect(getAngleDenoisingStrength(undefined, 0.78)).toBe(0.78);
  });
});
