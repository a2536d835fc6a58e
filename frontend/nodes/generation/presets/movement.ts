// The camera-movement presets, the tags "【<group>：<name>】" they write into a generation
// prompt, and the English prompt each tag stands for when the prompt is sent.
import { MOVEMENT_CONFIG_KEYS } from "./movementCount";

export type MovementConfigKey = (typeof MOVEMENT_CONFIG_KEYS)[number];

/** A group's choice: nothing, a single id (older data) or a list of ids. */
export type MovementChoice = string | string[] | null;

export type MovementConfig = Record<MovementConfigKey, MovementChoice>;

export interface MovementPreset {
  id: string;
  name: string;
  nameEn: string;
  icon: string;
  prompt: string;
}

export interface MovementGroup {
  key: MovementConfigKey;
  title: string;
  titleEn: string;
  presets: readonly MovementPreset[];
  colour: "cyan" | "blue" | "purple" | "green" | "amber" | "rose";
}

export const MOVEMENT_TYPES: readonly MovementPreset[] = [
  { id: "static", name: "定", nameEn: "Static", icon: "pause", prompt: "stable static shot, no camera movement, fixed frame" },
  { id: "dolly-in", name: "推", nameEn: "Dolly In", icon: "move-right", prompt: "dolly in, camera moving closer to subject, dynamic push-in" },
  { id: "dolly-out", name: "拉", nameEn: "Dolly Out", icon: "move-left", prompt: "dolly out, camera pulling back, expanding perspective" },
  { id: "pan", name: "摇", nameEn: "Pan", icon: "rotate-cw", prompt: "smooth horizontal panning shot, rotating on X-axis" },
  { id: "truck", name: "移", nameEn: "Truck", icon: "move-horizontal", prompt: "lateral trucking shot, side-to-side tracking movement" },
  { id: "follow", name: "跟", nameEn: "Follow", icon: "user", prompt: "tracking shot, following the subject from behind or side" },
  { id: "orbit", name: "绕", nameEn: "Orbit", icon: "circle", prompt: "360-degree orbital shot, camera circling the subject" },
  { id: "whip-pan", name: "甩", nameEn: "Whip Pan", icon: "zap", prompt: "rapid whip pan, motion blur during transition" },
  { id: "crash", name: "冲", nameEn: "Crash Zoom", icon: "target", prompt: "fast crash zoom, sudden dramatic focal length change" },
];

export const MOVEMENT_DIRECTIONS: readonly MovementPreset[] = [
  // Forward alone: the backward wording belongs to its own preset.
  { id: "forward", name: "向前", nameEn: "Forward", icon: "arrow-right", prompt: "moving forward" },
  { id: "backward", name: "向后", nameEn: "Backward", icon: "arrow-left", prompt: "retreating backward" },
  { id: "left", name: "向左", nameEn: "Left", icon: "arrow-left", prompt: "sliding left" },
  { id: "right", name: "向右", nameEn: "Right", icon: "arrow-right", prompt: "sliding right" },
  { id: "up", name: "向上", nameEn: "Up", icon: "arrow-up", prompt: "boom up, ascending" },
  { id: "down", name: "向下", nameEn: "Down", icon: "arrow-down", prompt: "boom down, descending" },
];

export const MOVEMENT_ANGLES: readonly MovementPreset[] = [
  { id: "eye-level", name: "平视", nameEn: "Eye Level", icon: "eye", prompt: "eye-level shot, neutral perspective" },
  { id: "low-angle", name: "低昂", nameEn: "Low Angle", icon: "trending-up", prompt: "low angle shot, heroic perspective, looking up" },
  { id: "high-angle", name: "高俯", nameEn: "High Angle", icon: "trending-down", prompt: "high angle shot, looking down at the subject" },
  { id: "overhead", name: "上帝视角", nameEn: "Overhead", icon: "maximize", prompt: "top-down shot, overhead view, vertical down angle" },
  { id: "birds-eye", name: "鸟瞰", nameEn: "Bird's Eye", icon: "navigation", prompt: "bird's eye view, high altitude aerial perspective" },
  { id: "pov", name: "POV", nameEn: "POV", icon: "user", prompt: "first-person perspective, subjective camera, POV" },
  { id: "dutch", name: "荷兰角", nameEn: "Dutch Angle", icon: "rotate-ccw", prompt: "dutch angle, canted frame, tilted horizon line" },
];

