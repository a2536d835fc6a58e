// The text node: its own text or the text of upstream text nodes, and with media connected a chat
// run over them whose cleaned answer becomes its text and the prompt of the generation nodes it feeds.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { chatTarget } from "../../chat/chatRequest";
import type { NodeRecord } from "../../common/records";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { useLazyContents } from "../../media/useLazyContent";
import {
  isUsable, mediaParts, movedOrder, NO_KEY, NOTHING_TO_RUN, requestTextAnswer, RUN_FAILED, STILL_LOADING, chatBody, taskText,
  TextRunStop, UNKNOWN_ERROR, UPSTREAM_PLACEHOLDER, upstreamText, withoutSupplierOf, type TextRunItem,
} from "../story/textRun";

const SHOWN_ITEMS = 14;
const DEFAULT_CHAT_MODEL = "gemini-3-pro";
const MEDIA_PLACEHOLDER = "输入你的需求（留空则自动生成提示词），例如：\n• 把这几张图融合成一张海报\n• 根据图片写一段视频分镜脚本\n• 提取画面风格，生成同风格的提示词";
const TEXT_PLACEHOLDER = "输入文字内容...";

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

export function TextNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored, queries } = useNode(framed.id);
  const node = stored ?? framed;
  const store = useEditorStore();
  const services = useFrameServices();
  const id = node.id;
  const s = node.settings;

  // `queries` is renewed exactly when the inputs change, so the upstream text follows them.
  const upstream = useMemo(() => {
    const { nodes, connections } = store.getState();
    return upstreamText(id, nodes, connections);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `queries` stands for the inputs
  }, [store, id, queries]);
  const order = s.inputItemOrder;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `order` is read by the query itself
  const items = useMemo(() => queries.getOrderedInputItems(id), [queries, id, order]);
  const loaded = useLazyContents(items.map((i) => i.url));
  const runItems: TextRunItem[] = items.map((item, i) => ({
    url: item.url, type: item.type, content: loaded[i]?.content ?? null, isLoading: loaded[i]?.isLoading ?? false, hasError: loaded[i]?.hasError ?? false,
  }));
  const hasMedia = items.length > 0;

  const chatModels = (services?.apiConfigs ?? []).filter((c) => c.type === "Chat");
  const storedModel = str(s.textNodeChatModel) || DEFAULT_CHAT_MODEL;
  const modelId = chatModels.some((c) => c.id === storedModel) ? storedModel : (chatModels[0]?.id ?? storedModel);

  useEffect(() => {
    if (Boolean(store.getState().nodes.find((n) => n.id === id)?.settings.textNodeHasImageInput) !== hasMedia) {
      store.getState().updateNodeSettings(id, { textNodeHasImageInput: hasMedia });
    }
  }, [store, id, hasMedia]);

  const [running, setRunning] = useState(false);
  const [streamed, setStreamed] = useState("");
  const runningRef = useRef(false);
  const latest = (): NodeRecord => store.getState().nodes.find((n) => n.id === id) ?? node;

  const readOnly = !running && !s.aiGenerated && upstream.count > 0;
  const shown = running ? streamed : s.aiGenerated ? str(s.text) || node.prompt : readOnly ? "" : str(s.text) || node.prompt;
  const placeholder = readOnly ? UPSTREAM_PLACEHOLDER : hasMedia ? MEDIA_PLACEHOLDER : TEXT_PLACEHOLDER;

  const type = (value: string) => {
    const current = latest();
    store.getState().updateNode(id, { prompt: value, settings: { ...current.settings, text: value, aiGenerated: false } });
  };

  const run = async () => {
    if (runningRef.current) return;
    const current = latest();
    const instruction = str(current.settings.text) || current.prompt || upstream.text;
    const usable = runItems.filter(isUsable);
    if (runItems.some((i) => i.isLoading)) return window.alert(STILL_LOADING);
    if (!instruction.trim() && usable.length === 0) return window.alert(NOTHING_TO_RUN);
    const target = chatTarget(modelId);
    if (!target?.apiKey) return window.alert(NO_KEY);
    runningRef.current = true;
    setRunning(true);
    setStreamed("");
    try {
      const parts = await mediaParts(usable);
      const answer = await requestTextAnswer(target, chatBody(target.model, parts, taskText(instruction, usable)), setStreamed);
      const { nodes, connections, updateNode } = store.getState();
      const own = nodes.find((n) => n.id === id);
      if (own) updateNode(id, { prompt: answer, settings: { ...own.settings, text: answer, aiGenerated: true } });
      const fed = new Set(connections.filter((c) => c.from === id).map((c) => c.to));
      for (const n of nodes) if (fed.has(n.id) && (n.type === "gen-image" || n.type === "gen-video")) updateNode(n.id, { prompt: answer });
    } catch (e) {
      window.alert(e instanceof TextRunStop ? e.message : RUN_FAILED + (messageOf(e) || UNKNOWN_ERROR));
    } finally {
      runningRef.current = false;
      setRunning(false);
      setStreamed("");
    }
  };

  const [dragFrom, setDragFrom] = useState<number | null>(null);
  useEffect(() => {
    if (dragFrom === null) return;
    const end = () => setDragFrom(null);
    window.addEventListener("mouseup", end);
    return () => window.removeEventListener("mouseup", end);
  }, [dragFrom]);
  const dropOn = (to: number) => {
    if (dragFrom === null || dragFrom === to) return;
    store.getState().updateNodeSettings(id, { inputItemOrder: movedOrder(items.map((i) => i.url), dragFrom, to) });
    setDragFrom(null);
  };
  const unlink = (url: string) => {
    const { nodes, connections, setConnections } = store.getState();
    setConnections(withoutSupplierOf(url, id, nodes, connections));
  };
  const hold = (e: MouseEvent) => services?.startHoldToDrag(e, id, node.type);

  const tone = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900";
  return (
    <div className="text-node-container flex h-full flex-col gap-2 p-2" data-testid="text-node">
      {upstream.count > 0 && (
        <div className="text-[11px] text-sky-400">{`上游已连接: 文字节点(${upstream.count}个)`}</div>
      )}
      <textarea
        className={`min-h-0 flex-1 resize-none rounded border p-2 text-xs outline-none ${tone}`}
        value={shown}
        placeholder={placeholder}
        readOnly={readOnly || running}
        onChange={(e) => type(e.target.value)}
        onMouseDown={hold}
        data-scrollable="true"
        data-node-id={id}
        data-node-type={node.type}
      />
      {hasMedia && (
        <>
          <div className="flex flex-wrap gap-1" data-testid="text-node-media">
            {runItems.slice(0, SHOWN_ITEMS).map((item, i) => {
              const label = `${item.type === "video" ? "视频" : "图片"} ${i + 1}`;
              return (
                <div
                  key={`${i}:${item.url.slice(0, 64)}`}
                  className={`relative h-12 w-12 cursor-grab overflow-hidden rounded border ${dragFrom === i ? "border-sky-400" : isDark ? "border-zinc-700" : "border-zinc-300"}`}
                  title="长按拖拽可调换顺序"
                  aria-label={label}
                  data-image-reorder-thumb="true"
                  data-item-url={item.url}
                  onMouseDown={(e) => {
                    e.stopPropagation();
                    e.preventDefault();
                    setDragFrom(i);
                  }}
                  onMouseUp={() => dropOn(i)}
                >
                  {item.content && (item.type === "video"
                    ? <video src={item.content} muted preload="metadata" className="pointer-events-none h-full w-full object-cover" />
                    : <img src={item.content} alt={label} draggable={false} className="pointer-events-none h-full w-full object-cover" />)}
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
              );
            })}
            <div className="flex h-12 w-12 items-center justify-center rounded border border-dashed border-zinc-500 text-zinc-500" title="可以继续连接更多图片/视频节点">
              +
            </div>
          </div>
          <div className="flex items-center gap-2" data-model-select-area="true">
            <select
              className={`min-w-0 flex-1 rounded border px-1 py-1 text-xs ${tone}`}
              value={modelId}
              onChange={(e) => store.getState().updateNodeSettings(id, { textNodeChatModel: e.target.value })}
            >
              {chatModels.map((c) => <option key={c.id} value={c.id}>{c.provider || c.id}</option>)}
            </select>
            <button type="button" className="rounded bg-sky-600 px-3 py-1 text-xs text-white hover:bg-sky-500" onClick={() => void run()}>
              {running ? "分析中..." : "运行"}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
