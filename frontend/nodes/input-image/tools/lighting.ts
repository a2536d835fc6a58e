// The relight setting's rules: its summary text, the light's place on the sphere, the drag that
// moves it, and how the marker glides and is drawn.

export type LightDirection = "top" | "front" | "right" | "left" | "back" | "bottom" | "custom";
export type FixedDirection = Exclude<LightDirection, "custom">;

export interface LightPosition {
  x: number;
  y: number;
  z: number;
}

export interface LightingSettings {
  direction: LightDirection;
  customPosition?: LightPosition;
  hardness: "soft" | "hard";
  brightness: number;
  color: string;
  isActive: boolean;
}

export const LIGHT_RADIUS = 80;

export const DEFAULT_LIGHTING: LightingSettings = { direction: "front", hardness: "soft", brightness: 80, color: "#ffffff", isActive: false };

export const FIXED_POSITIONS: Record<FixedDirection, LightPosition> = {
  top: { x: 0, y: -80, z: 0 },
  bottom: { x: 0, y: 80, z: 0 },
  left: { x: -80, y: 0, z: 0 },
  right: { x: 80, y: 0, z: 0 },
  front: { x: 0, y: 0, z: 80 },
  back: { x: 0, y: 0, z: -80 },
};

const SUMMARY_NAMES: Record<FixedDirection, string> = { top: "顶光", front: "正面光", left: "左侧光", right: "右侧光", back: "背光", bottom: "底光" };

const isPosition = (v: unknown): v is LightPosition =>
  !!v && typeof v === "object" && ["x", "y", "z"].every((k) => typeof (v as Record<string, unknown>)[k] === "number");

/** The stored setting with its defaults filled in. */
export function readLighting(raw: Record<string, unknown> | null | undefined): LightingSettings {
  const r = raw ?? {};
  const direction = typeof r.direction === "string" && (r.direction === "custom" || r.direction in FIXED_POSITIONS) ? (r.direction as LightDirection) : DEFAULT_LIGHTING.direction;
  const out: LightingSettings = {
    direction,
    hardness: r.hardness === "hard" ? "hard" : r.hardness === "soft" ? "soft" : DEFAULT_LIGHTING.hardness,
    brightness: typeof r.brightness === "number" && Number.isFinite(r.brightness) ? r.brightness : DEFAULT_LIGHTING.brightness,
    color: typeof r.color === "string" && r.color ? r.color : DEFAULT_LIGHTING.color,
    isActive: r.isActive === true,
  };
  if (isPosition(r.customPosition)) out.customPosition = { ...r.customPosition };
  return out;
}

/** The axis with the largest size names a free position; ties go x, then y, then z. */
function customName({ x, y, z }: LightPosition): string {
  const ax = Math.abs(x), ay = Math.abs(y), az = Math.abs(z);
  if (ax >= ay && ax >= az) return x > 0 ? "右侧" : "左侧";
  if (ay >= az) return y > 0 ? "底部" : "顶部";
  return z > 0 ? "正面" : "背面";
}

export function buildLightingSummary(settings: LightingSettings): string {
  if (!settings.isActive) return "";
  const dir = settings.direction === "custom" && settings.customPosition
    ? `${customName(settings.customPosition)}（自由模式）`
    : SUMMARY_NAMES[settings.direction as FixedDirection] ?? SUMMARY_NAMES.front;
  return [`方向: ${dir}`, `光质: ${settings.hardness === "soft" ? "柔光" : "硬光"}`, `光强: ${settings.brightness}%`, `颜色: ${settings.color}`].join(" | ");
}

/** Where the light is aimed: the fixed place of the direction, or the free position. */
export function targetPosition(settings: LightingSettings): LightPosition {
  if (settings.direction === "custom") return settings.customPosition ?? FIXED_POSITIONS.front;
  return FIXED_POSITIONS[settings.direction];
}

/**
 * The free position for a pointer offset (dx, dy) from the sphere's centre, in an area of
 * `width` × `height`. The offset is held to the usable radius; Shift puts the light behind.
 */
export function spherePosition(dx: number, dy: number, width: number, height: number, behind: boolean): LightPosition {
  const r = Math.max(1, Math.min(width, height) / 2 - 20);
  const len = Math.hypot(dx, dy);
  const scale = len > r ? r / len : 1;
  const x = (LIGHT_RADIUS * dx * scale) / r;
  const y = (LIGHT_RADIUS * dy * scale) / r;
  const z = Math.sqrt(Math.max(0, LIGHT_RADIUS * LIGHT_RADIUS - x * x - y * y));
  return { x, y, z: behind ? -z : z };
}

/** One animation frame of the marker's glide: 15 % of the way, then a snap once close. */
export function easeToward(from: LightPosition, to: LightPosition): LightPosition {
  const next = { x: from.x + (to.x - from.x) * 0.15, y: from.y + (to.y - from.y) * 0.15, z: from.z + (to.z - from.z) * 0.15 };
  const close = Math.abs(to.x - next.x) < 0.1 && Math.abs(to.y - next.y) < 0.1 && Math.abs(to.z - next.z) < 0.1;
  return close ? { ...to } : next;
}

export const samePosition = (a: LightPosition, b: LightPosition) => a.x === b.x && a.y === b.y && a.z === b.z;

/** The marker as drawn: offset from the sphere's centre, scale and opacity. */
export function projectLight({ x, y, z }: LightPosition, brightness: number): { left: number; top: number; scale: number; opacity: number } {
  const p = 300 / (300 - z);
  const opacity = Math.min(1, Math.max(0.3, 0.5 + (z + 100) / 200)) * (brightness / 100);
  return { left: x * p, top: y * p, scale: p, opacity };
}

/** Marker diameter and glow radius for a brightness. */
export function markerLook(brightness: number): { size: number; glow: number } {
  const size = 20 + (brightness / 100) * 40;
  return { size, glow: size * (brightness / 100) * 2 };
}
