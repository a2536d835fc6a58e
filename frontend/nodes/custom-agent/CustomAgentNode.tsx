// The custom agent's body: meta prompt, media strip, user request and output, with the port dots
// that take connections. Requests and their run state live outside (requests.ts, agentRuns.ts),
// so a run started here or by a group goes on while the body is out of view.
import { Bot, ChevronDown, ChevronUp, Play } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { useLazyContents } from "../../media/useLazyContent";
import { PromptLibraryPanel, SkillPanel } from "./AgentPanels";
import { agentRuns, cancelAgentRun, dropAgentText, lendAgentTexts } from "./agentRuns";
import {
  collapsedHeight, collapsePatch, connectAgentPort, expandPatch, MEDIA_PORT, META_PORT, movedBefore, portNote, portTextSources, USER_PORT,
  withoutMediaSupplier,
} from "./inputs";
import { continueAgent, rewriteAgent, runAgent } from "./requests";
import { useSavedText } from "./useSavedText";

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const alertUser = (message: string) => window.alert(message);
const SHOWN_COLLAPSED = 6;

export function CustomAgentNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored, queries } = useNode(framed.id);
  const node = stored ?? framed;
  const store = useEditorStore();
  const services = useFrameServices();
  const id = node.id;
  const s = node.settings;
  const run = useStore(agentRuns, (state) => state.runs[id]);
  // A run of this page, wherever it was started; `_agentRunning` follows it for the rest of the page.
  const busy = run?.busy === true;

  // --- Inputs ---------------------------------------------------------------------------------
  // Only the sources' records: other nodes' edits leave the body alone.
  const metaSources = useStore(store, useShallow((state) => portTextSources(id, META_PORT, state.nodes, state.connections)));
  const userSources = useStore(store, useShallow((state) => portTextSources(id, USER_PORT, state.nodes, state.connections)));
  const order = s.inputItemOrder;
  const items = useMemo(
    () => queries.getOrderedInputItems(id).filter((i) => i.type === "image" || i.type === "video"),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `order` is read by the query itself
    [queries, id, order],
  );
  const images = items.filter((i) => i.type === "image");
  const videos = items.filter((i) => i.type === "video");
  const shownItems = [...images, ...videos];
  const loaded = useLazyContents(shownItems.map((i) => i.url));

  // --- Text areas -----------------------------------------------------------------------------
  const saveSetting = (key: string) => (value: string) => store.getState().updateNodeSettings(id, { [key]: value });
  const meta = useSavedText(str(s.systemPrompt), saveSetting("systemPrompt"));
  const user = useSavedText(str(s.userPrompt), saveSetting("userPrompt"));
  const output = useSavedText(str(s.outputContent), saveSetting("outputContent"));
  const texts = useRef({ meta, user, output });
  texts.current = { meta, user, output };

  /** Saves what the areas hold now, in one change, and answers it. */
  const flush = (extra: Record<string, unknown> = {}) => {
    const t = texts.current;
    const pending = [t.meta.takePending(), t.user.takePending(), t.output.takePending()];
    const values = { systemPrompt: t.meta.current(), userPrompt: t.user.current(), outputContent: t.output.current() };
    if (pending.some((p) => p !== null) || Object.keys(extra).length) store.getState().updateNodeSettings(id, { ...values, ...extra });
    return values;
  };
  const flushRef = useRef(flush);
  flushRef.current = flush;
  useEffect(
    () => lendAgentTexts(id, () => {
      const v = flushRef.current();
      return { systemPrompt: v.systemPrompt, userPrompt: v.userPrompt, output: v.outputContent };
    }),
    [id],
  );

  // The text of a cancelled or failed run stays shown, unsaved until edited or the body goes.
  const streamed = run?.streamed ?? null;
  useEffect(() => {
    if (run && !run.busy && streamed !== null) {
      output.show(streamed);
      dropAgentText(id);
    }
  }, [run, streamed, output, id]);
  const shownOutput = run?.busy && streamed !== null ? streamed : output.value;
  const outputRef = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (run?.busy && outputRef.current) outputRef.current.scrollTop = outputRef.current.scrollHeight;
  }, [run?.busy, streamed]);
  const hasOutput = shownOutput.trim() !== "" || (run?.busy === true && streamed !== null);

  // --- Models ---------------------------------------------------------------------------------
  const chatModels = useMemo(() => (services?.apiConfigs ?? []).filter((c) => c.type === "Chat"), [services?.apiConfigs]);
  const chatKey = chatModels.map((c) => c.id).join("\u0000");
  useEffect(() => {
    const first = chatModels[0];
    if (!first) return;
    const current = store.getState().nodes.find((n) => n.id === id)?.settings;
    if (!current) return;
    const patch: Record<string, unknown> = {};
    if (!chatModels.some((c) => c.id === current.modelStage1)) patch.modelStage1 = first.id;
    if (!chatModels.some((c) => c.id === current.modelStage2)) patch.modelStage2 = first.id;
    if (Object.keys(patch).length) store.getState().updateNodeSettings(id, patch);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `chatKey` stands for the set of chat entries
  }, [chatKey, store, id]);
  const pickModel = (key: "modelStage1" | "modelStage2", value: string) => flush({ [key]: value });
  const modelSelect = (key: "modelStage1" | "modelStage2", title?: string) => (
    <select
      className={`nodrag max-w-[9rem] rounded border px-1 py-0.5 text-[11px] ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900"}`}
      value={str(s[key])}
      title={title}
      onChange={(e) => pickModel(key, e.target.value)}
      onMouseDown={(e) => e.stopPropagation()}
      data-testid={`agent-${key}`}
    >
      {chatModels.length === 0 && <option value={str(s[key])}>请先在模型配置中添加 Chat 模型</option>}
      {chatModels.map((c) => <option key={c.id} value={c.id}>{c.provider || c.modelName || c.id}</option>)}
    </select>
  );

  // --- Requests -------------------------------------------------------------------------------
  const deps = { store, nodeId: id, alert: alertUser };
  const start = (request: typeof runAgent) => {
    if (busy) return;
    void request(deps);
  };

  // --- Connecting -----------------------------------------------------------------------------
  const pressPort = (port: string) => (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
    if (!services) return;
    const rect = services.canvasRef.current?.getBoundingClientRect();
    const { view } = store.getState();
    if (rect) services.setMousePos({ x: (e.clientX - rect.left - view.x) / view.zoom, y: (e.clientY - rect.top - view.y) / view.zoom });
    services.setConnectingTarget(id);
    services.setConnectingInputType(port);
  };
  const releaseOn = (port: string) => (e: MouseEvent) => {
    const source = services?.connectingSource;
    if (!services || !source || source === id) return;
    e.stopPropagation();
    const state = store.getState();
    const next = connectAgentPort(state.connections, source, id, port, services.generateId);
    if (next) state.setConnections(next);
    services.setConnectingSource(null);
    services.setConnectingTarget(null);
    services.setConnectingInputType(null);
  };
  const portDot = (port: string, title: string) => (
    <div
      className="nodrag absolute -left-4 top-1 h-3 w-3 cursor-crosshair rounded-full border-2 border-sky-400 bg-zinc-900 hover:scale-125"
      title={title}
      data-agent-port={port}
      onMouseDown={pressPort(port)}
      onMouseUp={releaseOn(port)}
    />
  );

  // --- Media strip ----------------------------------------------------------------------------
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  useEffect(() => {
    if (dragFrom === null) return;
    const end = () => setDragFrom(null);
    window.addEventListener("mouseup", end);
    return () => window.removeEventListener("mouseup", end);
  }, [dragFrom]);
  const dropOnItem = (to: number) => {
    if (dragFrom === null || dragFrom === to || shownItems[dragFrom]?.type !== shownItems[to]?.type) return;
    const all = queries.getOrderedInputItems(id).map((i) => i.url);
    const from = all.indexOf(shownItems[dragFrom]!.url);
    const onto = all.indexOf(shownItems[to]!.url);
    store.getState().updateNodeSettings(id, { inputItemOrder: movedBefore(all, from, onto) });
    setDragFrom(null);
  };
  const unlink = (url: string) => {
    const state = store.getState();
    state.setConnections(withoutMediaSupplier(url, id, state.nodes, state.connections));
  };

  // --- Collapse -------------------------------------------------------------------------------
  const collapsed = s.isCollapsed === true;
  const mediaCount = items.length;
  const collapse = () => {
    const current = store.getState().nodes.find((n) => n.id === id);
    if (current) store.getState().updateNode(id, collapsePatch(current, mediaCount));
  };
  const expand = () => {
    const current = store.getState().nodes.find((n) => n.id === id);
    if (current) store.getState().updateNode(id, expandPatch(current));
  };
  useEffect(() => {
    if (!collapsed) return;
    const h = collapsedHeight(mediaCount);
    const current = store.getState().nodes.find((n) => n.id === id);
    if (current && current.height !== h) store.getState().updateNode(id, { height: h, settings: { ...current.settings, savedNodeHeight: h } });
  }, [collapsed, mediaCount, store, id]);

  // --- Panels ---------------------------------------------------------------------------------
  const [panel, setPanel] = useState<"library" | "skills" | null>(null);
  const library = useStore(store, (state) => state.promptLibrary);
  const applyMeta = (text: string) => {
    store.getState().updateNodeSettings(id, { systemPrompt: text });
    setPanel(null);
  };

  const tone = isDark ? "border-zinc-700 bg-zinc-950 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900";
  const area = `nodrag w-full resize-none rounded border p-2 text-xs outline-none ${tone}`;
  const small = `nodrag rounded px-2 py-0.5 text-[11px] ${isDark ? "bg-zinc-800 text-zinc-200 hover:bg-zinc-700" : "bg-zinc-200 text-zinc-800 hover:bg-zinc-300"}`;
  const hold = (e: MouseEvent) => services?.startHoldToDrag(e, id, node.type);
  const runButton = (
    <button
      type="button"
      className="nodrag flex items-center gap-1 rounded bg-sky-600 px-3 py-1 text-xs text-white hover:bg-sky-500 disabled:opacity-60"
      disabled={busy}
      title="使用 Stage 1 模型生成，新结果覆盖输出"
      onClick={() => start(runAgent)}
      data-testid="agent-run"
    >
      <Play size={12} />
      {busy ? "生成中..." : "运行"}
    </button>
  );
  const cancelButton = busy && (
    <button type="button" className={small} title="取消生成" onClick={() => cancelAgentRun(id)} data-testid="agent-cancel">取消</button>
  );

  if (collapsed) {
    return (
      <div className="flex h-full items-center gap-2 px-2" data-testid="custom-agent" data-collapsed="true">
        {mediaCount > 0 ? (
          <div className="flex items-center gap-1">
            {shownItems.slice(0, SHOWN_COLLAPSED).map((item, i) => (
              <div key={`${i}:${item.url.slice(0, 64)}`} className="relative h-8 w-8 overflow-hidden rounded-full border border-zinc-600">
                {loaded[i]?.content && item.type === "image" && <img src={loaded[i]!.content!} alt="" className="h-full w-full object-cover" draggable={false} />}
                {item.type === "video" && <span className="absolute inset-0 flex items-center justify-center bg-black/50 text-[10px] text-white">▶</span>}
              </div>
            ))}
            <span className="text-[11px] opacity-70">{`${mediaCount} 张`}</span>
          </div>
        ) : (
          <div className="flex items-center gap-1 text-xs"><Bot size={16} />自定义代理</div>
        )}
        <div className="flex-1" />
        {modelSelect("modelStage1", "元提示词预览模型")}
        {runButton}
        {cancelButton}
        <button type="button" className={small} title="展开节点" onClick={expand}><ChevronDown size={12} /></button>
      </div>
    );
  }

  const section = (port: string, children: ReactNode, grow = false) => (
    <div className={`relative flex flex-col gap-1 ${grow ? "min-h-0 flex-1" : ""}`} data-agent-section={port} onMouseUp={releaseOn(port)}>
      {children}
    </div>
  );
  const promptArea = (saved: typeof meta, height: string, testId: string, placeholder: string) => (
    <textarea
      className={`${area} ${height}`}
      value={saved.value}
      placeholder={placeholder}
      onChange={(e) => saved.type(e.target.value)}
      onMouseDown={hold}
      data-scrollable="true"
      data-testid={testId}
    />
  );
  const metaNote = portNote(metaSources);
  const userNote = portNote(userSources);

  return (
    <div className="flex h-full flex-col gap-2 p-3 pl-5 text-xs" data-testid="custom-agent">
      {section(META_PORT, (
        <>
          {portDot(META_PORT, "元提示词输入 - 可连接多个文字/Agent节点，按连接顺序拼接")}
          <div className="flex items-center gap-1">
            <span className="font-medium">元提示词</span>
            {metaNote && <span className="text-[10px] text-sky-400">{metaNote}</span>}
            <div className="flex-1" />
            {modelSelect("modelStage1")}
            <button type="button" className={small} onClick={() => setPanel(panel === "library" ? null : "library")}>常用提示词库</button>
            <button type="button" className={small} title="来自 Chat Skill 模式保存的 Skill，可应用为系统提示词" onClick={() => setPanel(panel === "skills" ? null : "skills")}>Skill 库</button>
            <button type="button" className={small} title="折叠节点" onClick={collapse}><ChevronUp size={12} /></button>
          </div>
          {panel === "library" && (
            <PromptLibraryPanel
              isDark={isDark} library={library} setLibrary={(next) => store.getState().setPromptLibrary(next)} currentPrompt={meta.value}
              onApply={applyMeta} onClose={() => setPanel(null)} alert={alertUser}
            />
          )}
          {panel === "skills" && <SkillPanel isDark={isDark} onApply={applyMeta} onClose={() => setPanel(null)} alert={alertUser} />}
          {promptArea(meta, "h-28", "agent-meta",
            metaSources.length ? "输入元提示词（生成时会自动合并上游文字节点内容）..." : "输入元提示词... (设定身份、风格等)")}
        </>
      ))}
      {shownItems.length > 0 && section(MEDIA_PORT, (
        <>
          <div className="text-[11px] opacity-80">
            {`引用媒体 ${images.length} 图片 ${videos.length > 0 ? `+ ${videos.length} 视频` : ""}`}
          </div>
          <div className="flex flex-wrap gap-1" data-testid="agent-media">
            {shownItems.map((item, i) => (
              <div
                key={`${i}:${item.url.slice(0, 64)}`}
                className={`nodrag relative h-12 w-12 cursor-grab overflow-hidden rounded border ${dragFrom === i ? "border-sky-400" : "border-zinc-600"}`}
                title="长按拖拽可调换顺序"
                onMouseDown={(e) => {
                  e.stopPropagation();
                  e.preventDefault();
                  setDragFrom(i);
                }}
                onMouseUp={() => dropOnItem(i)}
              >
                {loaded[i]?.content && (item.type === "video"
                  ? <video src={loaded[i]!.content!} muted preload="metadata" className="pointer-events-none h-full w-full object-cover" />
                  : <img src={loaded[i]!.content!} alt="" draggable={false} className="pointer-events-none h-full w-full object-cover" />)}
                <span className="absolute left-0 top-0 rounded-br bg-black/60 px-1 text-[9px] text-white">{i + 1}</span>
                <button
                  type="button"
                  title="取消引用"
                  className="absolute right-0 top-0 bg-black/60 px-1 text-[10px] leading-none text-white"
                  onMouseDown={(e) => e.stopPropagation()}
                  onClick={() => unlink(item.url)}
                >
                  ×
                </button>
              </div>
            ))}
          </div>
        </>
      ))}
      {section(USER_PORT, (
        <>
          {portDot(USER_PORT, "用户需求输入 - 可连接多个文字/Agent节点，按连接顺序拼接")}
          <div className="flex items-center gap-1">
            <span className="font-medium">用户需求</span>
            {userNote && <span className="text-[10px] text-sky-400">{userNote}</span>}
          </div>
          {promptArea(user, "h-24", "agent-user",
            userSources.length ? "可继续输入，与上方连接内容按顺序拼接" : "输入用户需求或连接文字/Agent节点（可连多个，按连接顺序拼接）")}
        </>
      ))}
      <div className="flex min-h-0 flex-1 flex-col gap-1">
        <div className="flex items-center gap-1">
          <span className="font-medium">输出内容</span>
          <div className="flex-1" />
          {modelSelect("modelStage2")}
          {hasOutput && (
            <>
              <button type="button" className={small} disabled={busy} onClick={() => start(continueAgent)} data-testid="agent-continue">续写</button>
              <button type="button" className={small} disabled={busy} onClick={() => start(rewriteAgent)} data-testid="agent-rewrite">洗稿</button>
            </>
          )}
        </div>
        <textarea
          ref={outputRef}
          className={`${area} min-h-0 flex-1`}
          value={shownOutput}
          readOnly={run?.busy === true}
          onChange={(e) => output.type(e.target.value)}
          onMouseDown={hold}
          data-scrollable="true"
          data-testid="agent-output"
        />
      </div>
      <div className="flex items-center gap-2">
        {runButton}
        {cancelButton}
        <span className="text-[10px] opacity-60">💡 运行覆盖结果；有回复后可在输出区使用续写、洗稿</span>
      </div>
    </div>
  );
}
