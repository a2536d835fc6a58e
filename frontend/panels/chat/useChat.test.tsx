import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeAnswer, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { fakeScope } from "../../test-fakes";
import { NORMAL_SYSTEM_PROMPT } from "./skillPrompt";
import type { ChatSession } from "./sessions";
import { useChat } from "./useChat";

let scope: FakeScope;
let store: EditorStore;

const deltas = (pieces: string[]) => pieces.map((p) => ({ choices: [{ delta: { content: p } }] }));
const answer = (answers: FakeAnswer[]) => scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
const model = (over: Partial<ModelConfig> = {}): ModelConfig => ({
  id: "gemini-3-pro", provider: "Gemini", modelName: "gemini-test", type: "Chat", key: "sk-chat-secret", url: `${scope.endpoints.DEFAULT_BASE_URL}/`, ...over,
});

// The page under test cannot draw: compression fails and the original goes out.
const noCanvas = () => Promise.reject(new Error("no canvas"));

function mount(config: ModelConfig | null = model(), globalApiKey = "") {
  return renderHook(() => useChat({ store, apiConfigs: config ? [config] : [], globalApiKey, storage: null, idleMs: 400, compressImage: noCanvas }));
}
const session = (id = "default"): ChatSession => (store.getState().chatSessions as ChatSession[]).find((s) => s.id === id)!;
const contents = (id = "default") => session(id).messages.map((m) => `${m.role}:${m.content}`);

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  await scope.remove();
});

describe("sendChatMessage", () => {
  it("takes a plain JSON completion as the reply and sends what the Part asks", async () => {
    await answer([{ json: { choices: [{ message: { content: "你好，我是助手" } }] } }]);
    const { result } = mount();
    const first = "第一条消息有三十个字符，标题只取其中前二十个字符，其余舍去了";
    expect(first).toHaveLength(30);
    act(() => result.current.setChatInput(first));
    await act(() => result.current.sendChatMessage(result.current.chatInput));
    expect(contents()).toEqual([`user:${first}`, "assistant:你好，我是助手"]);
    expect(session().title).toBe(first.slice(0, 20));
    expect(session().messages[1]!.modelId).toBe("gemini-3-pro");
    expect(result.current.chatInput).toBe("");
    expect(result.current.isChatSending).toBe(false);
    const [req] = await scope.requests();
    expect(req!.headers.authorization).toBe("Bearer sk-chat-secret");
    expect(req!.json).toMatchObject({ model: "gemini-test", stream: true, messages: [{ role: "system", content: NORMAL_SYSTEM_PROMPT }, { role: "user" }] });
  });

  it("streams a reply split inside characters, without [DONE], into the session current at the call", async () => {
    await answer([{ sse: { events: deltas(["第一段", "，第二段", "完"]), split: "mid-utf8", done: false, delayMs: 40 } }]);
    const { result } = mount();
    let sent!: Promise<void>;
    act(() => {
      sent = result.current.sendChatMessage("讲个故事");
    });
    // The user moves to another conversation while the reply streams.
    act(() => result.current.createNewChat());
    const other = result.current.currentChatId;
    expect(other).not.toBe("default");
    await act(() => sent);
    expect(contents()).toEqual(["user:讲个故事", "assistant:第一段，第二段完"]);
    expect(session(other).messages).toEqual([]);
  });

  it.each([
    ["500 with an empty body", { status: 500, text: "" }, "❌ 错误: API 错误: 500"],
    ["an error text echoing the key", { status: 401, text: "invalid key sk-chat-secret" }, "❌ 错误: invalid key ***"],
    ["a stream with no text", { sse: { events: [{ choices: [{ delta: { role: "assistant" } }] }] } }, "❌ 错误: AI 未返回有效内容"],
    ["a stall before any text", { sse: { events: [{ choices: [{ delta: { role: "assistant" } }] }], hangAfterFirst: true } }, "❌ 错误: 响应超时（120 秒无数据）"],
  ] as [string, FakeAnswer, string][])("ends %s as one error line in place of the placeholder", async (_name, reply, line) => {
    await answer([reply]);
    const { result } = mount();
    await act(() => result.current.sendChatMessage("hi"));
    expect(contents()).toEqual(["user:hi", `assistant:${line}`]);
    expect(result.current.isChatSending).toBe(false);
  });

  it("keeps what arrived when the reply stalls", async () => {
    await answer([{ sse: { events: deltas(["半句话"]), hangAfterFirst: true } }]);
    const { result } = mount();
    await act(() => result.current.sendChatMessage("hi"));
    expect(contents()).toEqual(["user:hi", "assistant:半句话"]);
  });

  it("stops: the partial text stays as the reply, and a stop before any text leaves no line", async () => {
    await answer([{ sse: { events: deltas(["正在", "写"]), hangAfterFirst: true } }, { hang: true }]);
    const { result } = mount();
    let sent!: Promise<void>;
    act(() => {
      sent = result.current.sendChatMessage("one");
    });
    await waitFor(() => expect(session().messages.at(-1)?.content).toBe("正在"));
    act(() => result.current.stopChatMessage());
    await act(() => sent);
    expect(contents()).toEqual(["user:one", "assistant:正在"]);

    act(() => {
      sent = result.current.sendChatMessage("two");
    });
    await waitFor(async () => expect(await scope.requests()).toHaveLength(2));
    act(() => result.current.stopChatMessage());
    await act(() => sent);
    expect(contents()).toEqual(["user:one", "assistant:正在", "user:two"]);
    expect(result.current.isChatSending).toBe(false);
  });

  it("sends the last history messages as text, then the new parts in order", async () => {
    await answer([{ json: { choices: [{ message: { content: "ok" } }] } }]);
    const { result } = mount();
    const earlier = Array.from({ length: 10 }, (_, i) => ({ id: `m${i}`, role: i % 2 ? "assistant" : "user", content: `第${i}条`, files: [{ name: "old.png", content: "data:x" }] }));
    act(() => store.getState().setChatSessions([{ id: "default", title: "t", mode: "normal", messages: earlier }]));
    act(() =>
      result.current.setChatFiles([
        { name: "a.png", type: "image/png", content: "data:image/png;base64,AAAA", isImage: true, isVideo: false, isAudio: false, fileExt: "png" },
        { name: "notes.md", type: "text/markdown", content: "# 标题", isImage: false, isVideo: false, isAudio: false, fileExt: "md" },
        { name: "voice.ogg", type: "audio/ogg", content: "data:audio/ogg;base64,T2dn", isImage: false, isVideo: false, isAudio: true, fileExt: "ogg" },
        { name: "big.txt", type: "text/plain", content: "x".repeat(50_000), isImage: false, isVideo: false, isAudio: false, fileExt: "txt" },
      ]),
    );
    await act(() => result.current.sendChatMessage("看看这些"));
    const [req] = await scope.requests();
    const { messages } = req!.json as { messages: { role: string; content: unknown }[] };
    expect(messages.slice(1, 4)).toEqual([
      { role: "assistant", content: "第7条" },
      { role: "user", content: "第8条" },
      { role: "assistant", content: "第9条" },
    ]);
    expect(messages).toHaveLength(5);
    expect(messages[4]).toEqual({
      role: "user",
      content: [
        { type: "text", text: "看看这些" },
        { type: "image_url", image_url: { url: "data:image/png;base64,AAAA" } },
        { type: "text", text: "\n[File: notes.md]\n```md\n# 标题\n```\n" },
        { type: "text", text: "\n[User attached audio: voice.ogg]\n" },
        { type: "text", text: "\n[User attached file: big.txt]\n" },
      ],
    });
    expect(result.current.chatFiles).toEqual([]);
    expect(session().messages.at(-2)!.files!.map((f) => f.name)).toEqual(["a.png", "notes.md", "voice.ogg", "big.txt"]);
  });

  it("fails without a key or a model, and ignores a blank send and a second send", async () => {
    const { result } = mount(model({ key: "" }));
    await act(() => result.current.sendChatMessage("   "));
    expect(session().messages).toEqual([]);
    await act(() => result.current.sendChatMessage("hi"));
    expect(contents()).toEqual(["user:hi", "assistant:❌ 错误: 请先配置 API Key"]);

    await answer([{ json: { choices: [{ message: { content: "one" } }] }, delayMs: 150 }]);
    const keyed = mount(model({ key: "" }), "sk-global");
    let first!: Promise<void>;
    act(() => {
      first = keyed.result.current.sendChatMessage("a");
      void keyed.result.current.sendChatMessage("b");
    });
    await act(() => first);
    expect((await scope.requests()).map((r) => r.headers.authorization)).toEqual(["Bearer sk-global"]);

    const none = mount(null);
    act(() => none.result.current.setCurrentChatId("default"));
    await act(() => none.result.current.sendChatMessage("x"));
    expect(contents().at(-1)).toBe("assistant:❌ 错误: 找不到模型配置: gemini-3-pro");
  });
});

