// The storyboard chart node: a grid of described cells with connected references, generated as
// one image batch into a preview; cells are planned from a connected text, synced from pasted
// JSON or rewritten together by a chat model.
import { Copy } from "lucide-react";
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import type { NodeRecord } from "../../canvas/types";
import { useEditorStore, useFrameServices } from "../../editor/context";
import type { ChartArtStyle, ChartBatchRequest } from "../../editor/nodeComponentProps";
import { useNode } from "../../editor/useNode";
import { getRatioOptions, getResolutionOptions } from "../../generation/modelFamilies";
import { RatioPicker } from "../generation/controls/RatioChipBar";
import { movedOrder } from "../story/textRun";
import {
  applyRewrite, boundNodeText, CHART_DEFAULTS, chartBatchCells, chartLayout, ChartSyncStop, cellHasContent, GRID_LIMITS, insertAt, rowHeightOf, shownCells,
  syncJsonToCells, textSourcesOf, withoutReference, type ChartCell,
} from "./chartCells";
import { ChartCellView, ChartToolbar, ReferenceStrip, useOutsideClose } from "./chartParts";
import { chatChoices, DEFAULT_CHART_CHAT_MODEL, requestRewrite, RewriteStop } from "./chartRewrite";

const TAG = "[StoryboardChart]";
const UNKNOWN = "未知错误";
const NO_STYLE = "不添加风格前缀 (默认)";
const STYLE_CATEGORIES = ["cinematic", "stylized", "custom"];
const JSON_PLACEHOLDER = '粘贴或编辑 JSON，格式如 {"layout_specification":"3x3","total_shots":9,"shots":[{...}]}';

// The shared ratio chips bring no layout of their own.
const RATIO_BAR =
  "[&_.ratio-chip-bar]:flex [&_.ratio-chip-bar]:flex-wrap [&_.ratio-chip-bar]:gap-1 [&_[role=option]]:flex [&_[role=option]]:items-center [&_[role=option]]:gap-0.5 " +
  "[&_[role=option]]:rounded [&_[role=option]]:border [&_[role=option]]:border-zinc-500/40 [&_[role=option]]:px-1 [&_[aria-selected=true]]:bg-sky-600 [&_[aria-selected=true]]:text-white";

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

/** The styles the menu lists: those of the three categories, in that order. */
function menuStyles(styles: readonly ChartArtStyle[]): ChartArtStyle[] {
  return STYLE_CATEGORIES.flatMap((c) => styles.filter((s) => s.category === c));
}
const styleLabel = (s: ChartArtStyle) => s.label || s.name || s.id;

