// The conversation: bubbles with their attachments, the typing row while the reply has not begun,
// hover actions, the right-click selection and the jump-to-top/bottom helpers.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ArrowDownToLine, ArrowUpToLine, Bot, Copy, Save, User } from "lucide-react";
import { getChatModelLogo } from "../../canvas/chrome/modelLogos";
import { nextFrame } from "../../common/nextFrame";
import { ModelLogo } from "../../canvas/chrome/ModelLogo";
import { extendMarkdownBlocks, renderChatMarkdown, type MarkdownBlocks } from "../../common/markdown";
import type { LightboxItem } from "../../editor/types";
import { ChatMessageMenu, type MessageMenuState } from "./ChatMessageMenu";
import type { ChatAttachment, ChatMessage, ChatSession } from "./sessions";

export const SELECTION_ROLE: Readonly<Record<ChatMessage["role"], string>> = { user: "用户", assistant: "助手" };

/** The picked messages in conversation order, each as "[role]" and its text, a blank line between. */
export function selectionText(messages: readonly ChatMessage[], picked: readonly string[]): string {
  const set = new Set(picked);
  return messages
    .filter((m) => set.has(m.id))
    .map((m) => `[${SELECTION_ROLE[m.role] ?? "助手"}]\n${m.content}`)
    .join("\n\n");
}

const todayName = () => `Skill ${new Date().toLocaleDateString()}`;

function Logo({ modelId, isDark }: { modelId: string; isDark: boolean }) {
  const mark = getChatModelLogo(modelId, isDark);
  return mark ? <ModelLogo mark={mark} isDark={isDark} /> : <Bot size={16} className="shrink-0 opacity-70" />;
}

// A reply is drawn in groups of blocks, each group one Markdown view. A group's array keeps its
// identity once full, so a growing reply redraws its last group only, and the service renews a
// streaming reply at most once a frame. A long reply shown at once is drawn over several frames,
// each drawing as many groups as fit in a short budget.
const GROUP = 64;
const FRAME_BUDGET_MS = 30;
// Groups out of view skip layout and paint.
const GROUP_STYLE = { contentVisibility: "auto", containIntrinsicSize: "auto 480px" } as const;
const BlockGroup = memo(function BlockGroup({ html }: { html: string }) {
  return <div style={GROUP_STYLE} dangerouslySetInnerHTML={{ __html: html }} />;
});

function useBlockGroups(text: string): readonly (readonly string[])[] {
  const last = useRef<{ blocks: MarkdownBlocks; groups: (readonly string[])[] } | null>(null);
  return useMemo(() => {
    const prev = last.current;
    const blocks = extendMarkdownBlocks(prev?.blocks ?? null, text);
    const groups: (readonly string[])[] = [];
    for (let g = 0; g * GROUP < blocks.blocks.length; g++) {
      const slice = blocks.blocks.slice(g * GROUP, (g + 1) * GROUP);
      const old = prev?.groups[g];
      groups.push(old && old.length === slice.length && old.every((b, i) => b === slice[i]) ? old : slice);
    }
    last.current = { blocks, groups };
    return groups;
  }, [text]);
}

const MarkdownBody = memo(function MarkdownBody({ text }: { text: string }) {
  const groups = useBlockGroups(text);
  const [cache] = useState(() => new WeakMap<readonly string[], string>());
  const htmlOf = useCallback(
    (g: readonly string[]) => {
      let html = cache.get(g);
      if (html === undefined) {
        html = renderChatMarkdown(g.join("\n\n"));
        cache.set(g, html);
      }
      return html;
    },
    [cache],
  );
  const [limit, setLimit] = useState(1);
  const behind = limit < groups.length;
  useEffect(() => {
    if (!behind) return;
    let live = true;
    nextFrame(() => {
      if (!live) return;
      const t0 = performance.now();
      let n = limit;
      while (n < groups.length && performance.now() - t0 < FRAME_BUDGET_MS) htmlOf(groups[n++]!);
      setLimit(Math.max(n, limit + 1));
    });
    return () => {
      live = false;
    };
  }, [behind, limit, groups, htmlOf]);
  return (
    <div data-message-text="" data-complete={behind ? undefined : ""} className="chat-markdown break-words [&_a]:text-blue-400 [&_a]:underline [&_pre]:overflow-x-auto">
      {groups.slice(0, limit).map((g, i) => <BlockGroup key={i} html={htmlOf(g)} />)}
    </div>
  );
});

