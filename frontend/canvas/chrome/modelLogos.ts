// Which provider mark the name label shows for a model id. Pure tables, first match where the
// label shows one mark; generation nodes show every row of their type that matches.

export type LogoBrand =
  | "banana" | "openai" | "flux" | "zimage" | "midjourney" | "mj-video" | "jimeng" | "qwen" | "bytedance" | "grok" | "gemini" | "minimax"
  | "kling" | "vidu" | "doubao" | "suno" | "deepseek" | "claude" | "moonshot" | "zhipu";

export interface LogoMark {
  brand: LogoBrand;
  title: string;
}

/** Brands drawn differently on a dark and on a light background. */
export const THEMED_BRANDS: ReadonlySet<LogoBrand> = new Set(["openai", "flux", "zimage", "midjourney", "grok", "suno", "moonshot"]);

type Test = (id: string) => boolean;
type GenType = "gen-image" | "gen-video";

const is = (...ids: string[]): Test => (id) => ids.includes(id);
const has = (...parts: string[]): Test => (id) => parts.some((p) => id.includes(p));
const mark = (brand: LogoBrand, title: string): LogoMark => ({ brand, title });

interface LogoRow {
  preview?: readonly [Test, LogoMark | null];
  generation?: readonly [Test, (id: string, type: GenType) => LogoMark | null];
}

const both = (test: Test, m: LogoMark): LogoRow => ({ preview: [test, m], generation: [test, () => m] });
const SEEDANCE_OFFICIAL = is("seedance-1.5-pro", "seedance-1-0-pro", "seedance-1-0-pro-fast", "seedance-1-0-lite-t2v", "seedance-1-0-lite-i2v");

const LOGO_ROWS: readonly LogoRow[] = [
  {
    preview: [(id) => is("nano-banana", "nano-banana-2", "gemini-3.1-flash-image-preview")(id) || id.startsWith("grsai-nano-banana"), mark("banana", "Nano Banana")],
    generation: [
      (id) => is("nano-banana", "nano-banana-2", "gemini-3.1-flash-image-preview")(id) || id.startsWith("grsai-nano-banana"),
      (_id, type) => (type === "gen-image" ? mark("banana", "Nano Banana") : null),
    ],
  },
  both(is("gpt-image", "gpt-image-1.5"), mark("openai", "OpenAI")),
  { preview: [is("flux-kontext"), mark("flux", "Flux")], generation: [is("flux-kontext"), () => mark("flux", "Flux Kontext")] },
  both(is("z-image-official", "z-image-turbo"), mark("zimage", "Z-Image")),
  {
    preview: [has("mj", "midjourney"), mark("midjourney", "Midjourney")],
    generation: [has("mj", "midjourney"), (id, type) => (type === "gen-image" ? mark("midjourney", "Midjourney") : id === "mj-video" ? mark("mj-video", "MJ Video") : null)],
  },
  both(has("jimeng-5.0", "jimeng-4.6", "jimeng-4.5", "jimeng-4.1", "jimeng-4.0", "jimeng-3.1"), mark("jimeng", "即梦")),
  {
    preview: [is("wan-2.6-image-official", "qwen-image-edit"), null],
    generation: [is("wan-2.6-image-official", "qwen-image-edit"), (id) => mark("qwen", id === "qwen-image-edit" ? "Qwen Image Edit" : "Wan 2.6 Image Official")],
  },
  both(is("seedream-4.5", "seedream-4.0"), mark("bytedance", "Seedream")),
  { preview: [is("grok-4.1-image", "grok-4.2-image"), null], generation: [is("grok-4.1-image", "grok-4.2-image"), () => mark("grok", "Grok Image")] },
  both(is("gemini-3.1-flash-image-official", "gemini-3-pro-image-official", "gemini-2.5-flash-image-official"), mark("gemini", "Gemini Image Official")),
  both(is("sora-2", "sora-2-pro"), mark("openai", "Sora")),
  {
    preview: [is("google-veo3", "google-veo3.1-pro", "google-veo3.1-fast"), mark("gemini", "Veo")],
    generation: [is("google-veo3", "google-veo3.1-pro", "google-veo3.1-fast", "veo-3.1-official", "veo-3.1-fast-official"), () => mark("gemini", "Google Veo 3.1")],
  },
  { preview: [has("grok"), mark("grok", "Grok")], generation: [has("grok"), (_id, type) => (type === "gen-video" ? mark("grok", "Grok3 Video") : null)] },
  both(has("jimeng-video"), mark("jimeng", "即梦视频")),
  both((id) => id.startsWith("hailuo-"), mark("minimax", "Hailuo")),
  { preview: [is("wan-2.6", "wan-2.6-official"), mark("qwen", "Wan 2.6")], generation: [is("wan-2.6"), () => mark("qwen", "Wan 2.6")] },
  {
    preview: [SEEDANCE_OFFICIAL, mark("bytedance", "Seedance")],
    generation: [
      (id) => SEEDANCE_OFFICIAL(id) || id === "wan-2.6-official",
      (id, type) => (id !== "wan-2.6-official" || type === "gen-video" ? mark("bytedance", "Wan 2.6 Official / Seedance Official") : null),
    ],
  },
  both(has("kling-o1", "kling-v2-5-turbo", "kling-v2-6", "kling-v3"), mark("kling", "Kling")),
  both(is("vidu-q2", "vidu-q2-turbo", "vidu-2.0", "vidu-q3-pro"), mark("vidu", "Vidu")),
  both(is("seedance-1.5-pro-api", "seedance-1-0-pro-api", "seedance-1-0-lite-t2v-api", "seedance-1-0-lite-i2v-api"), mark("doubao", "Seedance API")),
];

