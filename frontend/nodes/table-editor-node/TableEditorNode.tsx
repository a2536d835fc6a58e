// The table editor: the text of a connected text or agent node sorted into a table by a chat
// model, edited cell by cell, read as Markdown and turned into a picture on the canvas.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useStore } from "zustand";
import { Image as ImageIcon, RefreshCw, Trash2 } from "lucide-react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import type { NodeRecord } from "../../common/records";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { chatChoiceOf, classifyTable, PARSE_FAILED } from "./tableClassify";
import {
  columnsInUse, DEFAULT_COL_WIDTH, DEFAULT_ROW_HEIGHT, MIN_COL_WIDTH, MIN_ROW_HEIGHT, newRowId, numberMap, sourceNodeOf, sourceText,
  storedRows, tableMarkdown, tableSettings, type TableRow, type TableState,
} from "./tableModel";
import { drawTablePicture, pictureNode } from "./tablePicture";

const INDEX_COLUMN = 36;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

type Drag = { kind: "column" | "row"; key: string; value: number };

const FIELD_CLASS = "w-full resize-none rounded border px-1 py-0.5 text-xs outline-none";
// Two lines of the 12-pixel text with the field's padding and border.
const TWO_LINES = 38;
const CELL_PADDING = 8;
const STRIP = 4;
// Rows drawn beyond the visible part of the list, in pixels, so a scroll shows no gap.
const OVERSCAN = 400;
const HEADER = 26;
const fieldStyle = (height: number) => ({ minHeight: Math.max(0, height - 16), height: Math.max(TWO_LINES, height - 16) });
/** A row's drawn height before it has been measured: its field, the cell's padding and border, and the strip. */
const estimatedHeight = (height: number) => Math.max(height, TWO_LINES + CELL_PADDING + 1) + STRIP + 1;

/** The rows to draw for a scroll position: a long table draws only those near the visible part, so a keystroke lays out a few rows, not all of them. */
export function visibleRows(heights: readonly number[], top: number, height: number): { first: number; last: number; before: number; after: number } {
  const from = top - HEADER - OVERSCAN;
  const to = top + height + OVERSCAN;
  let first = 0;
  let y = 0;
  while (first < heights.length && y + (heights[first] ?? 0) < from) y += heights[first++] ?? 0;
  const before = y;
  let last = first;
  while (last < heights.length && y < to) y += heights[last++] ?? 0;
  let after = 0;
  for (let i = last; i < heights.length; i++) after += heights[i] ?? 0;
  return { first, last, before, after };
}

interface RowProps {
  row: TableRow;
  index: number;
  columns: readonly string[];
  height: number;
  isDark: boolean;
  onCell(rowId: string, column: string, value: string): void;
  onDelete(rowId: string): void;
  onResizeStart(e: ReactMouseEvent, rowId: string, height: number): void;
}

// Memoised so that typing in one cell draws that row only.
const Row = memo(function Row({ row, index, columns, height, isDark, onCell, onDelete, onResizeStart }: RowProps) {
  const field = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900";
  const line = isDark ? "border-zinc-700" : "border-zinc-200";
  return (
    <>
      <tr data-row-id={row.id} data-height={height} style={{ height }}>
        <td className={`border ${line} px-1 text-center align-top text-[10px] text-zinc-500`}>
          <div>{index + 1}</div>
          <button type="button" title="删除行" className="mt-1 text-zinc-500 hover:text-red-500" onClick={() => onDelete(row.id)}>
            <Trash2 size={12} />
          </button>
        </td>
        {columns.map((c) => (
          <td key={c} className={`border ${line} p-1 align-top`}>
            <textarea
              rows={2}
              className={`${FIELD_CLASS} ${field}`}
              style={fieldStyle(height)}
              placeholder={c}
              value={row[c] ?? ""}
              onChange={(e) => onCell(row.id, c, e.target.value)}
            />
          </td>
        ))}
      </tr>
      <tr aria-hidden="true">
        <td colSpan={columns.length + 1} className="p-0">
          <div
            title="拖拽调整行高"
            data-table-resize-handle="true"
            className="w-full cursor-row-resize hover:bg-sky-400/60"
            style={{ height: STRIP }}
            onMouseDown={(e) => onResizeStart(e, row.id, height)}
          />
        </td>
      </tr>
    </>
  );
});

