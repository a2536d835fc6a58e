import { describe, expect, it } from "vitest";
import { buildLightingSummary, DEFAULT_LIGHTING, easeToward, projectLight, readLighting, spherePosition, type LightingSettings } from "./lighting";

const active = (over: Partial<LightingSettings>): LightingSettings => ({ ...DEFAULT_LIGHTING, isActive: true, ...over });

describe("buildLightingSummary", () => {
  it.each<[string, LightingSettings, string]>([
    ["inactive, whatever it holds", { ...DEFAULT_LIGHTING, direction: "top", hardness: "hard" }, ""],
    ["the default once active", active({}), "方向: 正面光 | 光质: 柔光 | 光强: 80% | 颜色: #ffffff"],
    ["a fixed direction, hard", active({ direction: "back", hardness: "hard", brightness: 35, color: "#FFAA00" }), "方向: 背光 | 光质: 硬光 | 光强: 35% | 颜色: #FFAA00"],
    ["near the top rim from behind", active({ direction: "custom", customPosition: { x: 5, y: -79, z: -6 } }), "方向: 顶部（自由模式） | 光质: 柔光 | 光强: 80% | 颜色: #ffffff"],
    ["near the centre from behind", active({ direction: "custom", customPosition: { x: 2, y: 3, z: -79 } }), "方向: 背面（自由模式） | 光质: 柔光 | 光强: 80% | 颜色: #ffffff"],
    ["a tie of x and y goes to x", active({ direction: "custom", customPosition: { x: -40, y: 40, z: 40 } }), "方向: 左侧（自由模式） | 光质: 柔光 | 光强: 80% | 颜色: #ffffff"],
    ["a tie of y and z goes to y", active({ direction: "custom", customPosition: { x: 0, y: 50, z: -50 } }), "方向: 底部（自由模式） | 光质: 柔光 | 光强: 80% | 颜色: #ffffff"],
  ])("%s", (_name, settings, summary) => {
    expect(buildLightingSummary(settings)).toBe(summary);
  });

  it("reads a missing setting as the node's default", () => {
    expect(readLighting(undefined)).toEqual(DEFAULT_LIGHTING);
  });
});

describe("the sphere", () => {
  // A 300 × 256 area: R = 128 − 20 = 108.
  it("maps the offset to the radius-80 sphere with z the positive root", () => {
    expect(spherePosition(0, 0, 300, 256, false)).toEqual({ x: 0, y: 0, z: 80 });
    const p = spherePosition(54, 0, 300, 256, false);
    expect(p.x).toBeCloseTo(40);
    expect(p.z).toBeCloseTo(Math.sqrt(80 * 80 - 40 * 40));
  });

  it("holds a drag beyond the edge on the rim, and Shift puts the light behind", () => {
    const p = spherePosition(0, -500, 300, 256, true);
    expect(p.x).toBeCloseTo(0);
    expect(p.y).toBeCloseTo(-80);
    expect(Math.abs(p.z)).toBeLessThan(1e-6);
    expect(spherePosition(10, 10, 300, 256, true).z).toBeLessThan(0);
  });

  it("eases 15 % a frame and snaps once every axis is within 0.1", () => {
    expect(easeToward({ x: 0, y: -80, z: 0 }, { x: 0, y: 0, z: 80 })).toEqual({ x: 0, y: -68, z: 12 });
    expect(easeToward({ x: 0.1, y: 0, z: 0 }, { x: 0, y: 0, z: 0 })).toEqual({ x: 0, y: 0, z: 0 });
  });

  it("projects with p = 300 / (300 − z) and clamps the opacity before the brightness", () => {
    expect(projectLight({ x: 0, y: 0, z: 80 }, 100)).toEqual({ left: 0, top: 0, scale: 300 / 220, opacity: 1 });
    const back = projectLight({ x: 10, y: 0, z: -80 }, 50);
    expect(back.left).toBeCloseTo(10 * (300 / 380));
    expect(back.opacity).toBeCloseTo(0.6 * 0.5);
  });
});
