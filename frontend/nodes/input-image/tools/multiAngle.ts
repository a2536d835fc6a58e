// The camera position a picture node asks generation for, and the geometry of its two previews.
// Pure so the panel, the dial and the tests read the same rules.

export type SceneMode = "character" | "architecture";
export type ViewMode = "subject" | "camera";

export interface MultiAngleConfig {
  rotation: number;
  tilt: number;
  scale: number;
  isActive: boolean;
  sceneMode?: SceneMode;
  viewMode?: ViewMode;
}

export const DEFAULT_MULTI_ANGLE: Readonly<MultiAngleConfig> = { rotation: 0, tilt: 0, scale: 1, isActive: false };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export const wrapRotation = (deg: number): number => ((deg % 360) + 360) % 360;
export const clampTilt = (deg: number): number => clamp(deg, -90, 90);
export const clampScale = (s: number): number => clamp(s, 0.5, 2);

/** A stored setting (possibly partial or hand-edited) read as a whole config. */
export function readMultiAngle(value: unknown): MultiAngleConfig {
  const v = value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const config: MultiAngleConfig = {
    rotation: wrapRotation(num(v.rotation, 0)),
    tilt: clampTilt(num(v.tilt, 0)),
    scale: clampScale(num(v.scale, 1)),
    isActive: v.isActive === true,
  };
  if (v.sceneMode === "character" || v.sceneMode === "architecture") config.sceneMode = v.sceneMode;
  if (v.viewMode === "subject" || v.viewMode === "camera") config.viewMode = v.viewMode;
  return config;
}

export type Slider = "rotation" | "tilt" | "scale";

/** A slider edit: the value kept in range, and the setting switched on. */
export function withSlider(config: MultiAngleConfig, slider: Slider, value: number): MultiAngleConfig {
  const kept = slider === "rotation" ? wrapRotation(value) : slider === "tilt" ? clampTilt(value) : clampScale(value);
  return { ...config, [slider]: kept, isActive: true };
}

/** Back to the straight-on view; whether it is on and which modes it shows stay as they were. */
export function resetAngles(config: MultiAngleConfig): MultiAngleConfig {
  return { ...config, rotation: 0, tilt: 0, scale: 1 };
}

export function distanceLabel(scale: number): string {
  if (scale <= 0.75) return "远 / 广角";
  if (scale <= 1.12) return "中等";
  return "近 / 特写";
}

// Subject preview: a cube turned the way the camera looks at the subject.
export const CUBE_SIZE = 120;
export function subjectCubeTransform(c: Pick<MultiAngleConfig, "rotation" | "tilt" | "scale">): string {
  return `translateZ(-${CUBE_SIZE / 2}px) rotateX(${-c.tilt}deg) rotateY(${c.rotation}deg) scale(${0.42 + 0.28 * c.scale})`;
}

// Camera preview: an orbit drawn around the scene, the camera on it.
export const ORBIT = { width: 260, height: 220, cx: 130, cy: 110, r: 88 } as const;

export interface Ellipse {
  cx: number;
  cy: number;
  rx: number;
  ry: number;
}

export function orbitMeridians(): Ellipse[] {
  const { cx, cy, r } = ORBIT;
  return Array.from({ length: 12 }, (_, i) => ({ cx, cy, rx: r * Math.sin((i * Math.PI) / 12), ry: r * 0.28 }));
}

export function orbitParallels(): Ellipse[] {
  const { cx, cy, r } = ORBIT;
  return Array.from({ length: 5 }, (_, j) => {
    const g = -0.85 + (1.7 * j) / 4;
    const rx = r * Math.sqrt(1 - g * g);
    return { cx, cy: cy - 0.55 * r * g, rx, ry: 0.32 * rx };
  });
}

/** Side of the scene square in the middle of the orbit: 36 px far away, 92 px close up. */
export function sceneSide(scale: number): number {
  return Math.round(36 + ((clampScale(scale) - 0.5) / 1.5) * 56);
}

/** The camera's offset from the orbit's centre (screen axes: y grows downwards). */
export function cameraOffset(rotation: number, tilt: number): { x: number; y: number } {
  const rad = Math.PI / 180;
  return { x: ORBIT.r * Math.cos(tilt * rad) * Math.sin(rotation * rad), y: -ORBIT.r * Math.sin(tilt * rad) };
}

export function cameraCubeTransform(rotation: number, tilt: number): string {
  return `rotateX(${-18 + 0.07 * tilt}deg) rotateY(${26 + 0.07 * (rotation % 360)}deg)`;
}

export function dialTransform(rotation: number, tilt: number): string {
  return `rotateY(${rotation}deg) rotateX(${tilt}deg)`;
}