export function TableEditorNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const s = node.settings;

  const source = useStore(store, (st) => {
    const from = sourceNodeOf(id, st.nodes, st.connections);
    return from ? sourceText(from) : null;
  });

  const rows = useMemo(() => storedRows({ tableRows: s.tableRows }), [s.tableRows]);
  const firstRow = rows[0];
  const columns = useMemo(() => columnsInUse({ tableColumns: s.tableColumns }, firstRow ? [firstRow] : []), [s.tableColumns, firstRow]);
  const colWidths = useMemo(() => numberMap(s.colWidths), [s.colWidths]);
  const rowHeights = useMemo(() => numberMap(s.rowHeights), [s.rowHeights]);

  const chatModels = (services?.apiConfigs ?? []).filter((c) => c.type === "Chat");
  const storedChoice = str(s.selectedChatModel);
  const choice = chatModels.some((c) => chatChoiceOf(c) === storedChoice) ? storedChoice : (chatModels[0] ? chatChoiceOf(chatModels[0]) : storedChoice);

  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [view, setView] = useState<"table" | "markdown">("table");
  const [promptOpen, setPromptOpen] = useState(false);
  const [promptDraft, setPromptDraft] = useState(str(s.customPrompt));
  const [drag, setDrag] = useState<Drag | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const tbodyRef = useRef<HTMLTableSectionElement | null>(null);
  const measured = useRef(new Map<string, number>());
  const [scroll, setScroll] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const read = () => setScroll((w) => (w.top === el.scrollTop && w.height === el.clientHeight ? w : { top: el.scrollTop, height: el.clientHeight }));
    read();
    el.addEventListener("scroll", read, { passive: true });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    resize?.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      resize?.disconnect();
    };
  }, []);
  // The drawn rows' real heights, so the space kept for the others stays right.
  useLayoutEffect(() => {
    for (const tr of tbodyRef.current?.querySelectorAll<HTMLTableRowElement>("tr[data-row-id]") ?? []) {
      const strip = tr.nextElementSibling instanceof HTMLElement ? tr.nextElementSibling.offsetHeight : 0;
      if (tr.offsetHeight > 0) measured.current.set(`${tr.dataset.rowId ?? ""}:${tr.dataset.height ?? ""}`, tr.offsetHeight + strip);
    }
  });
  useEffect(() => setPromptDraft(str(s.customPrompt)), [s.customPrompt]);

  const latest = useCallback((): NodeRecord | undefined => store.getState().nodes.find((n) => n.id === id), [store, id]);
  const choiceRef = useRef(choice);
  choiceRef.current = choice;

  /** Writes the whole table, changed by `patch`, over the node's current settings. */
  const write = useCallback((patch: Partial<TableState>) => {
    const current = latest();
    if (!current) return;
    const cs = current.settings;
    const currentRows = storedRows(cs);
    const state: TableState = {
      columns: columnsInUse(cs, currentRows),
      rows: currentRows,
      colWidths: numberMap(cs.colWidths),
      rowHeights: numberMap(cs.rowHeights),
      selectedChatModel: choiceRef.current,
      customPrompt: str(cs.customPrompt),
      ...patch,
    };
    store.getState().updateNode(id, { settings: tableSettings(cs, state) });
  }, [latest, store, id]);

  const rowsNow = useCallback(() => storedRows(latest()?.settings ?? {}), [latest]);
  const onCell = useCallback((rowId: string, column: string, value: string) => {
    write({ rows: rowsNow().map((r) => (r.id === rowId ? { ...r, [column]: value } : r)) });
  }, [write, rowsNow]);
  const onDelete = useCallback((rowId: string) => write({ rows: rowsNow().filter((r) => r.id !== rowId) }), [write, rowsNow]);
  const addRow = () => {
    const row: TableRow = { id: newRowId() };
    for (const c of columns) row[c] = "";
    write({ rows: [...rowsNow(), row] });
  };

  // Drags follow the pointer in node pixels, shown live and stored once on release.
  const startDrag = useCallback((kind: Drag["kind"], key: string, start: number, from: number, e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const zoom = store.getState().view.zoom || 1;
    const least = kind === "column" ? MIN_COL_WIDTH : MIN_ROW_HEIGHT;
    const valueAt = (ev: MouseEvent) => Math.max(least, Math.round(start + ((kind === "column" ? ev.clientX : ev.clientY) - from) / zoom));
    let value = start;
    const move = (ev: MouseEvent) => {
      value = valueAt(ev);
      setDrag({ kind, key, value });
    };
    const up = (ev: MouseEvent) => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      value = valueAt(ev);
      setDrag(null);
      const cs = latest()?.settings ?? {};
      if (kind === "column") write({ colWidths: { ...numberMap(cs.colWidths), [key]: value } });
      else write({ rowHeights: { ...numberMap(cs.rowHeights), [key]: value } });
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  }, [store, latest, write]);
  const onRowResizeStart = useCallback((e: ReactMouseEvent, rowId: string, height: number) => startDrag("row", rowId, height, e.clientY, e), [startDrag]);

  const widthOf = (c: string) => (drag?.kind === "column" && drag.key === c ? drag.value : (colWidths[c] ?? DEFAULT_COL_WIDTH));
  const heightOf = (r: TableRow) => (drag?.kind === "row" && drag.key === r.id ? drag.value : (rowHeights[r.id] ?? DEFAULT_ROW_HEIGHT));

  // Every row, drawn or not, is measured in one hidden field of the cell's width and font.
  const fitRows = () => {
    const host = scrollRef.current;
    if (!host) return;
    const probe = document.createElement("textarea");
    probe.className = FIELD_CLASS;
    probe.rows = 2;
    Object.assign(probe.style, { position: "absolute", visibility: "hidden", left: "0px", top: "0px", height: "0px", minHeight: "0px" });
    host.appendChild(probe);
    const next = { ...numberMap(latest()?.settings.rowHeights) };
    try {
      for (const row of rows) {
        let tallest = 0;
        for (const c of columns) {
          probe.style.width = `${Math.max(0, widthOf(c) - CELL_PADDING - 1)}px`;
          probe.value = row[c] ?? "";
          tallest = Math.max(tallest, probe.scrollHeight);
        }
        next[row.id] = Math.max(MIN_ROW_HEIGHT, tallest + 16);
      }
    } finally {
      probe.remove();
    }
    write({ rowHeights: next });
  };

  const refresh = async () => {
    if (busy) return;
    setError("");
    setBusy(true);
    try {
      const cs = latest()?.settings ?? {};
      const table = await classifyTable({
        text: source || str(cs.rawText).trim(),
        choice,
        customPrompt: str(cs.customPrompt),
        configs: services?.apiConfigs ?? [],
        globalApiKey: services?.globalApiKey ?? "",
      });
      write({ columns: table.columns, rows: table.rows });
    } catch (e) {
      console.error("[TableEditorNode] 分类失败:", e);
      setError(messageOf(e) || PARSE_FAILED);
    } finally {
      setBusy(false);
    }
  };

  const toPicture = () => {
    const current = latest();
    if (!current || !services || columns.length === 0 || rows.length === 0) return;
    try {
      const drawn = drawTablePicture(columns, rows, colWidths, rowHeights);
      if (!drawn) return console.error("[TableEditorNode] 无法绘制图片");
      const { nodes, appendNodes } = store.getState();
      appendNodes([pictureNode(current, drawn.dataUrl, drawn.layout, services.generateId(), nodes)]);
    } catch (e) {
      console.error("[TableEditorNode] 生成图片失败:", e);
    }
  };

  // Before the area has a size (first draw), a node's worth of rows.
  const range = visibleRows(rows.map((r) => measured.current.get(`${r.id}:${heightOf(r)}`) ?? estimatedHeight(heightOf(r))), scroll.top, scroll.height || 800);
  const markdown = useMemo(() => tableMarkdown(columns, rows), [columns, rows]);
  const bar = isDark ? "border-zinc-800 bg-zinc-900 text-zinc-200" : "border-zinc-200 bg-zinc-50 text-zinc-700";
  const control = isDark ? "border-zinc-700 bg-zinc-800 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900";
  const button = `rounded border px-2 py-0.5 text-[11px] disabled:opacity-40 ${control}`;
  const hasSource = source !== null;
  const tableWidth = INDEX_COLUMN + columns.reduce((sum, c) => sum + widthOf(c), 0);

  return (
    <div className={`flex h-full flex-col text-xs ${isDark ? "text-zinc-100" : "text-zinc-900"}`} data-testid="table-editor">
      <div className={`flex items-center gap-2 border-b px-2 py-1 ${bar}`}>
        <span className="cursor-move select-none font-medium" title="拖动节点">表格编辑器</span>
        <div className="ml-auto flex items-center gap-1" data-table-editor-toolbar="true">
          <select
            title="选择 Chat 模型"
            className={`max-w-[140px] rounded border px-1 py-0.5 text-[11px] ${control}`}
            value={choice}
            onChange={(e) => {
              choiceRef.current = e.target.value;
              write({ selectedChatModel: e.target.value });
            }}
          >
            {chatModels.map((c) => <option key={c.id} value={chatChoiceOf(c)}>{c.provider || c.id}</option>)}
          </select>
          <button type="button" title="调用大模型智能分类" className={button} disabled={busy} onClick={() => void refresh()}>
            <RefreshCw size={12} className={busy ? "animate-spin" : ""} />
          </button>
          <button type="button" title="下载为白色底分镜图片到画布" className={button} disabled={columns.length === 0 || rows.length === 0} onClick={toPicture}>
            <ImageIcon size={12} />
          </button>
        </div>
      </div>

      <div className={`flex flex-col gap-1 border-b px-2 py-1 ${bar}`}>
        <div className="flex items-center gap-2">
          <span className="cursor-move select-none text-zinc-500" title="拖动节点">⋮⋮</span>
          <button type="button" className="text-[11px] text-sky-500" onClick={() => setPromptOpen((o) => !o)}>Prompt 自定义</button>
        </div>
        {promptOpen && (
          <textarea
            rows={3}
            data-table-editor-prompt="true"
            className={`w-full resize-none rounded border px-1 py-0.5 text-[11px] outline-none ${control}`}
            placeholder="例如：我需要更加细致的分镜、我不需要xxx镜头等"
            value={promptDraft}
            onChange={(e) => setPromptDraft(e.target.value)}
            onBlur={() => write({ customPrompt: promptDraft.trim() })}
          />
        )}
      </div>

      <div className={`flex items-center gap-1 border-b px-2 py-1 ${bar}`} data-table-editor-controls="true">
        <button type="button" className={`${button} ${view === "table" ? "!bg-sky-600 !text-white" : ""}`} onClick={() => setView("table")}>表格</button>
        <button type="button" className={`${button} ${view === "markdown" ? "!bg-sky-600 !text-white" : ""}`} onClick={() => setView("markdown")}>Markdown</button>
        <button type="button" className={button} title="根据内容自动调整所有行高，使文字完整显示" disabled={rows.length === 0} onClick={fitRows}>行高自适应</button>
        <button type="button" className={button} onClick={addRow}>+ 行</button>
        <button type="button" className={`${button} cursor-default opacity-40`} title="列名由大模型根据内容智能生成">+ 列</button>
      </div>

      {error && <div className="px-2 py-1 text-[11px] text-red-500" role="alert">{error}</div>}

      <div ref={scrollRef} className="relative min-h-0 flex-1 overflow-auto" data-table-editor-scroll="true">
        {view === "markdown" ? (
          <pre className="whitespace-pre-wrap break-all p-2 font-mono text-[11px]" data-testid="table-markdown">{markdown || "（暂无内容）"}</pre>
        ) : rows.length === 0 ? (
          <div className="flex h-full items-center justify-center p-4 text-center text-zinc-500">
            {hasSource ? "点击上方刷新，调用大模型智能分类" : "连接文本/Agent 节点后，点击刷新解析"}
          </div>
        ) : (
          <table className="table-fixed border-collapse" style={{ minWidth: tableWidth, width: tableWidth }}>
            <colgroup>
              <col style={{ width: INDEX_COLUMN }} />
              {columns.map((c) => <col key={c} style={{ width: widthOf(c) }} />)}
            </colgroup>
            <thead>
              <tr className={isDark ? "bg-zinc-800" : "bg-zinc-100"}>
                <th className={`border px-1 text-[11px] ${isDark ? "border-zinc-700" : "border-zinc-200"}`}>#</th>
                {columns.map((c) => (
                  <th key={c} className={`relative border px-1 py-1 text-left text-[11px] ${isDark ? "border-zinc-700" : "border-zinc-200"}`}>
                    <span className="block truncate">{c}</span>
                    <div
                      title="拖拽调整列宽"
                      data-table-resize-handle="true"
                      className="absolute right-0 top-0 h-full w-1.5 cursor-col-resize hover:bg-sky-400/60"
                      onMouseDown={(e) => startDrag("column", c, widthOf(c), e.clientX, e)}
                    />
                  </th>
                ))}
              </tr>
            </thead>
            <tbody ref={tbodyRef}>
              {range.before > 0 && <tr aria-hidden="true" style={{ height: range.before }} />}
              {rows.slice(range.first, range.last).map((r, k) => (
                <Row key={r.id} row={r} index={range.first + k} columns={columns} height={heightOf(r)} isDark={isDark} onCell={onCell} onDelete={onDelete} onResizeStart={onRowResizeStart} />
              ))}
              {range.after > 0 && <tr aria-hidden="true" style={{ height: range.after }} />}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}
