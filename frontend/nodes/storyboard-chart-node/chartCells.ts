// The storyboard chart's data: its layout from the settings, the shown cells, the text each cell
// is generated from, and the cells made from a planned storyboard (a chat answer or pasted JSON).
import type { ChartArtStyle, ChartBatchCell } from "../../editor/nodeComponentProps";
import { portOf } from "../../canvas/connections";
import { mediaOf } from "../../canvas/inputs";
import { isDirectorType } from "../../canvas/nodeTypes";
import type { ConnectionRecord, NodeRecord } from "../../canvas/types";

export interface ChartCell {
  id: string;
  prompt: string;
  /** Reference numbers (counted from 1) appended to the prompt as "@n". */
  refs?: Array<number | string>;
  /** A bound text, agent or novel node whose text the cell uses when its own is blank. */
  linkNodeId?: string;
}

export const CHART_DEFAULTS = {
  gridMode: "grid",
  totalGrids: 9,
  rows: 3,
  cols: 3,
  model: "qwen-image-edit",
  resolution: "2K",
  chartArtStyle: "auto",
  cellRowHeight: 96,
} as const;

export const GRID_LIMITS = { min: 1, max: 64 } as const;
export const SIDE_LIMITS = { min: 1, max: 12 } as const;
export const ROW_HEIGHT = { min: 56, max: 200, step: 24 } as const;

export const intIn = (v: unknown, fallback: number, min: number, max: number): number => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : Number.NaN;
  return Number.isFinite(n) ? Math.min(max, Math.max(min, Math.round(n))) : fallback;
};

const str = (v: unknown): string => (typeof v === "string" ? v : "");

export interface ChartLayout {
  gridMode: boolean;
  rows: number;
  cols: number;
  /** Shown cells. */
  count: number;
  /** Columns of the cell grid on the node. */
  columns: number;
  /** The grid reported to the preview. */
  gridRows: number;
  gridCols: number;
}

export function chartLayout(settings: Readonly<Record<string, unknown>>): ChartLayout {
  const gridMode = (str(settings.gridMode) || CHART_DEFAULTS.gridMode) === "grid";
  const rows = intIn(settings.rows, CHART_DEFAULTS.rows, SIDE_LIMITS.min, SIDE_LIMITS.max);
  const cols = intIn(settings.cols, CHART_DEFAULTS.cols, SIDE_LIMITS.min, SIDE_LIMITS.max);
  const count = gridMode ? intIn(settings.totalGrids, CHART_DEFAULTS.totalGrids, GRID_LIMITS.min, GRID_LIMITS.max) : rows * cols;
  return {
    gridMode, rows, cols, count, columns: gridMode ? 3 : cols, gridRows: gridMode ? Math.ceil(count / 3) : rows, gridCols: gridMode ? 3 : cols,
  };
}

export function rowHeightOf(settings: Readonly<Record<string, unknown>>): number {
  return intIn(settings.cellRowHeight, CHART_DEFAULTS.cellRowHeight, ROW_HEIGHT.min, ROW_HEIGHT.max);
}

function asCell(raw: unknown, i: number): ChartCell {
  if (!raw || typeof raw !== "object") return { id: `c-${i}`, prompt: "" };
  const r = raw as Record<string, unknown>;
  const cell: ChartCell = { id: str(r.id) || `c-${i}`, prompt: str(r.prompt) };
  if (Array.isArray(r.refs)) cell.refs = r.refs as ChartCell["refs"];
  if (str(r.linkNodeId)) cell.linkNodeId = str(r.linkNodeId);
  return cell;
}

/** The first `count` stored cells, missing ones filled with empty cells. */
export function shownCells(settings: Readonly<Record<string, unknown>>): ChartCell[] {
  const stored = Array.isArray(settings.cells) ? (settings.cells as unknown[]) : [];
  const { count } = chartLayout(settings);
  return Array.from({ length: count }, (_, i) => asCell(stored[i], i));
}

export const TEXT_SOURCE_TYPES: ReadonlySet<string> = new Set(["text-node", "custom-agent", "novel-input"]);

/** A bound node's text: an agent's output, else its text, prompt or content, trimmed. */
export function boundNodeText(node: NodeRecord | undefined): string {
  if (!node) return "";
  const s = node.settings;
  const own = node.type === "custom-agent" ? str(s.outputContent) : "";
  return (own || str(s.text) || node.prompt || node.content || "").trim();
}

const hasRefs = (cell: ChartCell) => Array.isArray(cell.refs) && cell.refs.length > 0;

