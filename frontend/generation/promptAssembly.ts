// The final prompt of a run and its side data, from the node and what feeds its default input.
// (Outline: the bodies come with the assembly work.)
import type { ConnectionRecord, NodeRecord } from "../common/records";
import type { AngleMetadata, MarkerMaskRecord } from "./runTypes";

export interface LightingSettings {
  isActive?: boolean;
  direction?: string;
  customPosition?: { x: number; y: number; z: number };
  hardness?: string;
  brightness?: number;
  color?: string;
}

export interface ImageSize {
  width: number;
  height: number;
}

export interface PromptAssemblyInput {
  node: NodeRecord;
  nodes: readonly NodeRecord[];
  connections: readonly ConnectionRecord[];
  /** `getConnectedInputImages` of the node, raw (before cleaning). */
  connectedImages: readonly string[];
  currentModel: string;
  /** Natural size of an image; a rejection counts as 1024 × 1024. Loads an <img> when absent. */
  measureImage?: (url: string) => Promise<ImageSize>;
  /** Draws one marker mask; absent: the media module's `generateMarkerMask`. */
  makeMarkerMask?: (width: number, height: number, markers: ReadonlyArray<{ x: number; y: number; label?: string }>) => string;
}

export interface AssembledPrompt {
  prompt: string;
  angleActive: boolean;
  angleMetadata: AngleMetadata | null;
  storyboardJsonData: unknown;
  markerMasks: MarkerMaskRecord[];
  hasMarkers: boolean;
  hasTextEdits: boolean;
  hasLighting: boolean;
  hasAgentOutput: boolean;
}

export async function assemblePrompt(input: PromptAssemblyInput): Promise<AssembledPrompt> {
  await Promise.resolve();
  throw new Error(`assemblePrompt(${input.node.id}) is not built yet`);
}

const DIRECTION_TERMS: ReadonlyMap<string, string> = new Map([
  ["top", "(top lighting:1.2), (overhead lighting:1.2)"],
  ["front", "(front lighting:1.2), (flat lighting:1.1)"],
  ["left", "(side lighting from left:1.2), (left rim light:1.1)"],
  ["right", "(side lighting from right:1.2), (right rim light:1.1)"],
  ["back", "(rim lighting:1.3), (backlighting:1.3), (silhouette lighting:1.2)"],
  ["bottom", "(uplighting:1.2), (lighting from below:1.2)"],
]);

const NEUTRAL_COLORS: ReadonlySet<string> = new Set(["#ffffff", "#000000", "#fff", "#000"]);

const NAMED_COLORS: ReadonlyMap<string, string> = new Map([
  ["#ff0000", "red"], ["#00ff00", "green"], ["#0000ff", "blue"], ["#ffff00", "yellow"], ["#ff00ff", "magenta"],
  ["#00ffff", "cyan"], ["#ffa500", "orange"], ["#800080", "purple"], ["#ffc0cb", "pink"],
]);

// First rule that holds names the colour.
const COLOR_RULES: ReadonlyArray<{ name: string; holds: (r: number, g: number, b: number) => boolean }> = [
  { name: "red", holds: (r, g, b) => r > 200 && g < 100 && b < 100 },
  { name: "green", holds: (r, g, b) => g > 200 && r < 100 && b < 100 },
  { name: "blue", holds: (r, g, b) => b > 200 && r < 100 && g < 100 },
  { name: "yellow", holds: (r, g, b) => r > 200 && g > 200 && b < 100 },
  { name: "magenta", holds: (r, g, b) => r > 200 && b > 200 && g < 100 },
  { name: "cyan", holds: (r, g, b) => g > 200 && b > 200 && r < 100 },
  { name: "orange", holds: (r, g, b) => r > 200 && g > 150 && b < 100 },
  { name: "purple", holds: (r, g, b) => r > 150 && g < 100 && b > 150 },
];

