// The table editor's data: rows and columns as stored in the node's settings, the model answer
// turned into a table, the Markdown text, and the one way every edit is written back.
import { chatMessageText, contentText } from "../../chat/chatStream";
import type { ConnectionRecord, NodeRecord, NodeSettings } from "../../common/records";

export interface TableRow {
  id: string;
  [column: string]: string;
}

export interface TableData {
  columns: string[];
  rows: TableRow[];
}

export const DEFAULT_COL_WIDTH = 120;
export const MIN_COL_WIDTH = 60;
export const DEFAULT_ROW_HEIGHT = 48;
export const MIN_ROW_HEIGHT = 36;

export const NO_JSON = "未找到 JSON 格式的表格数据";
export const NO_TABLE = "未生成有效的表格列或行";
const ROW_ID = "id";

export function newRowId(now = Date.now()): string {
  return `row-${now}-${Math.random().toString(36).slice(2, 9).padEnd(7, "0")}`;
}

const textOf = (v: unknown): string => {
  if (v === undefined || v === null) return "";
  if (typeof v === "string") return v;
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  return JSON.stringify(v);
};

const recordOf = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** The model's answer text: the first choice's message, else the same under `data`, else `content`. */
export function answerText(reply: unknown): string {
  return chatMessageText(reply) || contentText(recordOf(reply)?.content);
}

/**
 * The table inside a model answer: the JSON between the first "{" and the last "}", its trimmed
 * non-empty columns, and one new row per answer row with each column's value found under the exact
 * name, else its lower-case, else its upper-case form. Throws with the text shown to the user.
 */
export function normaliseTable(answer: string): TableData {
  const start = answer.indexOf("{");
  const end = answer.lastIndexOf("}");
  if (start < 0 || end <= start) throw new Error(NO_JSON);
  const parsed = recordOf(JSON.parse(answer.slice(start, end + 1)));
  const names = (Array.isArray(parsed?.columns) ? parsed.columns : []).map((c) => textOf(c).trim()).filter((c) => c !== "");
  // A row keeps its own `id`, so a column of that name is shown as "ID"; a repeated name would share one cell.
  const fields = names.map((name) => ({ name, column: name === ROW_ID ? ROW_ID.toUpperCase() : name }));
  const unique = fields.filter((f, i) => fields.findIndex((g) => g.column === f.column) === i);
  const columns = unique.map((f) => f.column);
  const answerRows = Array.isArray(parsed?.rows) ? parsed.rows : [];
  const now = Date.now();
  const rows = answerRows.map((r) => {
    const source = recordOf(r) ?? {};
    const row: TableRow = { id: newRowId(now) };
    for (const { name, column } of unique) {
      const value = [name, name.toLowerCase(), name.toUpperCase()].map((k) => source[k]).find((v) => v !== undefined && v !== null);
      row[column] = textOf(value).trim();
    }
    return row;
  });
  if (columns.length === 0 || rows.length === 0) throw new Error(NO_TABLE);
  return { columns, rows };
}

const markdownCell = (value: string): string => value.replace(/\r\n|\r|\n/g, " ").replace(/\|/g, "\\|");

/** The table as Markdown; empty without columns or rows. */
export function tableMarkdown(columns: readonly string[], rows: readonly TableRow[]): string {
  if (columns.length === 0 || rows.length === 0) return "";
  const line = (cells: readonly string[]) => `| ${cells.join(" | ")} |`;
  return [
    line(columns.map(markdownCell)),
    line(columns.map(() => "---")),
    ...rows.map((row) => line(columns.map((c) => markdownCell(row[c] ?? "")))),
  ].join("\n");
}

const isTextRow = (r: Record<string, unknown>): r is TableRow => Object.values(r).every((v) => typeof v === "string");

/** The stored rows, each cell as text; rows already in that form are kept as they are, so an edit renews only its own row. */
export function storedRows(settings: NodeSettings): TableRow[] {
  const list = Array.isArray(settings.tableRows) ? settings.tableRows : [];
  const out: TableRow[] = [];
  for (const item of list) {
    const r = recordOf(item);
    if (!r) continue;
    if (isTextRow(r)) {
      out.push(r);
      continue;
    }
    const row: TableRow = { id: textOf(r.id) };
    for (const [k, v] of Object.entries(r)) if (k !== "id") row[k] = textOf(v);
    out.push(row);
  }
  return out;
}

/** `tableColumns` when non-empty, else the keys of the first row other than `id`. */
export function columnsInUse(settings: NodeSettings, rows: readonly TableRow[]): string[] {
  const stored = Array.isArray(settings.tableColumns) ? (settings.tableColumns as unknown[]) : [];
  if (stored.length > 0) return stored.every((c) => typeof c === "string") ? (stored as string[]) : stored.map(textOf);
  return Object.keys(rows[0] ?? {}).filter((k) => k !== "id");
}

export function numberMap(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [k, v] of Object.entries(recordOf(value) ?? {})) if (typeof v === "number" && Number.isFinite(v)) out[k] = v;
  return out;
}

export interface TableState extends TableData {
  colWidths: Record<string, number>;
  rowHeights: Record<string, number>;
  selectedChatModel: string;
  customPrompt: string;
}

/** The whole table laid over the current settings, so every other key (the source text, the canvas's size) stays; a blank prompt is removed. */
export function tableSettings(current: NodeSettings, state: TableState): NodeSettings {
  const { customPrompt: _dropped, ...rest } = current;
  const prompt = state.customPrompt.trim();
  return {
    ...rest,
    tableColumns: state.columns,
    tableRows: state.rows,
    colWidths: state.colWidths,
    rowHeights: state.rowHeights,
    selectedChatModel: state.selectedChatModel,
    ...(prompt ? { customPrompt: prompt } : {}),
  };
}

const onDefaultPort = (c: ConnectionRecord): boolean => c.inputType === undefined || c.inputType === "default";

/** The node at the other end of the first default-port connection into `id`. */
export function sourceNodeOf(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord | undefined {
  const link = connections.find((c) => c.to === id && onDefaultPort(c));
  return link ? nodes.find((n) => n.id === link.from) : undefined;
}

/** An agent's output, else the node's text, prompt or content, trimmed. */
export function sourceText(node: NodeRecord): string {
  const s = node.settings;
  const pick = [node.type === "custom-agent" ? s.outputContent : undefined, s.text, node.prompt, node.content].find(
    (v) => typeof v === "string" && v !== "",
  );
  return typeof pick === "string" ? pick.trim() : "";
}