/** Whether the cell has something of its own to generate from. */
export function cellHasContent(cell: ChartCell, bound: string): boolean {
  return cell.prompt.trim() !== "" || hasRefs(cell) || bound !== "";
}

/** The cell's text: its own, else the bound node's, else the numbered placeholder. */
export function chartCellText(cell: ChartCell, i: number, bound = ""): string {
  return cell.prompt.trim() || bound || `分镜 ${i + 1} 描述`;
}

/** The prompt of a JSON shot cell, else the text itself. */
function innerPrompt(text: string): string {
  try {
    const parsed: unknown = JSON.parse(text);
    const inner = (parsed as { prompt?: unknown } | null)?.prompt;
    if (typeof inner === "string") return inner.trim();
  } catch {
    // Plain text, not a JSON cell.
  }
  return text;
}

/** The text without a style prompt it already starts with; the longest matching style wins. */
function withoutStylePrefix(text: string, stylePrompts: readonly string[]): string {
  for (const p of stylePrompts) {
    if (!p) continue;
    if (text === p) return "";
    for (const prefix of [`${p}, `, `${p},`]) if (text.startsWith(prefix)) return text.slice(prefix.length).trim();
    if (text.startsWith(p)) return text.slice(p.length).trim();
  }
  return text;
}

export interface ChartPromptContext {
  styles: readonly ChartArtStyle[] | undefined;
  /** The style choice: "auto" or a style id. */
  choice: string;
}

/** The prompt one cell is sent with: its text (a JSON shot's prompt), its mentions, the chosen style once. */
export function chartCellPrompt(cell: ChartCell, i: number, bound: string, { styles, choice }: ChartPromptContext): string {
  const text = chartCellText(cell, i, bound);
  let p = innerPrompt(text);
  if (hasRefs(cell)) p = `${p} ${(cell.refs ?? []).map((r) => `@${String(r)}`).join(" ")}`.trim();
  const list = styles ?? [];
  if (list.length > 0) {
    const byLength = list.map((s) => (s.prompt ?? "").trim()).sort((a, b) => b.length - a.length);
    p = withoutStylePrefix(p, byLength) || p || text;
  }
  const chosen = choice === "auto" ? undefined : list.find((s) => s.id === choice);
  const stylePrompt = (chosen?.prompt ?? "").trim();
  return stylePrompt ? `${stylePrompt}, ${p}` : p;
}

export interface ChartCells {
  cells: ChartBatchCell[];
  gridRows: number;
  gridCols: number;
}

/** The cells of a storyboard chart as the batch generates them, with its grid. */
export function chartBatchCells(
  settings: Readonly<Record<string, unknown>>, styles: readonly ChartArtStyle[] | undefined, boundTextOf: (linkNodeId: string) => string = () => "",
): ChartCells {
  const { gridRows, gridCols } = chartLayout(settings);
  const context = { styles, choice: str(settings.chartArtStyle) || CHART_DEFAULTS.chartArtStyle };
  const cells = shownCells(settings).map((cell, i) => ({
    id: cell.id, prompt: chartCellPrompt(cell, i, cell.linkNodeId ? boundTextOf(cell.linkNodeId) : "", context),
  }));
  return { cells, gridRows, gridCols };
}

/** "@n" mentions in a text, each number once, in order of first appearance. */
export function mentionsOf(text: string): number[] {
  const seen: number[] = [];
  for (const m of text.matchAll(/@(\d+)/g)) {
    const n = Number(m[1]);
    if (!seen.includes(n)) seen.push(n);
  }
  return seen;
}

/** The text with `insert` put at `at` (clamped), and the cursor just behind it. */
export function insertAt(text: string, at: number, insert: string): { text: string; cursor: number } {
  const pos = Math.max(0, Math.min(text.length, at));
  return { text: text.slice(0, pos) + insert + text.slice(pos), cursor: pos + insert.length };
}

/** Rows and columns read from a layout text such as "4x4", both within 1-12; null otherwise. */
export function parseLayoutSpec(value: unknown): { rows: number; cols: number } | null {
  const m = /^\s*(\d+)\s*[xX]\s*(\d+)\s*$/.exec(str(value));
  if (!m) return null;
  const rows = Number(m[1]);
  const cols = Number(m[2]);
  const ok = (n: number) => n >= SIDE_LIMITS.min && n <= SIDE_LIMITS.max;
  return ok(rows) && ok(cols) ? { rows, cols } : null;
}

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

