// The final prompt of a run and its side data, from the node and what feeds its default input.
import { DEFAULT_PORT, portOf } from "../canvas/connections";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import { generateMarkerMask } from "../media/markerMask";
import { buildArchitectureAnglePrompt, buildCharacterAnglePrompt, type MultiAngleConfig } from "./angles";
import { buildCinemaPrompt, replaceMovementTags } from "./promptExtensions";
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

/** The four types whose empty prompt is made from what feeds them. */
const FED_PROMPT_TYPES: ReadonlySet<string> = new Set(["gen-video", "gen-image", "generate-character-video", "generate-scene-video"]);
/** The types whose "@N" names the N-th connected picture. */
const PICTURE_MENTION_TYPES: ReadonlySet<string> = new Set(["gen-image", "gen-video"]);
const DEFAULT_VIDEO_PROMPT = "视频生成";
const CINEMATIC_SUFFIX = ", highly cinematic, professional cinematography";
const FALLBACK_SIZE: ImageSize = { width: 1024, height: 1024 };

const trimmedText = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const isSet = (value: unknown): boolean => value !== undefined && value !== null;

/** The source nodes of the node's default port, in connection-list order. */
function defaultSources(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): { sources: NodeRecord[]; first: NodeRecord | undefined } {
  const into = connections.filter((c) => c.to === nodeId && portOf(c) === DEFAULT_PORT);
  const head = into[0];
  if (!head) return { sources: [], first: undefined };
  // Only the sources are looked up: a map of the whole canvas would cost more than the assembly.
  const wanted = new Set(into.map((c) => c.from));
  const byId = new Map<string, NodeRecord>();
  for (const n of nodes) if (wanted.has(n.id)) byId.set(n.id, n);
  const first = byId.get(head.from);
  return { sources: into.map((c) => byId.get(c.from)).filter((n): n is NodeRecord => n !== undefined), first };
}

function upstreamText(source: NodeRecord): string {
  switch (source.type) {
    case "text-node":
    case "novel-input":
      return [source.settings.text, source.prompt, source.content].map(trimmedText).find((t) => t !== "") ?? "";
    case "storyboard-node":
      return trimmedText(source.settings.jsonData);
    default:
      return "";
  }
}

function parseStoryboard(first: NodeRecord | undefined): unknown {
  // An empty table has nothing to parse; only a text that is there and broken is an error.
  if (first?.type !== "storyboard-node" || trimmedText(first.settings.jsonData) === "") return null;
  try {
    return JSON.parse(String(first.settings.jsonData)) as unknown;
  } catch (error) {
    console.error("[promptAssembly] 分镜 JSON 解析失败:", first.id, error);
    return null;
  }
}

function loadImageSize(url: string): Promise<ImageSize> {
  return new Promise((resolve, reject) => {
    if (!url) {
      reject(new Error("no image"));
      return;
    }
    const img = new Image();
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => reject(new Error(`image did not load: ${url.slice(0, 80)}`));
    img.src = url;
  });
}

interface MarkerResult {
  record: MarkerMaskRecord | null;
  block: string;
}

async function markerBlock(source: NodeRecord, input: PromptAssemblyInput): Promise<MarkerResult | null> {
  const markers = (source.markers ?? []).filter((m) => trimmedText(m.label) !== "" && !m.isAnalyzing);
  if (markers.length === 0) return null;
  const size = await (input.measureImage ?? loadImageSize)(source.content).catch((error: unknown) => {
    console.warn("[promptAssembly] 图片尺寸读取失败，按 1024×1024 计:", source.id, error);
    return FALLBACK_SIZE;
  });
  let record: MarkerMaskRecord | null = null;
  try {
    const mask = (input.makeMarkerMask ?? generateMarkerMask)(size.width, size.height, markers.map((m) => ({ x: m.x / 100, y: m.y / 100, label: m.label })));
    record = { nodeId: source.id, mask, width: size.width, height: size.height, markerCount: markers.length };
  } catch (error) {
    console.error("[promptAssembly] 标记蒙版生成失败:", source.id, error);
  }
  // Positions are always given against 1024 × 1024, whatever the picture's own size.
  const block = markers
    .map((m, i) => `${i + 1}. [位置: (${Math.round((m.x / 100) * 1024)}, ${Math.round((m.y / 100) * 1024)})像素 / (${Math.round(m.x)}%, ${Math.round(m.y)}%)从左上角] ${m.label ?? ""}`)
    .join("\n");
  return { record, block };
}

function textEditBlock(source: NodeRecord): string | null {
  const data = source.settings.textEditData;
  if (!isSet(data) || data === "") return null;
  let parsed: unknown = data;
  if (typeof data === "string") {
    try {
      parsed = JSON.parse(data) as unknown;
    } catch (error) {
      console.error("[promptAssembly] 文字编辑数据解析失败:", source.id, error);
      return null;
    }
  }
  const modifications = (parsed as { modifications?: unknown } | null)?.modifications;
  if (!Array.isArray(modifications) || modifications.length === 0) return null;
  return modifications
    .map((entry: unknown, i) => {
      const { originalText, newText } = (entry ?? {}) as { originalText?: unknown; newText?: unknown };
      return `${i + 1}. 将"${String(originalText ?? "")}"修改为"${String(newText ?? "")}"`;
    })
    .join("\n");
}