/** Weight 1.1 plus a hundredth per step beyond the threshold, in tenths so 1.25 rounds up. */
const brightnessWeight = (steps: number): string => (Math.round(11 + steps / 10) / 10).toFixed(1);

export function getLightingPrompt(lighting: LightingSettings | null | undefined): string {
  if (!lighting?.isActive) return "";
  const { direction, customPosition: p, brightness: b, color } = lighting;
  const terms: string[] = [];
  if (direction === "custom" && p) terms.push(...lightingDirectionTerms(p.x, p.y, p.z));
  else {
    // A direction outside the table (or "custom" without a position) adds no term.
    const fixed = direction === undefined ? undefined : DIRECTION_TERMS.get(direction);
    if (fixed) terms.push(fixed);
  }
  if (lighting.hardness === "hard") terms.push("(hard shadows:1.2)", "(high contrast:1.1)", "(sharp lighting:1.1)");
  else terms.push("(soft lighting:1.1)", "(diffused light:1.1)", "(volumetric fog:0.8)");
  if (typeof b === "number" && b > 70) terms.push(`(brightly lit:${brightnessWeight(b - 70)})`, "(high key:1.1)");
  else if (typeof b === "number" && b < 30) terms.push(`(dim lighting:${brightnessWeight(30 - b)})`, "(low key:1.2)", "(moody lighting:1.1)");
  if (typeof color === "string" && color !== "" && !NEUTRAL_COLORS.has(color.toLowerCase())) {
    const name = lightingColorName(color);
    if (name) terms.push(`(${name} lighting:1.2)`, `(${name} color light:1.2)`, `(${name} tint:1.1)`);
    else terms.push("(colored lighting:1.2)", `(light color ${color}:1.1)`);
  }
  return terms.join(", ");
}

export function lightingDirectionTerms(x: number, y: number, z: number): string[] {
  const side = x > 0 ? "right" : "left";
  const vertical = y > 0 ? "bottom" : "top";
  const ax = Math.abs(x), ay = Math.abs(y), az = Math.abs(z);
  const terms: string[] = [];
  if (z < -50) terms.push("(rim lighting:1.3)", "(backlighting:1.3)", "(silhouette lighting:1.2)");
  else if (z > 50) terms.push("(front lighting:1.2)", "(flat lighting:1.1)");
  if (y < -30) {
    if (ax > 30) terms.push(`(cinematic lighting from top ${side}:1.3)`, "(dramatic overhead lighting:1.2)");
    else terms.push("(top lighting:1.2)", "(overhead lighting:1.2)");
  } else if (y > 30) {
    terms.push("(uplighting:1.2)", "(lighting from below:1.2)");
    if (y > 50) terms.push("(spooky lighting:1.1)");
  }
  if (ax > 30 && ay <= 30 && az <= 50) terms.push(`(side lighting from ${side}:1.2)`, `(${side} rim light:1.1)`);
  if (ax > 20 && ay > 20 && az <= 50) terms.push(`(lighting from ${vertical} ${side}:1.2)`);
  if (terms.length === 0) {
    if (ax >= ay && ax >= az) terms.push(`(side lighting from ${side}:1.2)`);
    else if (ay >= az) terms.push(`(${vertical} lighting:1.2)`);
    else terms.push(z > 0 ? "(front lighting:1.2)" : "(back lighting:1.2)");
  }
  return terms;
}

// Two hex digits or nothing: a half-read component must fail every comparison.
const hexByte = (text: string): number => (/^[0-9a-f]{2}$/.test(text) ? parseInt(text, 16) : NaN);

export function lightingColorName(color: string): string | null {
  const lower = color.toLowerCase();
  const named = NAMED_COLORS.get(lower);
  if (named) return named;
  const [r, g, b] = [hexByte(lower.slice(1, 3)), hexByte(lower.slice(3, 5)), hexByte(lower.slice(5, 7))];
  return COLOR_RULES.find((rule) => rule.holds(r, g, b))?.name ?? null;
}
