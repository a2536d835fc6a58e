// The chat's header: model, history count, font size, mode, then new conversation, the
// conversation list, pop-out and close.
import { useState } from "react";
import { ExternalLink, History, PanelRightClose, Pencil, Plus, Trash2, X } from "lucide-react";
import type { ChatPanelProps } from "./panelProps";
import { isDarkSkin } from "./ChatMessageMenu";
import type { ChatFontSize } from "./sessions";

export const HISTORY_COUNTS = [3, 5, 10, 20, 50, 100, 150, 200] as const;
const FONT_OPTIONS: readonly [ChatFontSize, string][] = [["small", "小字"], ["medium", "中字"], ["large", "大字"]];

export function ChatHeader(p: ChatPanelProps) {
  const [listOpen, setListOpen] = useState(false);
  const chatModels = p.apiConfigs.filter((c) => c.type === "Chat");
  const select = `rounded border px-1 py-0.5 text-xs ${p.isDark ? "bg-zinc-800 border-zinc-700" : "bg-white border-zinc-300"}`;
  const icon = "rounded p-1 opacity-70 hover:opacity-100";
  const skill = p.chatSkillMode === true;
  const rename = (id: string, title: string) => {
    const answer = window.prompt("自定义对话名称：", title);
    if (answer === null) return;
    p.onRenameChatSession(id, answer);
  };
  const closeDocks = p.floating && p.onSwitchToSidebar;
  return (
    <div className="relative flex flex-wrap items-center gap-1" data-testid="chat-header">
      <select aria-label="对话模型" className={select} value={p.chatModel} onChange={(e) => p.onSetChatModel(e.target.value)}>
        {!chatModels.some((c) => c.id === p.chatModel) && <option value={p.chatModel}>{p.chatModel}</option>}
        {chatModels.map((c) => (
          <option key={c.id} value={c.id}>{c.provider}</option>
        ))}
      </select>
      <select title="历史消息回读数量" className={select} value={p.historyMessageCount} onChange={(e) => p.onSetHistoryMessageCount(Number(e.target.value))}>
        {HISTORY_COUNTS.map((n) => (
          <option key={n} value={n}>回读{n}条</option>
        ))}
      </select>
      {p.onSetChatFontSize && (
        <select title="对话字体大小" className={select} value={p.chatFontSize ?? "medium"} onChange={(e) => p.onSetChatFontSize?.(e.target.value as ChatFontSize)}>
          {FONT_OPTIONS.map(([v, label]) => (
            <option key={v} value={v}>{label}</option>
          ))}
        </select>
      )}
      {p.onSetChatSkillMode && (
        <span className="flex overflow-hidden rounded border border-inherit text-xs">
          <button type="button" title="普通对话" aria-pressed={!skill} className={`px-1.5 py-0.5 ${!skill ? "bg-blue-600 text-white" : ""}`} onClick={() => p.onSetChatSkillMode?.(false)}>普通</button>
          <button type="button" title="Skill 制作：引导创建 Skill，可保存到本地供 Agent 节点使用" aria-pressed={skill} className={`px-1.5 py-0.5 ${skill ? "bg-violet-600 text-white" : ""}`} onClick={() => p.onSetChatSkillMode?.(true)}>Skill</button>
        </span>
      )}
      <span className="flex-1" />
      <button type="button" title="新对话" className={icon} onClick={p.onCreateNewChat}><Plus size={14} /></button>
      {p.sessionsForCurrentMode.length > 0 && (
        <button type="button" title="历史对话" className={icon} onClick={() => setListOpen((v) => !v)}><History size={14} /></button>
      )}
      {!p.floating && p.onSwitchToFloating && (
        <button type="button" title="弹出为悬浮窗口" className={icon} onClick={p.onSwitchToFloating}><ExternalLink size={14} /></button>
      )}
      <button type="button" title={closeDocks ? "收起为侧边栏" : "关闭"} className={icon} onClick={closeDocks ? p.onSwitchToSidebar : p.onClose}>
        {closeDocks ? <PanelRightClose size={14} /> : <X size={14} />}
      </button>
      {listOpen && (
        <div
          data-testid="chat-session-list"
          className={`absolute right-0 top-full z-[70] mt-1 max-h-72 w-64 overflow-y-auto rounded-lg border py-1 shadow-xl ${isDarkSkin(p.isDark)}`}
          onMouseLeave={() => setListOpen(false)}
        >
          {p.sessionsForCurrentMode.map((s) => (
            <div
              key={s.id}
              role="button"
              tabIndex={0}
              data-session-id={s.id}
              className={`flex items-center gap-1 px-2 py-1 text-xs hover:bg-blue-600/20 ${s.id === p.currentChatId ? "font-semibold" : ""}`}
              onClick={() => {
                p.onSetCurrentChatId(s.id);
                setListOpen(false);
              }}
              onKeyDown={(e) => e.key === "Enter" && p.onSetCurrentChatId(s.id)}
            >
              <span className={`rounded px-1 text-[10px] ${s.mode === "skill" ? "bg-violet-600/30" : "bg-zinc-500/30"}`}>{s.mode === "skill" ? "Skill" : "普通"}</span>
              <span className="min-w-0 flex-1 truncate">{s.title}</span>
              <button type="button" title="重命名" className={icon} onClick={(e) => { e.stopPropagation(); rename(s.id, s.title); }}><Pencil size={12} /></button>
              <button type="button" title="删除" className={icon} onClick={(e) => p.onDeleteChatSession(e, s.id)}><Trash2 size={12} /></button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