export const MOVEMENT_SPEEDS: readonly MovementPreset[] = [
  { id: "fast", name: "快速", nameEn: "Fast", icon: "fast-forward", prompt: "cinematic fast motion" },
  { id: "slow", name: "慢速", nameEn: "Slow", icon: "rewind", prompt: "slow gentle camera drift" },
  { id: "turn-30", name: "30°", nameEn: "Subtle", icon: "corner-up-right", prompt: "subtle 30-degree turn" },
  { id: "turn-90", name: "90°", nameEn: "Quarter", icon: "corner-right-down", prompt: "90-degree quarter turn" },
  { id: "turn-180", name: "180°", nameEn: "Half", icon: "refresh-cw", prompt: "180-degree half rotation" },
  { id: "turn-360", name: "360°", nameEn: "Full", icon: "rotate-cw", prompt: "full 360-degree circular rotation" },
];

export const MOVEMENT_STYLES: readonly MovementPreset[] = [
  {
    id: "one-point",
    name: "单点透视",
    nameEn: "One-point",
    icon: "box",
    prompt: "one-point perspective, symmetrical composition, meticulous centered storybook framing",
  },
  { id: "dolly-zoom", name: "滑动变焦", nameEn: "Dolly Zoom", icon: "maximize-2", prompt: "dolly zoom, zolly shot, simultaneous track and zoom" },
  { id: "snap-zoom", name: "急速变焦", nameEn: "Snap Zoom", icon: "zoom-in", prompt: "snap zoom, sudden rapid zoom-in on subject" },
  { id: "barrel-roll", name: "桶滚旋转", nameEn: "Barrel Roll", icon: "refresh-ccw", prompt: "spinning roll shot, 360-degree barrel roll, rotating frame" },
  { id: "bullet-time", name: "子弹时间", nameEn: "Bullet Time", icon: "clock", prompt: "bullet time, frozen time, rotating around still subject" },
  { id: "slow-motion", name: "升格慢动作", nameEn: "Slow Motion", icon: "clock", prompt: "cinematic slow motion, high frame rate, overcranked" },
];

export const MOVEMENT_DEVICES: readonly MovementPreset[] = [
  { id: "fpv-drone", name: "FPV穿越机", nameEn: "FPV Drone", icon: "navigation-2", prompt: "FPV drone shot, fast low-altitude agile flight" },
  { id: "aerial", name: "航拍", nameEn: "Aerial", icon: "plane", prompt: "wide aerial drone shot, high altitude sweeping view" },
  { id: "handheld", name: "手持运镜", nameEn: "Handheld", icon: "smartphone", prompt: "handheld movement, organic camera shake, raw texture" },
  { id: "crane", name: "摇臂", nameEn: "Crane", icon: "git-branch", prompt: "jib/crane shot, smooth vertical and sweeping movement" },
  { id: "robot-arm", name: "机械臂", nameEn: "Robot Arm", icon: "cpu", prompt: "robot arm shot, precise mechanical movement" },
  { id: "action-cam", name: "运动相机", nameEn: "Action Cam", icon: "video", prompt: "GoPro style, wide-angle distortion, action-cam aesthetic" },
];

export const MOVEMENT_GROUPS: readonly MovementGroup[] = [
  { key: "movementId", title: "机位运动", titleEn: "Movement", presets: MOVEMENT_TYPES, colour: "cyan" },
  { key: "directionId", title: "运动方向", titleEn: "Direction", presets: MOVEMENT_DIRECTIONS, colour: "blue" },
  { key: "angleId", title: "机位角度", titleEn: "Angle", presets: MOVEMENT_ANGLES, colour: "purple" },
  { key: "speedId", title: "速度/幅度", titleEn: "Speed", presets: MOVEMENT_SPEEDS, colour: "green" },
  { key: "styleId", title: "经典风格", titleEn: "Style", presets: MOVEMENT_STYLES, colour: "amber" },
  { key: "deviceId", title: "模拟设备", titleEn: "Device", presets: MOVEMENT_DEVICES, colour: "rose" },
];

