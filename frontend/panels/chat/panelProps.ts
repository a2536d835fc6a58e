// The chat panel's props: the chat service's state and operations, the theme and the placement.
import type { MouseEvent as ReactMouseEvent, SyntheticEvent } from "react";
import type { ModelConfig } from "../../common/modelConfig";
import type { LightboxItem } from "../../editor/types";
import type { ChatAttachment, ChatFontSize, ChatSession } from "./sessions";

type ListSetter<T> = (update: T[] | ((current: T[]) => T[])) => void;

export interface ChatPanelProps {
  isOpen: boolean;
  onClose(): void;
  floating?: boolean;
  onSwitchToSidebar?(): void;
  onSwitchToFloating?(): void;
  isDark: boolean;
  chatWidth: number;
  chatFontSize?: ChatFontSize;
  onSetChatFontSize?(size: ChatFontSize): void;
  chatModel: string;
  chatInput: string;
  chatFiles: ChatAttachment[];
  chatSessions: ChatSession[];
  currentChatId: string;
  isChatSending: boolean;
  historyMessageCount: number;
  onSetChatModel(id: string): void;
  onSetChatInput(text: string): void;
  onSetChatFiles: ListSetter<ChatAttachment>;
  onSetCurrentChatId(id: string): void;
  onSetHistoryMessageCount(count: number): void;
  onCreateNewChat(): void;
  onDeleteChatSession(event: SyntheticEvent, id: string): void;
  onRenameChatSession(id: string, title: string): void;
  onSendChatMessage(text: string): void | Promise<void>;
  onChatResizeStart(event: ReactMouseEvent): void;
  apiConfigs: readonly ModelConfig[];
  chatSkillMode?: boolean;
  onSetChatSkillMode?(on: boolean): void;
  sessionsForCurrentMode: ChatSession[];
  /** Stops the running request; what arrived stays. */
  onStopChatMessage?(): void;
  /** Opens Skill to workflow with a message's text. */
  onSkillToWorkflow?(text: string): void;
  /** Shows an attachment's picture or video (the lightbox). */
  onOpenMedia?(item: LightboxItem): void;
}

export const CHAT_FONT_PX: Readonly<Record<ChatFontSize, number>> = { small: 12, medium: 14, large: 16 };
