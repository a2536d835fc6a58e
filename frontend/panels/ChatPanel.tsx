// The chat panel's entry in the panel table: it reads the frame's chat service and hands its
// members to the panel under the panel's prop names.
import type { ModelConfig } from "../common/modelConfig";
import type { LightboxItem } from "../editor/types";
import { ChatPanel } from "./chat/ChatPanelView";
import { useChatMembers, type ChatService } from "./chat/useChat";
import { PanelSlot } from "./PanelSlot";
import type { ClosableSlot, FloatingSwitches } from "./slotTypes";

export interface ChatPanelEntryProps extends ClosableSlot, FloatingSwitches {
  isOpen: boolean;
  /** Opens the skill-to-workflow dialog with that text (or none). */
  onSkillToWorkflow(text?: string): void;
  /** The frame's chat service; absent in a bare panel table. */
  chat?: ChatService;
  apiConfigs?: readonly ModelConfig[];
  onOpenMedia?(item: LightboxItem): void;
}

export default function ChatPanelEntry(props: ChatPanelEntryProps) {
  if (!props.chat) return <PanelSlot name="chat-panel" open={props.isOpen} />;
  return <ConnectedChatPanel {...props} chat={props.chat} />;
}

function ConnectedChatPanel({ chat, isOpen, onClose, isDark, isFloating, onFloat, onDock, onSkillToWorkflow, apiConfigs = [], onOpenMedia }: ChatPanelEntryProps & { chat: ChatService }) {
  const m = useChatMembers(chat);
  return (
    <ChatPanel
      isOpen={isOpen}
      onClose={onClose}
      floating={isFloating}
      onSwitchToSidebar={onDock}
      onSwitchToFloating={onFloat}
      isDark={isDark}
      chatWidth={m.chatWidth}
      chatFontSize={m.chatFontSize}
      onSetChatFontSize={m.setChatFontSize}
      chatModel={m.chatModel}
      chatInput={m.chatInput}
      chatFiles={m.chatFiles}
      chatSessions={m.chatSessions}
      currentChatId={m.currentChatId}
      isChatSending={m.isChatSending}
      historyMessageCount={m.historyMessageCount}
      onSetChatModel={m.setChatModel}
      onSetChatInput={m.setChatInput}
      onSetChatFiles={m.setChatFiles}
      onSetCurrentChatId={m.setCurrentChatId}
      onSetHistoryMessageCount={m.setHistoryMessageCount}
      onCreateNewChat={m.createNewChat}
      onDeleteChatSession={m.deleteChatSession}
      onRenameChatSession={m.renameChatSession}
      onSendChatMessage={m.sendChatMessage}
      onChatResizeStart={m.handleChatResizeStart}
      apiConfigs={apiConfigs}
      chatSkillMode={m.chatSkillMode}
      onSetChatSkillMode={m.setChatSkillMode}
      sessionsForCurrentMode={m.sessionsForCurrentMode}
      onStopChatMessage={m.stopChatMessage}
      onSkillToWorkflow={onSkillToWorkflow}
      onOpenMedia={onOpenMedia}
    />
  );
}