export const EMPTY_MOVEMENT_CONFIG: MovementConfig = { movementId: null, directionId: null, angleId: null, speedId: null, styleId: null, deviceId: null };

/** The chosen ids of one group in stored order. */
export function chosenIds(choice: unknown): string[] {
  if (typeof choice === "string") return choice === "" ? [] : [choice];
  return Array.isArray(choice) ? choice.filter((id): id is string => typeof id === "string" && id !== "") : [];
}

// Stored settings come from saved documents: anything unreadable is no choice.
export function movementConfigOf(value: unknown): MovementConfig {
  const record = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const config = { ...EMPTY_MOVEMENT_CONFIG };
  for (const key of MOVEMENT_CONFIG_KEYS) {
    const v = record[key];
    config[key] = typeof v === "string" ? (v === "" ? null : v) : Array.isArray(v) ? (chosenIds(v).length > 0 ? chosenIds(v) : null) : null;
  }
  return config;
}

export function buildMovementPrompt(config: unknown): string {
  const c = movementConfigOf(config);
  const parts: string[] = [];
  for (const group of MOVEMENT_GROUPS) {
    for (const id of chosenIds(c[group.key])) {
      const preset = group.presets.find((p) => p.id === id);
      if (preset) parts.push(preset.prompt);
    }
  }
  return parts.join(", ");
}

export function findMovementPrompt(text: string): string | undefined {
  const colon = text.indexOf("：");
  const name = colon < 0 ? text : text.slice(colon + 1).split("：")[0]!;
  for (const group of MOVEMENT_GROUPS) {
    const preset = group.presets.find((p) => p.name === name);
    if (preset) return preset.prompt;
  }
  return undefined;
}

export function replaceMovementTags(prompt: string): string {
  return prompt.replace(/【([^】]+)】/g, (tag, inner: string) => findMovementPrompt(inner) ?? tag);
}

export function movementTag(group: MovementGroup, preset: MovementPreset): string {
  return `【${group.title}：${preset.name}】`;
}

/** Chooses or un-chooses a preset; an emptied group is stored as null. */
export function toggleMovement(config: MovementConfig, key: MovementConfigKey, id: string): { config: MovementConfig; chosen: boolean } {
  const ids = chosenIds(config[key]);
  const chosen = !ids.includes(id);
  const next = chosen ? [...ids, id] : ids.filter((x) => x !== id);
  return { config: { ...config, [key]: next.length > 0 ? next : null }, chosen };
}

/** The text with the tag at `at`, blanks added where it would touch other text, and the caret after it. */
export function insertMovementTag(text: string, tag: string, at: number): { text: string; caret: number } {
  const before = text.slice(0, at);
  const after = text.slice(at);
  const lead = before !== "" && !/\s$/.test(before) ? " " : "";
  const trail = after !== "" && !/^\s/.test(after) ? " " : "";
  const inserted = `${lead}${tag}${trail}`;
  return { text: before + inserted + after, caret: before.length + inserted.length };
}

export function removeMovementTag(text: string, tag: string): string {
  const at = text.indexOf(tag);
  if (at < 0) return text;
  return (text.slice(0, at) + text.slice(at + tag.length)).replace(/\s+/g, " ").trim();
}

/** The config without the choices whose tag the prompt no longer holds; null when none was dropped. */
export function syncMovementConfig(config: MovementConfig, prompt: string): MovementConfig | null {
  let dropped = false;
  const next = { ...config };
  for (const group of MOVEMENT_GROUPS) {
    const ids = chosenIds(config[group.key]);
    const kept = ids.filter((id) => {
      const preset = group.presets.find((p) => p.id === id);
      // An id no table has writes no tag, so there is none to miss.
      return !preset || prompt.includes(movementTag(group, preset));
    });
    if (kept.length === ids.length) continue;
    dropped = true;
    next[group.key] = kept.length > 0 ? kept : null;
  }
  return dropped ? next : null;
}
