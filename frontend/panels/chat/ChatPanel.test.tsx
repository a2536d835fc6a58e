import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getSavedSkills } from "../../common/savedSkills";
import { ChatPanel } from "./ChatPanelView";
import type { ChatPanelProps } from "./panelProps";
import type { ChatAttachment, ChatMessage, ChatSession } from "./sessions";

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, "alert").mockImplementation((m?: unknown) => void alerts.push(String(m)));
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

const msg = (id: string, role: ChatMessage["role"], content: string): ChatMessage => ({ id, role, content });
const file = (name: string): ChatAttachment => ({ name, type: "text/plain", content: "x", isImage: false, isVideo: false, isAudio: false, fileExt: "txt" });

function props(over: Partial<ChatPanelProps> = {}): ChatPanelProps {
  const session: ChatSession = { id: "s", title: "方案讨论", mode: "skill", messages: over.chatSessions?.[0]?.messages ?? [] };
  return {
    isOpen: true, onClose: vi.fn(), isDark: true, chatWidth: 420, chatModel: "gpt-4o", chatInput: "", chatFiles: [], chatSessions: [session],
    currentChatId: "s", isChatSending: false, historyMessageCount: 3, onSetChatModel: vi.fn(), onSetChatInput: vi.fn(), onSetChatFiles: vi.fn(),
    onSetCurrentChatId: vi.fn(), onSetHistoryMessageCount: vi.fn(), onCreateNewChat: vi.fn(), onDeleteChatSession: vi.fn(), onRenameChatSession: vi.fn(),
    onSendChatMessage: vi.fn(), onChatResizeStart: vi.fn(), apiConfigs: [], chatSkillMode: true, onSetChatSkillMode: vi.fn(), sessionsForCurrentMode: [session],
    ...over,
  };
}
const withMessages = (messages: ChatMessage[], over: Partial<ChatPanelProps> = {}) => props({ chatSessions: [{ id: "s", title: "方案讨论", mode: "skill", messages }], ...over });