describe("the service's storage", () => {
  afterEach(() => localStorage.clear());

  it("loads the stored sessions, writes them 1 s after the last change and at once on pagehide", async () => {
    localStorage.setItem("corvalendix_chat_sessions", JSON.stringify([{ id: "kept", title: "旧对话", messages: [] }]));
    localStorage.setItem("corvalendix_chat_width", "640");
    localStorage.setItem("corvalendix_chat_font_size", "large");
    const { result, unmount } = renderHook(() => useChat({ store, apiConfigs: [], globalApiKey: "", storage: localStorage }));
    expect(result.current.currentChatId).toBe("kept");
    expect(result.current.chatWidth).toBe(640);
    expect(result.current.chatFontSize).toBe("large");
    vi.useFakeTimers();
    try {
      act(() => result.current.renameChatSession("kept", "  新名字  "));
      act(() => result.current.renameChatSession("kept", "   "));
      vi.advanceTimersByTime(900);
      expect(JSON.parse(localStorage.getItem("corvalendix_chat_sessions")!)[0].title).toBe("旧对话");
      vi.advanceTimersByTime(200);
      expect(JSON.parse(localStorage.getItem("corvalendix_chat_sessions")!)[0].title).toBe("新名字");
      act(() => result.current.createNewChat());
      window.dispatchEvent(new Event("pagehide"));
      expect(JSON.parse(localStorage.getItem("corvalendix_chat_sessions")!)).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
    act(() => result.current.setChatSkillMode(true));
    expect(result.current.sessionsForCurrentMode.map((x) => x.title)).toEqual(["新 Skill 对话"]);
    act(() => result.current.setChatWidth(700));
    expect(localStorage.getItem("corvalendix_chat_width")).toBe("700");
    unmount();
    expect(JSON.parse(localStorage.getItem("corvalendix_chat_sessions")!)).toHaveLength(3);
  });
});
