// Filling storyboards: shot plans from a script (for the storyboard and the chart), shots cut from
// a grid image, and image nodes expanded from one shot. The three chat uses share one request.
import { generateId } from "../../common/ids";
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../common/records";
import { chatTargetOf, postChat, type ChatTarget } from "../../chat/chatRequest";
import { deltaContent, readChatStream } from "../../chat/chatStream";
import { createNode } from "../../canvas/nodeFactory";
import type { EditorStore } from "../../editor/store";
import { splitGridImage } from "../../media/imageSplit";
import { errorText } from "../../shell";
import { nodeOf, patchShot, writeShots } from "./shotStore";
import {
  SHOT_DEFAULTS, layoutFor, nextSceneIndex, shotImages, tableJsonText, type StoryboardShot, type StoryboardTableJson, type TableShot,
} from "./shots";

export const DEFAULT_CHAT_MODEL = "gemini-3-pro-preview";
export const SCRIPT_TIMEOUT_MS = 120_000;
const SCRIPT_TIMEOUT_MESSAGE = "请求超时（120秒），请检查网络连接或稍后重试";

export interface CreationDeps {
  store: EditorStore;
  apiConfigs(): readonly ModelConfig[];
  globalApiKey(): string;
  alert(text: string): void;
  now?(): number;
  /** Waits between the look-ups of a node made a moment earlier. */
  sleep?(ms: number): Promise<void>;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : {});
const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The chat entry of a script request: by id or model name, else "gemini-3-pro" (not for the chart), else the first. */
export function scriptChatEntry(configs: readonly ModelConfig[], name: string | undefined, forChart: boolean): ModelConfig | undefined {
  const chats = configs.filter((c) => c.type === "Chat");
  const wanted = name || DEFAULT_CHAT_MODEL;
  return chats.find((c) => c.id === wanted || c.modelName === wanted) ?? (forChart ? undefined : chats.find((c) => c.id === "gemini-3-pro")) ?? chats[0];
}

/** The chat entry of the sequence action: by model name, else id, else the first. */
export function sequenceChatEntry(configs: readonly ModelConfig[], name: string | undefined): ModelConfig | undefined {
  const chats = configs.filter((c) => c.type === "Chat");
  return (name ? (chats.find((c) => c.modelName === name) ?? chats.find((c) => c.id === name)) : undefined) ?? chats[0];
}

/** Where a storyboard chat request goes; the fall-back relay is the default one, as for every chat request. */
export function storyboardChatTarget(entry: ModelConfig | undefined, globalApiKey: string): ChatTarget {
  if (!entry) throw new Error("请先配置 Chat API");
  const target = chatTargetOf(entry, globalApiKey);
  if (!target.apiKey) throw new Error("请先配置 API Key");
  return { ...target, model: entry.modelName || DEFAULT_CHAT_MODEL };
}

/** The answer of a whole JSON reply: choices, then the same under `data`, then `content`. */
export function chatAnswerText(reply: unknown): string {
  const first = (o: unknown) => obj(Array.isArray(obj(o).choices) ? (obj(o).choices as unknown[])[0] : undefined);
  return str(obj(first(reply).message).content) || str(obj(first(obj(reply).data).message).content) || str(obj(reply).content);
}

/** The span from the first "{" to the last "}", parsed; a parse error throws the parser's message. */
export function jsonSpan(text: string, missing: string): Obj {
  const start = text.indexOf("{");
  const end = text.lastIndexOf("}");
  if (start < 0 || end <= start) throw new Error(missing);
  return obj(JSON.parse(text.slice(start, end + 1)));
}

export interface ChatAsk {
  system: string;
  user: string;
  maxTokens: number;
  /** Aborts after this long; none waits. */
  timeoutMs?: number;
  /** The status line alone in the failure text. */
  shortStatus?: boolean;
}