/** The JSON text a planned shot becomes in its cell. */
export function shotCellPrompt(shot: unknown, i: number): string {
  const s = rec(shot);
  const number = s.shot_number ?? i + 1;
  const prompt = (str(s.prompt) || str(s.description_zh) || str(s.description_en)).trim();
  return JSON.stringify(
    { shot_number: number, shot_size: str(s.shot_size), description_zh: str(s.description_zh), description_en: str(s.description_en), prompt }, null, 2,
  );
}

/**
 * `count` cells from planned shots: each keeps the old cell's id and references (and its binding
 * when `keepLinks`); positions without a shot are left empty.
 */
export function chartCellsFromShots(shots: readonly unknown[], count: number, old: readonly unknown[], keepLinks: boolean): ChartCell[] {
  return Array.from({ length: count }, (_, i) => {
    const before = asCell(old[i], i);
    const cell: ChartCell = { id: before.id, prompt: i < shots.length ? shotCellPrompt(shots[i], i) : "" };
    if (before.refs) cell.refs = before.refs;
    if (keepLinks && before.linkNodeId) cell.linkNodeId = before.linkNodeId;
    return cell;
  });
}

/** A sync refusal: the message is the whole alert. */
export class ChartSyncStop extends Error {}

/** The settings "同步到宫格" writes from the JSON field's text. */
export function syncJsonToCells(text: string, settings: Readonly<Record<string, unknown>>): Record<string, unknown> {
  if (!text.trim()) throw new ChartSyncStop("请先输入或生成 JSON 数据");
  const start = text.indexOf("{");
  const end = text.lastIndexOf("}");
  if (start < 0 || end <= start) throw new ChartSyncStop("未找到有效的 JSON 对象");
  const parsed = rec(JSON.parse(text.slice(start, end + 1)) as unknown);
  if (!Array.isArray(parsed.shots)) throw new ChartSyncStop("JSON 中没有 shots 数组");
  const shots = parsed.shots as unknown[];
  const layout = chartLayout(settings);
  const old = Array.isArray(settings.cells) ? (settings.cells as unknown[]) : [];
  if (layout.gridMode) {
    const count = intIn(parsed.total_shots, Math.max(GRID_LIMITS.min, Math.min(GRID_LIMITS.max, shots.length)), GRID_LIMITS.min, GRID_LIMITS.max);
    const cells = chartCellsFromShots(shots, count, old, true);
    return { cells, rows: Math.ceil(count / 3), cols: 3, jsonData: text, totalGrids: count };
  }
  const { rows, cols } = parseLayoutSpec(parsed.layout_specification) ?? layout;
  return { cells: chartCellsFromShots(shots, rows * cols, old, true), rows, cols, jsonData: text };
}

/** Cell `i` takes element `i` of the rewrite answer: a text as it is, an object as JSON text; null or missing leaves it. */
export function applyRewrite(cells: readonly ChartCell[], answer: readonly unknown[]): ChartCell[] {
  return cells.map((cell, i) => {
    const v = answer[i];
    if (v === undefined || v === null) return cell;
    return { ...cell, prompt: typeof v === "string" ? v : typeof v === "object" ? JSON.stringify(v, null, 2) : String(v) };
  });
}

/** The bindable nodes connected into the chart, each once in connection order; the first is the text source. */
export function textSourcesOf(nodeId: string, nodes: readonly NodeRecord[], connections: readonly { from: string; to: string }[]): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const out: NodeRecord[] = [];
  for (const c of connections) {
    if (c.to !== nodeId) continue;
    const source = byId.get(c.from);
    if (source && TEXT_SOURCE_TYPES.has(source.type) && !out.includes(source)) out.push(source);
  }
  return out;
}

/** A bindable node's label: its name, else its kind, cut to 20 characters. */
export function bindingLabel(node: NodeRecord): string {
  return (node.nodeName || (node.type === "custom-agent" ? "Agent节点" : "文本节点")).slice(0, 20);
}

/** The connections left when the reference `url` is removed: every one from its source nodes into the chart goes. */
export function withoutReference(url: string, nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): ConnectionRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const sources = new Set<string>();
  for (const c of connections) {
    if (c.to !== nodeId || portOf(c) !== "default") continue;
    const source = byId.get(c.from);
    if (source && !isDirectorType(source.type) && mediaOf(source).includes(url)) sources.add(source.id);
  }
  return connections.filter((c) => !(c.to === nodeId && sources.has(c.from)));
}
