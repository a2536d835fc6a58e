// The menu of a right-clicked message: toggle it in the selection, save the selection as a Skill,
// clear the selection, or turn the message into a workflow. It closes on any click, any other
// context menu and Escape.
import { useEffect } from "react";

export interface MessageMenuState {
  x: number;
  y: number;
  targetMessageId: string;
}

export interface ChatMessageMenuProps {
  menu: MessageMenuState;
  isDark: boolean;
  selected: boolean;
  selectionSize: number;
  onToggle(): void;
  onSaveSelection(): void;
  onClearSelection(): void;
  onSkillToWorkflow?(): void;
  onClose(): void;
}

export function ChatMessageMenu(p: ChatMessageMenuProps) {
  const { onClose } = p;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    // Added after the opening right-click has passed.
    const t = window.setTimeout(() => {
      window.addEventListener("click", onClose);
      window.addEventListener("contextmenu", onClose);
    }, 0);
    window.addEventListener("keydown", onKey);
    return () => {
      window.clearTimeout(t);
      window.removeEventListener("click", onClose);
      window.removeEventListener("contextmenu", onClose);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);
  const skin = isDarkSkin(p.isDark);
  const item = "block w-full px-3 py-1.5 text-left text-xs disabled:opacity-40 enabled:hover:bg-blue-600 enabled:hover:text-white";
  const run = (f: () => void) => () => {
    f();
    onClose();
  };
  return (
    <div role="menu" data-testid="chat-message-menu" className={`fixed z-[90] min-w-[180px] rounded-lg border py-1 shadow-xl ${skin}`} style={{ left: p.menu.x, top: p.menu.y }}>
      <button type="button" role="menuitem" className={item} onClick={run(p.onToggle)}>{p.selected ? "取消选中此条" : "选中此条"}</button>
      <button type="button" role="menuitem" className={item} disabled={p.selectionSize === 0} onClick={run(p.onSaveSelection)}>
        保存已选消息为 Skill（{p.selectionSize}）
      </button>
      <button type="button" role="menuitem" className={item} disabled={p.selectionSize === 0} onClick={run(p.onClearSelection)}>清空选择</button>
      {p.onSkillToWorkflow && (
        <button type="button" role="menuitem" className={item} onClick={run(p.onSkillToWorkflow)}>从 Skill 生成工作流</button>
      )}
    </div>
  );
}

export const isDarkSkin = (isDark: boolean) => (isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-900 border-zinc-200");
