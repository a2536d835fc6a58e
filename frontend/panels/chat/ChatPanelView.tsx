// The chat panel: header, conversation and input, docked at the right edge under the top bar or
// floating in its own frame; the Skill save dialog above everything.
import { useState, type ReactNode } from "react";
import { FloatingFrame, type FloatingFrameLimits } from "../../ui/FloatingFrame";
import type { FloatBounds, WindowSize } from "../../ui/floatingBounds";
import { ChatHeader } from "./ChatHeader";
import { InputArea } from "./InputArea";
import { MessageList } from "./MessageList";
import { CHAT_FONT_PX, type ChatPanelProps } from "./panelProps";
import { SaveSkillDialog, type SkillDraft } from "./SaveSkillDialog";

export const CHAT_BOUNDS_KEY = "chatPanelFloatBounds";
export const CHAT_LIMITS: FloatingFrameLimits = { minWidth: 280, maxWidth: 720, minHeight: 320, maxHeight: (win) => win.height * 0.88 };
export const chatDefaultBounds = (win: WindowSize): FloatBounds => ({ x: Math.max(0, win.width - 400), y: 80, w: 380, h: Math.min(520, win.height * 0.7) });
export const DOCKED_TOP_PX = 56;
export const DOCKED_MAX_SHARE = 0.9;

// Presses and wheels inside the panel never reach the canvas under it.
const Guard = ({ children, className }: { children: ReactNode; className?: string }) => (
  <div className={className} data-canvas-overlay="true" onMouseDown={(e) => e.stopPropagation()} onWheel={(e) => e.stopPropagation()}>
    {children}
  </div>
);

export function ChatPanel(p: ChatPanelProps) {
  const [draft, setDraft] = useState<SkillDraft | null>(null);
  // Closed, it draws nothing but its mark.
  if (!p.isOpen) return <div hidden data-panel="chat-panel" data-open="false" />;
  const session = p.chatSessions.find((s) => s.id === p.currentChatId);
  const body = (
    <Guard className="flex h-full min-h-0 flex-col">
      <MessageList
        session={session}
        chatModel={p.chatModel}
        isDark={p.isDark}
        isChatSending={p.isChatSending}
        skillMode={p.chatSkillMode === true}
        fontPx={CHAT_FONT_PX[p.chatFontSize ?? "medium"]}
        onSaveSkill={setDraft}
        onSkillToWorkflow={p.onSkillToWorkflow}
        onOpenMedia={p.onOpenMedia}
      />
      <InputArea {...p} />
    </Guard>
  );
  const header = <ChatHeader {...p} />;
  const skin = p.isDark ? "bg-zinc-900/95 text-zinc-100 border-zinc-700" : "bg-white/95 text-zinc-900 border-zinc-200";
  return (
    <>
      {p.floating ? (
        <FloatingFrame storageKey={CHAT_BOUNDS_KEY} defaultBounds={chatDefaultBounds} {...CHAT_LIMITS} header={<Guard>{header}</Guard>} isDark={p.isDark} testId="chat-panel">
          <div className="h-full" data-panel="chat-panel" data-open="true">{body}</div>
        </FloatingFrame>
      ) : (
        <div
          data-testid="chat-panel"
          data-panel="chat-panel"
          data-open="true"
          data-docked=""
          className={`fixed bottom-0 right-0 z-50 flex flex-col border-l shadow-2xl ${skin}`}
          style={{ top: DOCKED_TOP_PX, width: Math.min(p.chatWidth, window.innerWidth * DOCKED_MAX_SHARE) }}
        >
          <div title="拖拽调整宽度" data-grip="chat-width" className="absolute bottom-0 left-0 top-0 w-1.5 cursor-ew-resize" onMouseDown={p.onChatResizeStart} />
          <Guard className="shrink-0 border-b border-inherit px-2 py-1.5">{header}</Guard>
          <div className="min-h-0 flex-1">{body}</div>
        </div>
      )}
      {draft && <SaveSkillDialog draft={draft} isDark={p.isDark} onClose={() => setDraft(null)} />}
    </>
  );
}