/** One storyboard chat request; answers the text of the reply. */
export async function askStoryboardChat(target: ChatTarget, ask: ChatAsk): Promise<string> {
  const body = {
    model: target.model, messages: [{ role: "system", content: ask.system }, { role: "user", content: ask.user }], max_tokens: ask.maxTokens, temperature: 0.7,
    stream: false,
  };
  const controller = new AbortController();
  const timer = ask.timeoutMs === undefined ? undefined : setTimeout(() => controller.abort(), ask.timeoutMs);
  try {
    const res = await postChat(target, body, controller.signal);
    if (!res.ok) {
      const text = await res.text().catch((e: unknown) => `(${errorText(e)})`);
      throw new Error(ask.shortStatus ? `API请求失败: ${res.status}` : `API请求失败: ${res.status} - ${text}`);
    }
    // A relay may stream even when asked not to.
    const { text, raw, gotIncrement } = await readChatStream(res, { pick: deltaContent, signal: controller.signal });
    if (gotIncrement) return text;
    try {
      return chatAnswerText(JSON.parse(raw));
    } catch {
      return raw;
    }
  } catch (e) {
    if (controller.signal.aborted) throw new Error(SCRIPT_TIMEOUT_MESSAGE, { cause: e });
    throw e;
  } finally {
    clearTimeout(timer);
  }
}

/** Network failures of the script request in the words the node shows. */
function networkWording(e: unknown): Error {
  const message = errorText(e);
  if (message.includes("Failed to fetch") || message.includes("ERR_CONNECTION_CLOSED")) return new Error(`网络连接失败: ${message}。请检查网络连接或API服务是否可用`, { cause: e });
  if (message.includes("NetworkError")) return new Error(`网络错误: ${message}。请检查网络连接`, { cause: e });
  return e instanceof Error ? e : new Error(message);
}

const SYSTEM_LEAD = "你是一个专业的分镜表生成助手。请分析用户提供的剧本，生成分镜表。";

export function scriptSystemPrompt(grid: { rows: number; cols: number } | undefined): string {
  const count = grid ? `请生成 ${grid.rows * grid.cols} 个分镜镜头，按照 ${grid.rows}x${grid.cols} 的布局。` : "请根据剧本内容智能分析并生成合适数量的分镜镜头。";
  const template = {
    shots: [{ shot_number: 1, shot_size: "中景", description_zh: "中文画面描述", description_en: "English description", prompt: "详细的画面提示词，用于生成视频" }],
  };
  return `${SYSTEM_LEAD}\n${count}\n请以JSON格式返回，格式如下：\n${tableJsonText(template)}`;
}

export function chartSystemPrompt(rows: number, cols: number, total: number | undefined): string {
  const t = total ?? rows * cols;
  const count =
    total !== undefined ? `请生成 ${t} 个分镜镜头，按照宫格排列（每行 3 个，从左到右、从上到下）。` : `请生成 ${t} 个分镜镜头，按照 ${rows}x${cols} 的宫格布局（从左到右、从上到下）。`;
  const layout = total !== undefined ? `${Math.ceil(t / 3)}x3` : `${rows}x${cols}`;
  const template = {
    layout_specification: layout, total_shots: t,
    shots: [{ shot_number: 1, shot_size: "特写", description_zh: "中文画面描述", description_en: "English description", prompt: "详细的画面提示词，用于AI生成图片" }],
  };
  return `${SYSTEM_LEAD}\n${count}\n请以JSON格式返回，格式如下：\n${tableJsonText(template)}`;
}

/** Answer shots as draft shots, numbered from 1. */
export function shotsFromAnswer(answer: readonly TableShot[], now: number): StoryboardShot[] {
  return answer.map((a, i) => ({
    id: `shot-${now}-${i}`, scene_index: i + 1, time_range: "", image_url: "",
    description: str(a.description_zh) || str(a.description_en), prompt: str(a.prompt) || str(a.description_en) || str(a.description_zh),
    camera: str(a.shot_size), tags: [], status: "draft", model: SHOT_DEFAULTS.model, ratio: SHOT_DEFAULTS.ratio, duration: SHOT_DEFAULTS.duration,
  }));
}