export function StoryboardChart({ node: framed, isDark, renderQuality }: NodeBodyProps) {
  const { node: stored, queries } = useNode(framed.id);
  const node = stored ?? framed;
  const store = useEditorStore();
  const services = useFrameServices();
  const id = node.id;
  const s = node.settings;
  const layout = chartLayout(s);
  const cells = shownCells(s);
  const rowHeight = rowHeightOf(s);
  const styles = services?.chartArtStyles ?? [];
  const apiConfigs = services?.apiConfigs ?? [];
  const model = str(s.model) || CHART_DEFAULTS.model;

  const order = s.inputImageOrder;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `order` is read by the query itself
  const refs = useMemo(() => queries.getConnectedInputImages(id), [queries, id, order]);
  const sources = useMemo(() => {
    const { nodes, connections } = store.getState();
    return textSourcesOf(id, nodes, connections);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `queries` stands for the inputs
  }, [store, id, queries]);
  const boundOf = useCallback((linkId: string) => boundNodeText(store.getState().nodes.find((n) => n.id === linkId)), [store]);
  const textSource = sources[0];

  const choices = chatChoices(apiConfigs);
  const [pickedChat, setChatChoice] = useState("");
  // Starts at the first Chat entry, also when the entries arrive after the node.
  const chatChoice = choices.some((c) => c.value === pickedChat) ? pickedChat : (choices[0]?.value ?? DEFAULT_CHART_CHAT_MODEL);
  const [fromTextBusy, setFromTextBusy] = useState(false);
  const [rewriting, setRewriting] = useState(false);
  const [runningAll, setRunningAll] = useState(false);
  const [runningCell, setRunningCell] = useState<number | null>(null);
  const [fullscreen, setFullscreen] = useState(false);
  const [styleOpen, setStyleOpen] = useState(false);
  const [modelOpen, setModelOpen] = useState(false);
  const [jsonOpen, setJsonOpen] = useState(false);
  const [picker, setPicker] = useState<{ index: number; cursor: number } | null>(null);
  const jsonData = str(s.jsonData);
  const [jsonDraft, setJsonDraft] = useState({ source: jsonData, text: jsonData });
  // The field follows the stored text whenever that changes, and is free to edit otherwise.
  const jsonText = jsonDraft.source === jsonData ? jsonDraft.text : jsonData;

  const styleRef = useRef<HTMLDivElement>(null);
  const modelRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const savedScroll = useRef(0);
  const fields = useRef(new Map<number, HTMLTextAreaElement>());
  const lastFocus = useRef<{ index: number; cursor: number } | null>(null);
  useOutsideClose(styleRef, styleOpen, useCallback(() => setStyleOpen(false), []));
  useOutsideClose(modelRef, modelOpen, useCallback(() => setModelOpen(false), []));

  const latest = (): NodeRecord => store.getState().nodes.find((n) => n.id === id) ?? node;
  const write = (patch: Record<string, unknown>) => store.getState().updateNodeSettings(id, patch);
  const writeCells = (change: (cells: ChartCell[]) => ChartCell[]) => write({ cells: change(shownCells(latest().settings)) });
  const hasKey = () => {
    const entry = apiConfigs.find((c) => c.id === model);
    return Boolean(entry?.key || services?.globalApiKey);
  };

  const setCellText = (index: number, text: string, cursor?: number) => {
    writeCells((list) => list.map((c, i) => (i === index ? { ...c, prompt: text } : c)));
    if (cursor === undefined) return;
    lastFocus.current = { index, cursor };
    requestAnimationFrame(() => {
      const el = fields.current.get(index);
      if (!el) return;
      el.focus();
      el.setSelectionRange(cursor, cursor);
    });
  };
  const insertMention = (index: number, at: number, n: number) => {
    const cell = shownCells(latest().settings)[index];
    if (!cell) return;
    const next = insertAt(cell.prompt, at, `@${n}`);
    setCellText(index, next.text, next.cursor);
  };

  const batchRequest = (only?: number): ChartBatchRequest | null => {
    const batch = chartBatchCells(latest().settings, styles, boundOf);
    const st = store.getState();
    const generateId = services?.generateId;
    if (!generateId) return null;
    const current = latest().settings;
    return {
      nodeId: id,
      cells: only === undefined ? batch.cells : batch.cells.slice(only, only + 1),
      model,
      ratio: str(current.ratio) || "1:1",
      resolution: str(current.resolution) || CHART_DEFAULTS.resolution,
      refImages: refs,
      connections: st.connections,
      nodes: st.nodes,
      updateNode: st.updateNode,
      setNodes: st.setNodes,
      setConnections: st.setConnections,
      generateId,
      gridRows: batch.gridRows,
      gridCols: batch.gridCols,
      ...(only !== undefined && { cellIndices: [only] }),
    };
  };

  const runBatch = async (only?: number) => {
    const list = shownCells(latest().settings);
    const filled = (c: ChartCell) => cellHasContent(c, c.linkNodeId ? boundOf(c.linkNodeId) : "");
    if (only === undefined && !list.some(filled)) return window.alert("请至少填写一个分镜描述、引用图片，或绑定一个文本/Agent节点");
    if (only !== undefined && !(list[only] && filled(list[only]))) return window.alert("当前宫格没有内容（可填写文本、引用图片，或绑定文本/Agent节点）");
    const batch = services?.generateChartBatch;
    const request = batchRequest(only);
    if (!batch || !request) return window.alert("生成功能暂不可用，请确保已正确配置");
    if (!hasKey()) return window.alert("请先配置 API Key");
    if (only === undefined) setRunningAll(true);
    else setRunningCell(only);
    try {
      await batch(request);
    } catch (e) {
      console.error(`${TAG} 生成失败:`, e);
      window.alert(`生成失败: ${messageOf(e) || UNKNOWN}`);
    } finally {
      if (only === undefined) setRunningAll(false);
      else setRunningCell(null);
    }
  };

  const fromText = async () => {
    const text = boundNodeText(textSource ? store.getState().nodes.find((n) => n.id === textSource.id) : undefined);
    if (!text) return window.alert("连接的文本节点没有内容");
    const plan = services?.generateFromScriptForChart;
    if (!plan) return window.alert(`从文本生成失败: 分镜服务暂不可用`);
    setFromTextBusy(true);
    try {
      await plan(id, text, layout.rows, layout.cols, chatChoice, layout.gridMode ? layout.count : undefined);
    } catch (e) {
      console.error(`${TAG} 从文本生成失败:`, e);
      window.alert(`从文本生成失败: ${messageOf(e) || UNKNOWN}`);
    } finally {
      setFromTextBusy(false);
    }
  };

  const sync = () => {
    try {
      write(syncJsonToCells(jsonText, latest().settings));
    } catch (e) {
      if (e instanceof ChartSyncStop) return window.alert(e.message);
      console.error(`${TAG} 同步失败:`, e);
      window.alert(`同步失败: ${messageOf(e) || "JSON 解析错误"}`);
    }
  };

  const rewrite = async () => {
    const list = shownCells(latest().settings);
    setRewriting(true);
    try {
      const answer = await requestRewrite({
        instruction: str(latest().settings.customDistributionRules), prompts: list.map((c) => c.prompt), apiConfigs, globalApiKey: services?.globalApiKey ?? "", choice: chatChoice,
      });
      write({ cells: applyRewrite(shownCells(latest().settings), answer) });
    } catch (e) {
      if (e instanceof RewriteStop) window.alert(e.message);
      else {
        console.error(`${TAG} 执行替换失败:`, e);
        window.alert(`执行替换失败: ${messageOf(e) || UNKNOWN}`);
      }
    } finally {
      setRewriting(false);
    }
  };

  const copyJson = () => {
    if (!navigator.clipboard) return console.warn(`${TAG} 复制失败: 剪贴板不可用`);
    navigator.clipboard.writeText(jsonText).catch((e: unknown) => console.warn(`${TAG} 复制失败:`, e));
  };

  const toggleFullscreen = () => {
    if (!fullscreen) savedScroll.current = scrollRef.current?.scrollTop ?? 0;
    setFullscreen(!fullscreen);
  };
  useLayoutEffect(() => {
    if (!fullscreen && scrollRef.current) scrollRef.current.scrollTop = savedScroll.current;
  }, [fullscreen]);

  const tone = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900";
  const chosenStyle = styles.find((st) => st.id === str(s.chartArtStyle));
  const imageEntries = apiConfigs.filter((c) => c.type === "Image");
  const providers = [...new Set(imageEntries.map((c) => c.provider || "其他"))];
  const entry = apiConfigs.find((c) => c.id === model);
  const resolutions = getResolutionOptions(model);
  const shownResolutions = resolutions.length > 0 ? resolutions : ["1K", "2K", "4K"];
  const hasText = cells.some((c) => c.prompt.trim());
  // A run started elsewhere (the preview's regenerate) shows here too.
  const allBusy = runningAll || (Boolean(node.isGenerating) && runningCell === null);
  const chatSelect = (
    <label className="flex items-center gap-1">
      模型:
      <select className={`rounded border px-1 text-[11px] ${tone}`} value={chatChoice} onChange={(e) => setChatChoice(e.target.value)}>
        {(choices.length > 0 ? choices : [{ value: chatChoice, label: chatChoice }]).map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
      </select>
    </label>
  );

  const body: ReactNode = (
    <div className={`storyboard-chart flex h-full flex-col gap-2 p-2 text-xs ${isDark ? "text-zinc-100" : "text-zinc-900"}`} data-testid="storyboard-chart">
      <ChartToolbar
        layout={layout}
        rowHeight={rowHeight}
        fullscreen={fullscreen}
        onMode={(grid) => write(grid ? { gridMode: "grid", ...(latest().settings.totalGrids === undefined && { totalGrids: Math.min(GRID_LIMITS.max, layout.rows * layout.cols) }) } : { gridMode: "rows-cols" })}
        onCount={(totalGrids) => write({ totalGrids })}
        onRows={(rows) => write({ rows })}
        onCols={(cols) => write({ cols })}
        onRowHeight={(cellRowHeight) => write({ cellRowHeight })}
        onFullscreen={toggleFullscreen}
      />
      {styles.length > 0 && (
        <div className="relative flex items-center gap-2" ref={styleRef}>
          <span>绘图风格</span>
          <button type="button" className={`rounded border px-2 py-0.5 ${tone}`} onClick={() => setStyleOpen(!styleOpen)} data-testid="chart-style-button">
            {chosenStyle ? styleLabel(chosenStyle) : NO_STYLE}
          </button>
          {styleOpen && (
            <div className={`absolute left-16 top-full z-30 max-h-60 w-56 overflow-auto rounded border p-1 ${tone}`} data-chart-style-dropdown="true" role="menu">
              {[{ id: "auto", label: NO_STYLE } as ChartArtStyle, ...menuStyles(styles)].map((st) => (
                <button
                  key={st.id}
                  type="button"
                  role="menuitem"
                  className="block w-full truncate px-2 py-1 text-left hover:bg-sky-600/30"
                  onClick={() => {
                    write({ chartArtStyle: st.id });
                    setStyleOpen(false);
                  }}
                >
                  {styleLabel(st)}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      {textSource && (
        <div className="flex flex-wrap items-center gap-2 rounded border border-sky-500/40 p-1">
          <span className="text-sky-400">已连接文本节点</span>
          <button type="button" className="rounded bg-sky-600 px-2 py-0.5 text-white disabled:opacity-50" disabled={fromTextBusy} onClick={() => void fromText()}>
            {fromTextBusy ? "生成中..." : "从文本生成"}
          </button>
          {chatSelect}
        </div>
      )}
      <div className="rounded border border-zinc-500/30">
        <button type="button" className="w-full px-2 py-0.5 text-left" onClick={() => setJsonOpen(!jsonOpen)}>{jsonOpen ? "JSON数据" : "JSON Code"}</button>
        {jsonOpen && (
          <div className="flex flex-col gap-1 p-1">
            <div className="flex items-center gap-2">
              <button type="button" title="复制" onClick={copyJson}><Copy size={12} /></button>
              <button type="button" className="rounded bg-sky-600 px-2 py-0.5 text-white" onClick={sync}>同步到宫格</button>
            </div>
            <textarea
              className={`resize-none rounded border p-1 font-mono text-[10px] ${tone}`}
              rows={8}
              placeholder={JSON_PLACEHOLDER}
              value={jsonText}
              onChange={(e) => setJsonDraft({ source: jsonData, text: e.target.value })}
              data-chart-json-code="true"
              aria-label="JSON数据"
            />
          </div>
        )}
      </div>
      {hasText && (
        <div className="flex flex-col gap-1 rounded border border-zinc-500/30 p-1">
          <div className="flex flex-wrap items-center gap-2">
            <span>分发替换</span>
            {chatSelect}
            <button
              type="button"
              className="rounded bg-sky-600 px-2 py-0.5 text-white disabled:opacity-50"
              title="使用所选 Chat 模型按上述指令批量替换宫格内容"
              disabled={rewriting}
              onClick={() => void rewrite()}
            >
              {rewriting ? "正在替换..." : "执行替换"}
            </button>
          </div>
          <textarea
            className={`resize-none rounded border p-1 text-[11px] ${tone}`}
            rows={2}
            placeholder="例：帮我将主角换成@1"
            disabled={rewriting}
            value={str(s.customDistributionRules)}
            onChange={(e) => write({ customDistributionRules: e.target.value })}
            aria-label="分发替换指令"
          />
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <span>画质</span>
        {shownResolutions.map((r) => (
          <button
            key={r}
            type="button"
            aria-pressed={(str(s.resolution) || CHART_DEFAULTS.resolution) === r}
            className={`rounded px-1.5 py-0.5 ${(str(s.resolution) || CHART_DEFAULTS.resolution) === r ? "bg-sky-600 text-white" : "border border-zinc-500/40"}`}
            onClick={() => write({ resolution: r })}
          >
            {r}
          </button>
        ))}
      </div>
      <div className={`flex items-center gap-2 ${RATIO_BAR}`}>
        <span>比例</span>
        <RatioPicker selectedRatio={str(s.ratio) || "Auto"} filterRatios={getRatioOptions(model)} onSelect={(ratio) => write({ ratio })} />
      </div>
      <div className="min-h-0 flex-1 overflow-auto" ref={scrollRef} data-chart-scroll-area="true">
        <div className="relative mb-1 flex items-center gap-2" ref={modelRef}>
          <button type="button" className={`rounded border px-2 py-0.5 ${tone}`} onClick={() => setModelOpen(!modelOpen)} data-testid="chart-model-button">
            {entry?.provider || "模型"}
          </button>
          <span className="opacity-70">{`${str(s.ratio) || "Auto"}·${str(s.resolution) || CHART_DEFAULTS.resolution}`}</span>
          {modelOpen && (
            <div className={`absolute left-0 top-full z-30 max-h-60 w-56 overflow-auto rounded border p-1 ${tone}`} data-model-select-area="true" role="listbox">
              {providers.map((p) => (
                <div key={p}>
                  <div className="px-1 text-[10px] opacity-60">{p}</div>
                  {imageEntries.filter((c) => (c.provider || "其他") === p).map((c) => (
                    <button
                      key={c.id}
                      type="button"
                      role="option"
                      aria-selected={c.id === model}
                      className="block w-full truncate px-2 py-0.5 text-left hover:bg-sky-600/30"
                      onClick={() => {
                        write({ model: c.id });
                        setModelOpen(false);
                      }}
                    >
                      {c.modelName || c.id}
                    </button>
                  ))}
                </div>
              ))}
            </div>
          )}
        </div>
        {refs.length > 0 && (
          <ReferenceStrip
            refs={refs}
            renderQuality={renderQuality}
            onMove={(from, to) => write({ inputImageOrder: movedOrder(refs, from, to) })}
            onRemove={(url) => {
              const st = store.getState();
              st.setConnections(withoutReference(url, id, st.nodes, st.connections));
            }}
            onInsert={(n) => {
              const at = lastFocus.current;
              if (at) insertMention(at.index, at.cursor, n);
            }}
          />
        )}
        <div className="mt-1 grid gap-1" style={{ gridTemplateColumns: `repeat(${layout.columns}, minmax(0, 1fr))` }} data-chart-cell-area="true">
          {cells.map((cell, i) => (
            <ChartCellView
              key={cell.id}
              nodeId={id}
              cell={cell}
              index={i}
              rowHeight={rowHeight}
              bindable={sources}
              running={runningCell === i}
              tone={tone}
              refs={refs}
              renderQuality={renderQuality}
              picker={picker?.index === i}
              fieldRef={(el) => {
                if (el) fields.current.set(i, el);
                else fields.current.delete(i);
              }}
              onType={(text) => setCellText(i, text)}
              onBind={(linkNodeId) => writeCells((list) => list.map((c, k) => {
                if (k !== i) return c;
                const { linkNodeId: _old, ...rest } = c;
                return linkNodeId ? { ...rest, linkNodeId } : rest;
              }))}
              onRun={() => void runBatch(i)}
              onAt={(cursor) => setPicker({ index: i, cursor })}
              onPick={(n) => {
                if (picker) insertMention(picker.index, picker.cursor, n);
                setPicker(null);
              }}
              onClosePicker={() => setPicker(null)}
              onHold={(e) => services?.startHoldToDrag(e, id, node.type)}
              onCursor={(cursor) => {
                lastFocus.current = { index: i, cursor };
              }}
            />
          ))}
        </div>
      </div>
      <button type="button" className="rounded bg-sky-600 py-1 text-white disabled:opacity-50" disabled={allBusy} onClick={() => void runBatch()} data-testid="chart-generate">
        {allBusy ? "生成中..." : "生成"}
      </button>
    </div>
  );

  if (!fullscreen) return body;
  return (
    <>
      <div className="flex h-full items-center justify-center text-xs opacity-60">全屏编辑中</div>
      {createPortal(<div className={`fixed inset-0 z-[95] ${isDark ? "bg-zinc-950" : "bg-zinc-50"}`} data-testid="chart-fullscreen">{body}</div>, document.body)}
    </>
  );
}