function AttachmentTiles({ files, onOpen }: { files: readonly ChatAttachment[]; onOpen?(item: LightboxItem): void }) {
  let media = 0;
  return (
    <div className="mb-1 flex flex-wrap gap-1">
      {files.map((f, i) => {
        const visual = f.isImage || f.isVideo;
        const n = visual ? ++media : 0;
        return (
          <button
            key={i}
            type="button"
            title={f.name || "unnamed"}
            data-chat-tile={visual ? (f.isImage ? "image" : "video") : "file"}
            className="relative h-16 w-16 shrink-0 overflow-hidden rounded border border-zinc-500/40 bg-black/20"
            onClick={() => visual && f.content && onOpen?.({ type: f.isImage ? "image" : "video", url: f.content })}
          >
            {f.isImage && f.content && <img src={f.content} alt={f.name} className="h-full w-full object-cover" />}
            {f.isVideo && f.content && <video src={f.content} muted className="h-full w-full object-cover" />}
            {!visual && <span className="flex h-full w-full items-center justify-center text-[10px] uppercase">{f.fileExt || "文件"}</span>}
            {visual && <span className="absolute left-0.5 top-0.5 flex h-4 w-4 items-center justify-center rounded-full bg-blue-600 text-[9px] text-white">{n}</span>}
          </button>
        );
      })}
    </div>
  );
}

export interface MessageListProps {
  session: ChatSession | undefined;
  chatModel: string;
  isDark: boolean;
  isChatSending: boolean;
  skillMode: boolean;
  fontPx: number;
  onSaveSkill(draft: { name: string; content: string; afterSave(): void }): void;
  onSkillToWorkflow?(text: string): void;
  onOpenMedia?(item: LightboxItem): void;
}

interface ScrollState {
  atTop: boolean;
  atBottom: boolean;
  canScroll: boolean;
}