/** "4x4" (any letter case of x) with both sides from 1 to 12, else null. */
export function readLayout(text: unknown): { rows: number; cols: number } | null {
  const m = /^\s*(\d+)\s*[xX]\s*(\d+)\s*$/.exec(str(text));
  if (!m) return null;
  const rows = Number(m[1]);
  const cols = Number(m[2]);
  return rows >= 1 && rows <= 12 && cols >= 1 && cols <= 12 ? { rows, cols } : null;
}

export interface ChartCell {
  id: string;
  prompt: string;
  refs?: unknown;
  linkNodeId?: string;
  [field: string]: unknown;
}

/** The chart's cells after an answer: ids and references kept, prompts from the answer's shots. */
export function chartCellsFromAnswer(old: readonly ChartCell[], answerShots: readonly TableShot[], count: number): ChartCell[] {
  return Array.from({ length: count }, (_, i) => {
    const before = old[i];
    const a = answerShots[i];
    const prompt = a
      ? tableJsonText({
          shot_number: a.shot_number ?? i + 1, shot_size: str(a.shot_size), description_zh: str(a.description_zh), description_en: str(a.description_en),
          prompt: (str(a.prompt) || str(a.description_zh) || str(a.description_en)).trim(),
        })
      : "";
    return { id: before?.id ?? `c-${i}`, prompt, ...(before && "refs" in before ? { refs: before.refs } : {}) };
  });
}

const CORNERS_ZH = ["左上", "右上", "左下", "右下"];
const CORNERS_EN = ["Top Left", "Top Right", "Bottom Left", "Bottom Right"];

/** The Chinese and English label of cell i of a rows × cols cut. */
export function cellLabels(i: number, rows: number, cols: number): { zh: string; en: string } {
  const n = rows * cols;
  if (rows === 2 && cols === 2) return { zh: `${CORNERS_ZH[i]}区域 - 分解序列 ${i + 1}/4`, en: `${CORNERS_EN[i]} Area - Split Sequence ${i + 1}/4` };
  const r = Math.floor(i / cols) + 1;
  const c = (i % cols) + 1;
  return { zh: `第${r}行第${c}列 - 分解序列 ${i + 1}/${n}`, en: `Row ${r} Col ${c} - Split Sequence ${i + 1}/${n}` };
}

const SPLIT_SHOT_SIZE = "中景 (Medium Shot)";

/** The table of a storyboard made from split cells: every shot of the node. */
export function splitTable(shots: readonly StoryboardShot[], rows: number, cols: number): StoryboardTableJson {
  return {
    layout_specification: `${rows}x${cols}`, total_shots: shots.length,
    shots: shots.map((s, i) => ({
      shot_number: i + 1, shot_size: s.shot_size || SPLIT_SHOT_SIZE, description_zh: s.description_zh || s.description, description_en: s.description_en || s.description,
      prompt: s.prompt, image_url: s.image_url, model: s.model || SHOT_DEFAULTS.model, ratio: s.ratio || SHOT_DEFAULTS.ratio,
      duration: s.duration || SHOT_DEFAULTS.duration, resolution: s.resolution || SHOT_DEFAULTS.resolution,
    })),
  };
}

export const SEQUENCE_SPACING = 340 + 20;

export function sequenceSystemPrompt(count: number): string {
  return [
    "你是一名专业的AI绘画提示词专家。",
    `基于用户提供的分镜提示词，生成${count}个连贯的、适合AI绘画的提示词。`,
    "要求：",
    "1. 在原始提示词的基础上变化和延伸，不要简单重复；",
    `2. ${count}个提示词之间保持视觉风格与故事情节的连贯；`,
    "3. 分别呈现同一场景的不同角度、景别或时刻；",
    "4. 每个提示词简洁、具体、富有画面感；",
    "5. 使用英文。",
    "请以JSON格式返回，格式如下：",
    '{"prompts": ["提示词1", "提示词2"]}',
  ].join("\n");
}

export function sequenceUserText(shot: StoryboardShot, count: number): string {
  return `原始分镜提示词：\n${shot.prompt || shot.description || ""}\n\n请基于此提示词生成${count}个连贯的AI绘画提示词。`;
}