// The preview's "Wan 2.6" / "Qwen Image Edit" titles differ per id, so that row answers by id.
const QWEN_PREVIEW: Readonly<Record<string, LogoMark>> = {
  "wan-2.6-image-official": mark("qwen", "Wan 2.6"),
  "qwen-image-edit": mark("qwen", "Qwen Image Edit"),
};

/** The mark a preview shows for the model that made it: the first matching row, which may have none. */
export function previewModelLogo(modelId: unknown): LogoMark | null {
  if (typeof modelId !== "string" || !modelId) return null;
  const row = LOGO_ROWS.find((r) => r.preview?.[0](modelId));
  if (!row?.preview) return null;
  return row.preview[1] ?? QWEN_PREVIEW[modelId] ?? null;
}

/** Every mark of a generation node's model, for its node type. */
export function generationModelLogos(modelId: unknown, type: GenType): LogoMark[] {
  if (typeof modelId !== "string" || !modelId) return [];
  return LOGO_ROWS.flatMap((r) => {
    if (!r.generation?.[0](modelId)) return [];
    const m = r.generation[1](modelId, type);
    return m ? [m] : [];
  });
}

const TOOL_ROWS: ReadonlyArray<readonly [Test, LogoMark]> = [
  [has("gemini"), mark("gemini", "Gemini")],
  [has("nano-banana"), mark("banana", "Nano Banana")],
  [has("qwen-image-edit"), mark("qwen", "Qwen")],
  [has("gpt-image", "gpt-4o-image", "openai"), mark("openai", "OpenAI")],
  [has("jimeng"), mark("jimeng", "即梦")],
];

/** The mark of the expand or eraser tool's model; null means the plain picture icon. */
export function toolModelLogo(modelIdOrName: unknown): LogoMark | null {
  if (typeof modelIdOrName !== "string" || !modelIdOrName) return null;
  return TOOL_ROWS.find(([test]) => test(modelIdOrName))?.[1] ?? null;
}

const CHAT_ROWS: ReadonlyArray<readonly [Test, LogoMark]> = [
  [is("gemini-3-pro", "gemini-3.1-pro", "gemini-3-flash-thinking", "gemini-3.1-flash-lite-preview"), mark("gemini", "Gemini")],
  [is("gpt-5-1", "gpt-5-2", "gpt-5-3-codex", "gpt-4o", "gpt-5.4", "gpt-5.4-pro"), mark("openai", "OpenAI")],
  [is("deepseek-v3-1-250821-thinking"), mark("deepseek", "DeepSeek")],
  [is("claude-opus-4-5", "claude-opus-4-6"), mark("claude", "Claude")],
  [is("kimi-k2.5"), mark("moonshot", "Moonshot")],
  [is("grok-4", "grok-4-fast-non-reasoning"), mark("grok", "Grok")],
  [is("minimax-m2.5-highspeed", "minimax-m2.7"), mark("minimax", "MiniMax")],
  [is("glm-5-turbo"), mark("zhipu", "Zhipu")],
  [(id) => id === "doubao-seed-2-0-pro-260215" || id.includes("doubao-seed"), mark("doubao", "Doubao")],
];

export interface ThemedLogo extends LogoMark {
  /** True for the white variant drawn on a dark background. */
  onDark: boolean;
}

/** The logo of a chat model, compared in lower case; none for other ids. */
export function getChatModelLogo(modelId: unknown, isDark: boolean): ThemedLogo | null {
  if (typeof modelId !== "string" || !modelId) return null;
  const id = modelId.toLowerCase();
  const found = CHAT_ROWS.find(([test]) => test(id))?.[1];
  return found ? { ...found, onDark: isDark && THEMED_BRANDS.has(found.brand) } : null;
}

export type LabelMark =
  | { kind: "logo"; mark: LogoMark; title?: string }
  | { kind: "text"; text: string }
  | { kind: "tool-icon" };

interface LabelNode {
  type: string;
  settings: Record<string, unknown>;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** The marks between the size text of a picture input and the name, in label order. */
export function nameLabelMarks(node: LabelNode, isDark: boolean): LabelMark[] {
  const s = node.settings;
  const out: LabelMark[] = [];
  const logo = (m: LogoMark | null, title?: string) => m && out.push({ kind: "logo", mark: m, ...(title && { title }) });
  if (node.type === "preview") logo(previewModelLogo(s.previewSourceModel));
  if (node.type === "text-node" && s.textNodeHasImageInput) logo(getChatModelLogo(s.textNodeChatModel, isDark), "视觉分析模型");
  if (node.type === "preview") {
    const size = text(s.previewActualSize) || text(s.previewSize);
    if (size) out.push({ kind: "text", text: size });
  }
  if (node.type === "gen-image" || node.type === "gen-video") for (const m of generationModelLogos(s.model, node.type)) logo(m);
  if (node.type === "gen-music") logo(mark("suno", "Suno"));
  if (node.type === "preview" && (s.expandModelName || s.eraserModelName)) {
    const tool = s.expandModelName ? text(s.expandModelId) || text(s.expandModelName) : text(s.eraserModelId) || text(s.eraserModelName);
    const m = toolModelLogo(tool);
    if (m) logo(m);
    else out.push({ kind: "tool-icon" });
  }
  return out;
}