function pick(testId: string, files: File[]) {
  fireEvent.change(screen.getByTestId(testId), { target: { files } });
}
const sized = (name: string, type: string, size: number) => {
  const f = new File(["x"], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
};

describe("attachments", () => {
  it("refuses a pick beyond the ten places as a whole", async () => {
    const p = props({ chatFiles: Array.from({ length: 8 }, (_, i) => file(`f${i}.txt`)) });
    render(<ChatPanel {...p} />);
    pick("chat-text-input", [new File(["a"], "a.txt"), new File(["b"], "b.txt"), new File(["c"], "c.txt")]);
    await waitFor(() => expect(alerts).toEqual(["最多只能上传10个文件，当前已有8个，还可以上传2个"]));
    expect(p.onSetChatFiles).not.toHaveBeenCalled();
  });

  it("skips an oversized video with its size and still adds the other files of the pick", async () => {
    let files: ChatAttachment[] = [];
    const onSetChatFiles = vi.fn((u: ChatAttachment[] | ((c: ChatAttachment[]) => ChatAttachment[])) => {
      files = typeof u === "function" ? u(files) : u;
    });
    render(<ChatPanel {...props({ onSetChatFiles })} />);
    pick("chat-media-input", [sized("big.mp4", "video/mp4", 62_914_560), new File(["v"], "small.mp4", { type: "video/mp4" }), new File(["o"], "voice.ogg", { type: "audio/ogg" })]);
    await waitFor(() => expect(files).toHaveLength(2));
    expect(alerts).toEqual(["视频文件 big.mp4 体积为 60.0MB，已超过 50MB 限制，请先压缩或裁剪后再上传。"]);
    expect(files.map((f) => [f.name, f.isVideo, f.isAudio, f.content.startsWith("data:")])).toEqual([["small.mp4", true, false, true], ["voice.ogg", false, true, true]]);
  });
});

describe("messages", () => {
  it("shows the typing row in place of the empty placeholder while sending", () => {
    render(<ChatPanel {...withMessages([msg("u", "user", "hi"), msg("a", "assistant", "")], { isChatSending: true })} />);
    expect(screen.getByTestId("chat-typing")).toHaveTextContent("正在联想");
    expect(document.querySelector('[data-message-id="a"]')).toBeNull();
  });

  it("draws model output without anything that runs", () => {
    const win = window as unknown as { __ran?: boolean };
    const evil = '**ok** [link](javascript:window.__ran=true)\n\n<script>window.__ran = true</script><img src="x" onerror="window.__ran = true">';
    render(<ChatPanel {...withMessages([msg("a", "assistant", evil)])} />);
    const bubble = document.querySelector('[data-message-id="a"]')!;
    expect(bubble.querySelector("strong")).toHaveTextContent("ok");
    expect(bubble.querySelector("script")).toBeNull();
    expect(bubble.querySelector("img")?.getAttribute("onerror")).toBeFalsy();
    bubble.querySelectorAll("a").forEach((a) => {
      expect(a.getAttribute("href") ?? "").not.toMatch(/javascript:/i);
      a.click();
    });
    expect(win.__ran).toBeUndefined();
  });

  it("saves a selection picked as 5 then 2 in conversation order", async () => {
    const messages = [1, 2, 3, 4, 5].map((n) => msg(`m${n}`, n % 2 ? "user" : "assistant", `第${n}条`));
    render(<ChatPanel {...withMessages(messages)} />);
    for (const id of ["m5", "m2"]) fireEvent.contextMenu(document.querySelector(`[data-message-id="${id}"]`)!);
    expect(screen.getAllByText("已选中")).toHaveLength(2);
    fireEvent.click(screen.getByText("保存已选消息为 Skill（2）"));
    const name = screen.getByPlaceholderText("Skill 名称") as HTMLInputElement;
    expect(name.value).toBe("方案讨论-片段");
    fireEvent.click(screen.getByText("保存"));
    expect(getSavedSkills().map((s) => [s.name, s.content])).toEqual([["方案讨论-片段", "[助手]\n第2条\n\n[用户]\n第5条"]]);
    expect(alerts).toEqual(["已保存 2 条消息到 Skill 库"]);
    expect(screen.queryByText("已选中")).toBeNull();
  });

  it("keeps the save dialog open with the reason when the write is refused", () => {
    render(<ChatPanel {...withMessages([msg("a", "assistant", "SKILL.md 内容")])} />);
    fireEvent.contextMenu(document.querySelector('[data-message-id="a"]')!);
    fireEvent.click(screen.getByText("保存已选消息为 Skill（1）"));
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("存储空间已满");
    });
    fireEvent.click(screen.getByText("保存"));
    expect(screen.getByRole("alert")).toHaveTextContent("保存失败: 存储空间已满");
    expect(screen.getByTestId("save-skill-dialog")).toBeInTheDocument();
    expect(alerts).toEqual([]);
  });

  it("opens Skill to workflow with a message's text from its menu", () => {
    const onSkillToWorkflow = vi.fn();
    render(<ChatPanel {...withMessages([msg("a", "assistant", "# 我的 Skill")], { onSkillToWorkflow })} />);
    fireEvent.contextMenu(document.querySelector('[data-message-id="a"]')!);
    fireEvent.click(screen.getByText("从 Skill 生成工作流"));
    expect(onSkillToWorkflow).toHaveBeenCalledWith("# 我的 Skill");
    expect(screen.queryByTestId("chat-message-menu")).toBeNull();
  });
});

describe("placement", () => {
  it("opens floating at the stored bounds, the width clamped to 720", () => {
    localStorage.setItem("chatPanelFloatBounds", JSON.stringify({ x: 20, y: 30, w: 900, h: 400 }));
    render(<ChatPanel {...props({ floating: true, onSwitchToSidebar: vi.fn() })} />);
    const box = screen.getByTestId("chat-panel");
    expect([box.style.left, box.style.top, box.style.width, box.style.height]).toEqual(["20px", "30px", "720px", "400px"]);
    expect(screen.getByTitle("收起为侧边栏")).toBeInTheDocument();
  });

  it("docks at the right edge under the top bar, at most 90 % of the window wide", () => {
    const onSwitchToFloating = vi.fn();
    render(<ChatPanel {...props({ chatWidth: 1200, onSwitchToFloating })} />);
    const box = screen.getByTestId("chat-panel");
    expect(box.style.top).toBe("56px");
    expect(box.style.width).toBe(`${window.innerWidth * 0.9}px`);
    act(() => screen.getByTitle("弹出为悬浮窗口").click());
    expect(onSwitchToFloating).toHaveBeenCalled();
  });
});