export function MessageList(p: MessageListProps) {
  const { session, isChatSending } = p;
  const messages = useMemo(() => session?.messages ?? [], [session]);
  const [selected, setSelected] = useState<string[]>([]);
  const [menu, setMenu] = useState<MessageMenuState | null>(null);
  const [scroll, setScroll] = useState<ScrollState>({ atTop: true, atBottom: true, canScroll: false });
  const box = useRef<HTMLDivElement>(null);
  const stickToBottom = useRef(true);

  // Another conversation: a fresh selection and no menu.
  const sessionId = session?.id;
  useEffect(() => {
    setSelected([]);
    setMenu(null);
  }, [sessionId]);

  const measure = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const canScroll = el.scrollHeight - el.clientHeight > 2;
    const next = { canScroll, atTop: el.scrollTop < 10, atBottom: el.scrollHeight - el.scrollTop - el.clientHeight < 10 };
    stickToBottom.current = next.atBottom;
    setScroll((s) => (s.canScroll === next.canScroll && s.atTop === next.atTop && s.atBottom === next.atBottom ? s : next));
  }, []);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver !== "function") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure]);
  // New text follows the bottom while the reader is there.
  useLayoutEffect(() => {
    const el = box.current;
    if (el && stickToBottom.current) el.scrollTop = el.scrollHeight;
    measure();
  }, [messages, measure]);

  const last = messages.at(-1);
  const typing = isChatSending && last?.role === "assistant" && !last.content;
  const shown = typing ? messages.slice(0, -1) : messages;

  const toggle = (id: string) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
  const saveSelection = () => {
    const picked = selected;
    p.onSaveSkill({
      name: `${session?.title ?? ""}-片段`,
      content: selectionText(messages, picked),
      afterSave: () => {
        setSelected([]);
        window.alert(`已保存 ${picked.length} 条消息到 Skill 库`);
      },
    });
  };
  const copy = (text: string) => {
    navigator.clipboard?.writeText(text).catch((e: unknown) => console.warn("[ChatPanel] 复制失败:", e));
  };

  const bubbleText = { fontSize: p.fontPx };
  let body: ReactNode;
  if (messages.length === 0) body = <div className="py-10 text-center text-xs opacity-60">开始与 AI 对话吧</div>;
  else
    body = shown.map((m) => {
      const mine = m.role === "user";
      const isSelected = selected.includes(m.id);
      return (
        <div
          key={m.id}
          data-message-id={m.id}
          data-role={m.role}
          className={`group flex items-start gap-2 ${mine ? "flex-row-reverse" : ""}`}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            setSelected((s) => (s.includes(m.id) ? s : [...s, m.id]));
            setMenu({ x: e.clientX, y: e.clientY, targetMessageId: m.id });
          }}
        >
          <span className="mt-1 shrink-0">{mine ? <User size={16} className="opacity-70" /> : <Logo modelId={m.modelId || p.chatModel} isDark={p.isDark} />}</span>
          <div className={`relative max-w-[80%] rounded-lg px-3 py-2 ${mine ? "bg-blue-600 text-white" : p.isDark ? "bg-zinc-800" : "bg-zinc-100"} ${isSelected ? "ring-2 ring-amber-400" : ""}`} style={bubbleText}>
            {isSelected && <span className="absolute -top-2 right-1 rounded bg-amber-400 px-1 text-[9px] text-black">已选中</span>}
            {m.files && m.files.length > 0 && <AttachmentTiles files={m.files} onOpen={p.onOpenMedia} />}
            {mine ? <div data-message-text="" className="whitespace-pre-wrap break-words">{m.content}</div> : <MarkdownBody text={m.content} />}
            <div className="absolute -bottom-3 right-1 hidden gap-1 group-hover:flex">
              <button type="button" title="复制" className="rounded bg-zinc-700 p-0.5 text-white" onClick={() => copy(m.content)}><Copy size={11} /></button>
              {p.skillMode && !mine && (
                <button
                  type="button"
                  title="保存为 Skill（供 Agent 节点使用）"
                  className="rounded bg-violet-600 p-0.5 text-white"
                  onClick={() => p.onSaveSkill({ name: todayName(), content: m.content, afterSave: () => window.alert("已保存到 Skill 库，可在 Agent 节点的「Skill 库」中应用") })}
                >
                  <Save size={11} />
                </button>
              )}
            </div>
          </div>
        </div>
      );
    });

  const menuTarget = menu ? messages.find((m) => m.id === menu.targetMessageId) : undefined;
  return (
    <div className="relative min-h-0 flex-1">
      <div ref={box} data-testid="chat-messages" className="h-full space-y-4 overflow-y-auto px-3 py-3" onScroll={measure}>
        {body}
        {typing && (
          <div data-testid="chat-typing" className="flex items-center gap-2 text-xs opacity-80">
            <Logo modelId={p.chatModel} isDark={p.isDark} />
            <span>正在联想</span>
            {[0, 0.2, 0.4].map((d) => (
              <span key={d} className="inline-block h-1 w-1 animate-bounce rounded-full bg-current" style={{ animationDelay: `${d}s` }} />
            ))}
          </div>
        )}
      </div>
      {scroll.canScroll && !scroll.atTop && (
        <button type="button" title="快速到顶部" className="absolute right-2 top-2 rounded-full bg-zinc-700/80 p-1 text-white" onClick={() => box.current?.firstElementChild?.scrollIntoView({ block: "start" })}>
          <ArrowUpToLine size={12} />
        </button>
      )}
      {scroll.canScroll && !scroll.atBottom && (
        <button type="button" title="快速到底部" className="absolute bottom-2 right-2 rounded-full bg-zinc-700/80 p-1 text-white" onClick={() => box.current?.lastElementChild?.scrollIntoView({ block: "end" })}>
          <ArrowDownToLine size={12} />
        </button>
      )}
      {menu && (
        <ChatMessageMenu
          menu={menu}
          isDark={p.isDark}
          selected={selected.includes(menu.targetMessageId)}
          selectionSize={selected.length}
          onToggle={() => toggle(menu.targetMessageId)}
          onSaveSelection={saveSelection}
          onClearSelection={() => setSelected([])}
          onSkillToWorkflow={p.onSkillToWorkflow && menuTarget ? () => p.onSkillToWorkflow?.(menuTarget.content) : undefined}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}
