import { describe, expect, it } from "vitest";
import { cameraOffset, distanceLabel, orbitMeridians, orbitParallels, readMultiAngle, resetAngles, sceneSide, withSlider, type MultiAngleConfig } from "./multiAngle";

const off: MultiAngleConfig = { rotation: 0, tilt: 0, scale: 1, isActive: false };

describe("multi-angle rules", () => {
  it.each([
    ["rotation", 360, 0], ["rotation", 725, 5], ["rotation", -30, 330],
    ["tilt", 120, 90], ["tilt", -95, -90], ["tilt", 45, 45],
    ["scale", 0.2, 0.5], ["scale", 3, 2], ["scale", 1.35, 1.35],
  ] as const)("a %s slider at %s keeps %s and switches the setting on", (slider, value, kept) => {
    const next = withSlider(off, slider, value);
    expect(next[slider]).toBeCloseTo(kept);
    expect(next.isActive).toBe(true);
  });

  it("reset goes back to straight on and keeps whether it is on and its modes", () => {
    const moved: MultiAngleConfig = { rotation: 90, tilt: 30, scale: 1.5, isActive: false, sceneMode: "architecture", viewMode: "camera" };
    expect(resetAngles(moved)).toEqual({ rotation: 0, tilt: 0, scale: 1, isActive: false, sceneMode: "architecture", viewMode: "camera" });
  });

  it("reads a missing or hand-edited setting as a whole config in range", () => {
    expect(readMultiAngle(undefined)).toEqual(off);
    expect(readMultiAngle({ rotation: 370, tilt: "x", scale: 9, isActive: true, sceneMode: "moon" })).toEqual({ rotation: 10, tilt: 0, scale: 2, isActive: true });
  });

  it.each([[0.5, "远 / 广角"], [0.75, "远 / 广角"], [0.8, "中等"], [1.12, "中等"], [1.15, "近 / 特写"], [2, "近 / 特写"]])("distance at %s reads %s", (s, label) => {
    expect(distanceLabel(s)).toBe(label);
  });
});

describe("camera orbit geometry", () => {
  it.each([[0.5, 36], [1.25, 64], [2, 92], [0.1, 36], [5, 92]])("the scene square at scale %s is %s px", (s, side) => {
    expect(sceneSide(s)).toBe(side);
  });

  it.each([
    [0, 0, 0, 0], [90, 0, 88, 0], [270, 0, -88, 0], [0, 90, 0, -88], [90, -90, 0, 88],
  ])("rotation %s, tilt %s puts the camera at (%s, %s) from the centre", (rot, tilt, x, y) => {
    const at = cameraOffset(rot, tilt);
    expect(at.x).toBeCloseTo(x);
    expect(at.y).toBeCloseTo(y);
  });

  it("draws 12 meridians and 5 parallels around the centre", () => {
    const m = orbitMeridians();
    expect(m).toHaveLength(12);
    expect(m[0]?.rx).toBe(0);
    expect(m[6]?.rx).toBeCloseTo(88);
    expect(m.every((e) => e.ry === 88 * 0.28)).toBe(true);
    const p = orbitParallels();
    expect(p).toHaveLength(5);
    expect(p[2]).toEqual({ cx: 130, cy: 110, rx: 88, ry: 88 * 0.32 });
    expect(p[0]?.cy).toBeCloseTo(110 + 0.55 * 88 * 0.85);
  });
});