function angleOf(config: MultiAngleConfig): { prompt: string; metadata: AngleMetadata | null } {
  const result = config.sceneMode === "architecture" ? buildArchitectureAnglePrompt(config) : buildCharacterAnglePrompt(config);
  const metadata = result.angleMetadata
    ? { ...result.angleMetadata, sceneMode: config.sceneMode, needsControlNetReduction: result.needsControlNetReduction ?? false }
    : null;
  return { prompt: result.augmentedPrompt, metadata };
}

function replacePictureMentions(prompt: string, count: number): string {
  return prompt.replace(/@(\d+)/g, (whole, digits: string) => {
    const n = Number(digits);
    return n >= 1 && n <= count ? `图片${n}` : whole;
  });
}

export async function assemblePrompt(input: PromptAssemblyInput): Promise<AssembledPrompt> {
  const { node } = input;
  const { sources, first } = defaultSources(node.id, input.nodes, input.connections);
  const fedType = FED_PROMPT_TYPES.has(node.type);

  const upstream = sources.map(upstreamText).filter((t) => t !== "");
  const agents = sources.filter((s) => s.type === "custom-agent").map((s) => trimmedText(s.settings.outputContent)).filter((t) => t !== "");

  const ownPrompt = typeof node.prompt === "string" ? node.prompt : "";
  const basePrompt = fedType && ownPrompt.trim() === "" ? [...upstream, ...agents].join("\n\n").trim() || DEFAULT_VIDEO_PROMPT : ownPrompt;

  const storyboardJsonData = parseStoryboard(first);

  const cinemaPrompts = [
    ...sources.filter((s) => s.type === "professional-camera").map((s) => s.settings.cinemaConfig),
    node.settings.cinemaConfig,
  ]
    .filter(isSet)
    .map((config) => buildCinemaPrompt(config))
    .filter((text) => text !== "");

  const imageSources = sources.filter((s) => s.type === "input-image");
  let angleActive = false;
  let anglePrompt = "";
  let angleMetadata: AngleMetadata | null = null;
  const lightingTexts: string[] = [];
  for (const source of imageSources) {
    const multiAngle = source.settings.multiAngle as MultiAngleConfig | undefined;
    if (multiAngle?.isActive) {
      angleActive = true;
      ({ prompt: anglePrompt, metadata: angleMetadata } = angleOf(multiAngle));
    }
    const lighting = source.settings.lighting as LightingSettings | undefined;
    if (lighting?.isActive) {
      const text = getLightingPrompt(lighting);
      if (text !== "") lightingTexts.push(text);
    }
  }

  const tagged = replaceMovementTags(basePrompt);
  let prompt = tagged;
  if (angleActive) {
    const own = tagged.trim() === DEFAULT_VIDEO_PROMPT ? "" : tagged.trim();
    prompt = anglePrompt && own ? `${anglePrompt}, ${own}` : anglePrompt || own;
  }
  if (!fedType && agents.length > 0) {
    const agentText = agents.join("\n\n");
    prompt = prompt.trim() === "" ? agentText : `${prompt}\n\n${agentText}`;
  }

  const markers = (await Promise.all(imageSources.map((s) => markerBlock(s, input)))).filter((m): m is MarkerResult => m !== null);
  const markerMasks = markers.map((m) => m.record).filter((r): r is MarkerMaskRecord => r !== null);
  const markerBlocks = markers.map((m) => m.block);
  const textEditBlocks = imageSources.map(textEditBlock).filter((b): b is string => b !== null);

  const useSuffix = cinemaPrompts.length > 0 || prompt !== basePrompt;
  const parts: string[] = [];
  if (prompt.trim() !== "") parts.push(prompt);
  if (cinemaPrompts.length > 0) parts.push(cinemaPrompts.join(", "));
  if (lightingTexts.length > 0) parts.push(lightingTexts.join(", "));
  let finalPrompt = parts.join(", ");

  const pictureCount = input.connectedImages.length;
  if (PICTURE_MENTION_TYPES.has(node.type) && pictureCount > 0 && finalPrompt !== "" && !input.currentModel.toLowerCase().includes("grok")) {
    finalPrompt = replacePictureMentions(finalPrompt, pictureCount);
  }
  if (useSuffix) finalPrompt += CINEMATIC_SUFFIX;
  if (markerBlocks.length > 0) finalPrompt += `\n\n${markerBlocks.join("\n\n")}`;
  if (textEditBlocks.length > 0) finalPrompt += `\n\n文字编辑要求：\n${textEditBlocks.join("\n\n")}`;

  return {
    prompt: finalPrompt,
    angleActive,
    angleMetadata,
    storyboardJsonData,
    markerMasks,
    hasMarkers: markerBlocks.length > 0,
    hasTextEdits: textEditBlocks.length > 0,
    hasLighting: lightingTexts.length > 0,
    hasAgentOutput: agents.length > 0,
  };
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