export interface SequenceOptions {
  /** The chat model's name; the first Chat entry when none. */
  model?: string;
  /** 1 to 20; 4 when absent. */
  count?: number;
}

export function createStoryboardCreation(deps: CreationDeps) {
  const { store, alert } = deps;
  const now = deps.now ?? Date.now;
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const target = (forChart: boolean, model: string | undefined) => storyboardChatTarget(scriptChatEntry(deps.apiConfigs(), model, forChart), deps.globalApiKey());

  async function generateFromScript(nodeId: string, script: string, grid?: { rows: number; cols: number }, model?: string): Promise<StoryboardTableJson | undefined> {
    try {
      if (nodeOf(store, nodeId)?.type !== "storyboard-node") throw new Error("节点类型错误");
      if (!script.trim()) {
        alert("请输入剧本文本");
        return undefined;
      }
      let text: string;
      try {
        text = await askStoryboardChat(target(false, model), { system: scriptSystemPrompt(grid), user: script, maxTokens: 16000, timeoutMs: SCRIPT_TIMEOUT_MS });
      } catch (e) {
        throw networkWording(e);
      }
      const answer = jsonSpan(text, "未找到JSON格式的分镜数据");
      const answerShots = Array.isArray(answer.shots) ? (answer.shots as TableShot[]) : [];
      if (answerShots.length === 0) throw new Error("未生成任何分镜镜头");
      const layout = grid ?? layoutFor(answerShots.length);
      const table: StoryboardTableJson = { layout_specification: `${layout.rows}x${layout.cols}`, total_shots: answerShots.length, shots: answerShots };
      const added = shotsFromAnswer(answerShots, now());
      writeShots(store, nodeId, (shots) => [...shots, ...added], { fromEmpty: true, extra: () => ({ jsonData: tableJsonText(table) }) });
      return table;
    } catch (e) {
      console.error("[Storyboard] 从剧本生成分镜失败:", e);
      throw e;
    }
  }

  async function generateFromScriptForChart(nodeId: string, text: string, rows: number, cols: number, model?: string, total?: number): Promise<void> {
    try {
      const node = nodeOf(store, nodeId);
      if (node?.type !== "storyboard-chart-node") throw new Error("节点类型错误：请确保分镜图表节点已正确创建");
      if (!text.trim()) throw new Error("请输入剧本文本");
      const reply = await askStoryboardChat(target(true, model), { system: chartSystemPrompt(rows, cols, total), user: text, maxTokens: 16000, timeoutMs: SCRIPT_TIMEOUT_MS });
      const answer = jsonSpan(reply, "未找到JSON格式的分镜数据");
      const answerShots = Array.isArray(answer.shots) ? (answer.shots as TableShot[]) : [];
      const read = total === undefined ? readLayout(answer.layout_specification) : null;
      const grid = read ?? { rows, cols };
      const count = total ?? grid.rows * grid.cols;
      const current = nodeOf(store, nodeId);
      const old = Array.isArray(current?.settings.cells) ? (current.settings.cells as ChartCell[]) : [];
      const cells = chartCellsFromAnswer(old, answerShots, count);
      const shape = total !== undefined ? { totalGrids: count, gridMode: "grid", rows: Math.ceil(count / 3), cols: 3 } : { rows: grid.rows, cols: grid.cols };
      store.getState().updateNodeSettings(nodeId, { cells, jsonData: tableJsonText(answer), ...shape });
    } catch (e) {
      console.error("[Storyboard] 分镜图表从文本生成失败:", e);
      throw e;
    }
  }

  async function storyboardSoon(nodeId: string): Promise<NodeRecord | undefined> {
    for (let attempt = 0; ; attempt++) {
      const node = nodeOf(store, nodeId);
      if (node?.type === "storyboard-node" || attempt >= 3) return node?.type === "storyboard-node" ? node : undefined;
      await sleep(50);
    }
  }

  async function splitImageToShots(nodeId: string, imageUrl: string, grid: { rows: number; cols: number }): Promise<StoryboardShot[]> {
    try {
      if (!(await storyboardSoon(nodeId))) throw new Error("节点类型错误：请确保分镜节点已正确创建");
      if (!imageUrl) throw new Error("请提供图片");
      const { rows, cols } = grid;
      const pieces = await splitGridImage(imageUrl, cols, rows);
      const at = now();
      let added: StoryboardShot[] = [];
      writeShots(
        store, nodeId,
        (shots) => {
          const first = nextSceneIndex(shots);
          added = pieces.map((piece, i) => {
            const label = cellLabels(i, rows, cols);
            return {
              id: `shot-${at}-${i}`, scene_index: first + i, image_url: piece.url, image_urls: [piece.url], description: label.zh, description_zh: label.zh,
              description_en: label.en, prompt: `Cinematic shot, ${label.en.toLowerCase()}, detailed composition, high quality`, tags: [], status: "draft",
              ...SHOT_DEFAULTS, shot_size: SPLIT_SHOT_SIZE,
            };
          });
          return [...shots, ...added];
        },
        { fromEmpty: true, extra: (all) => ({ jsonData: tableJsonText(splitTable(all, rows, cols)) }) },
      );
      return added;
    } catch (e) {
      alert(`拆解失败: ${errorText(e)}`);
      throw e;
    }
  }

  async function generateSequenceFromShot(nodeId: string, shot: StoryboardShot, options: SequenceOptions = {}): Promise<void> {
    if (shotImages(shot).length === 0) return;
    const source = shot.prompt || shot.description;
    if (!source) return alert("镜头没有提示词，无法生成分镜序列");
    const count = Math.min(20, Math.max(1, Math.round(options.count ?? 4)));
    // A finished shot stays finished: only the bar is this action's own.
    const before = shot.status && shot.status !== "generating" ? shot.status : "draft";
    let shown = 10;
    patchShot(store, nodeId, shot.id, { status: "generating", generatingProgress: shown });
    const ticker = setInterval(() => {
      if (shown >= 90) return;
      shown += 10;
      patchShot(store, nodeId, shot.id, { generatingProgress: shown });
    }, 500);
    try {
      const chat = storyboardChatTarget(sequenceChatEntry(deps.apiConfigs(), options.model), deps.globalApiKey());
      const text = await askStoryboardChat(chat, { system: sequenceSystemPrompt(count), user: sequenceUserText(shot, count), maxTokens: 2000, shortStatus: true });
      const prompts = jsonSpan(text, "未找到JSON格式的数据").prompts;
      const list = Array.isArray(prompts) ? prompts.map((p) => (typeof p === "string" ? p : JSON.stringify(p))) : [];
      if (list.length !== count) throw new Error(`期望${count}个提示词，但得到${list.length}个`);
      const board = nodeOf(store, nodeId);
      if (!board) throw new Error("分镜节点不存在");
      const existing = store.getState().nodes;
      const named: NodeRecord[] = [];
      // Each name counts the nodes made before it in this batch too.
      for (const [i, prompt] of list.entries()) {
        const settings = { model: "qwen-image-edit", ratio: "16:9", resolution: "1K", batchSize: 1 };
        named.push({ ...createNode(generateId(), "gen-image", board.x + board.width + 100, board.y + i * SEQUENCE_SPACING, undefined, settings, [...existing, ...named]), prompt });
      }
      store.getState().setNodes((nodes) => [...nodes, ...named]);
      clearInterval(ticker);
      patchShot(store, nodeId, shot.id, { status: before, generatingProgress: 100 });
      setTimeout(() => patchShot(store, nodeId, shot.id, { generatingProgress: 0 }), 1000);
      alert(`成功创建 ${named.length} 个AI绘画节点`);
    } catch (e) {
      clearInterval(ticker);
      patchShot(store, nodeId, shot.id, { status: before, generatingProgress: 0 });
      alert(`生成失败: ${errorText(e)}`);
    }
  }

  return { generateFromScript, generateFromScriptForChart, splitImageToShots, generateSequenceFromShot };
}

export type StoryboardCreation = ReturnType<typeof createStoryboardCreation>;

