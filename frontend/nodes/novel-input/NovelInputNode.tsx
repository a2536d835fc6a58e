// The novel input: up to 10,000 characters of fiction, and the button that starts the character and
// scene extraction beside it.
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { firstChatModelId } from "../../chat/chatRequest";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { extractionFor, NOVEL_LIMIT, novelCounter } from "../story/novelExtraction";

export const NEED_NOVEL = "请先输入小说内容";
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function NovelInputNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const store = useEditorStore();
  const services = useFrameServices();
  const id = node.id;
  const text = str(node.settings.content) || node.prompt;

  const edit = (value: string) => {
    if (value.length > NOVEL_LIMIT) return;
    const current = store.getState().nodes.find((n) => n.id === id) ?? node;
    store.getState().updateNode(id, { prompt: value, settings: { ...current.settings, content: value } });
  };

  const extract = () => {
    const { nodes, connections, setNodes, setConnections } = store.getState();
    const current = nodes.find((n) => n.id === id) ?? node;
    const novel = str(current.settings.content) || current.prompt;
    if (!novel.trim()) return window.alert(NEED_NOVEL);
    const added = extractionFor(current, novel, firstChatModelId(), nodes, connections);
    setNodes((list) => [...list, added.node]);
    setConnections((list) => [...list, added.connection]);
  };

  const tone = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900";
  return (
    <div className="flex h-full flex-col gap-2 p-2" data-testid="novel-input">
      <textarea
        className={`min-h-0 flex-1 resize-none rounded border p-2 text-xs outline-none ${tone}`}
        value={text}
        maxLength={NOVEL_LIMIT}
        placeholder="输入小说内容（最多10,000字）..."
        onChange={(e) => edit(e.target.value)}
        onMouseDown={(e) => services?.startHoldToDrag(e, id, node.type)}
        data-scrollable="true"
        data-node-id={id}
        data-node-type={node.type}
      />
      <div className="flex items-center justify-between gap-2">
        <span className="text-[11px] text-zinc-500">{novelCounter(str(node.settings.content).length)}</span>
        <button type="button" className="rounded bg-sky-600 px-3 py-1 text-xs text-white hover:bg-sky-500" onClick={extract}>
          提取角色和场景
        </button>
      </div>
    </div>
  );
}
