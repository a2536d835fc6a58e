import { describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import {
  assembleAgentPrompt, collapsePatch, connectAgentPort, expandPatch, movedBefore, portNote, portTextSources, pushAgentOutput, withoutMediaSupplier,
} from "./inputs";

const node = (id: string, type: string, settings: Record<string, unknown> = {}, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: id, settings, ...extra,
});
const link = (from: string, to: string, inputType?: string): ConnectionRecord => ({ id: `${from}-${to}-${inputType ?? ""}`, from, to, ...(inputType ? { inputType } : {}) });

describe("agent prompt assembly", () => {
  const nodes = [
    node("a", "custom-agent"),
    node("t1", "text-node", { text: "  第一段  " }),
    node("t2", "text-node", {}, { prompt: "第二段" }),
    node("up", "custom-agent", { outputContent: "上游回答" }),
    node("u1", "text-node", { text: "需求一" }),
    node("u2", "text-node", { text: "需求二" }),
    node("img", "input-image", {}, { content: "https://x/1.png" }),
    node("blank", "text-node", { text: "   " }),
  ];

  it.each([
    ["own meta, then two meta text nodes in connection order", [link("t1", "a", "agent_meta_prompt"), link("t2", "a", "agent_meta_prompt")], { systemPrompt: " 身份 ", userPrompt: "" },
      { system: "身份\n\n第一段\n\n第二段", user: "" }],
    ["an agent on the meta port counts among the meta texts and again quoted, in both texts",
      [link("up", "a", "agent_meta_prompt")], { systemPrompt: "", userPrompt: "写" },
      { system: "上游回答\n\n[引用Agent输出]:\n上游回答", user: "写\n\n[引用Agent输出]:\n上游回答" }],
    ["a second user-port node is added after the first; blanks and media sources drop out",
      [link("u1", "a", "agent_user_input"), link("blank", "a", "agent_user_input"), link("img", "a", "agent_user_input"), link("u2", "a", "agent_user_input")],
      { systemPrompt: "", userPrompt: "" }, { system: "", user: "需求一\n\n需求二" }],
    ["an agent on the answers port is quoted only", [link("up", "a", "agent_output")], { systemPrompt: "s", userPrompt: "" },
      { system: "s\n\n[引用Agent输出]:\n上游回答", user: "[引用Agent输出]:\n上游回答" }],
    ["nothing at all gives two empty texts", [], { systemPrompt: " ", userPrompt: "" }, { system: "", user: "" }],
  ])("%s", (_name, connections, own, expected) => {
    expect(assembleAgentPrompt("a", own, nodes, connections)).toEqual(expected);
  });

  it("notes how many sources a port has and whether an agent is among them", () => {
    const sources = portTextSources("a", "agent_meta_prompt", nodes, [link("t1", "a", "agent_meta_prompt"), link("up", "a", "agent_meta_prompt")]);
    expect(portNote(sources)).toBe("(已连接2个节点，含Agent，按顺序拼接)");
    expect(portNote(sources.slice(0, 1))).toBe("(已连接1个节点，按顺序拼接)");
    expect(portNote([])).toBe("");
  });
});

describe("connecting and media references", () => {
  it("adds a source once per port, absent and \"default\" being the same port, and keeps the others", () => {
    const ids = ["n1", "n2", "n3"];
    const newId = () => ids.shift()!;
    const start = [link("t1", "a", "agent_meta_prompt"), { id: "m", from: "img", to: "a", inputType: "default" }];
    expect(connectAgentPort(start, "img", "a", "default", newId)).toBeNull();
    expect(connectAgentPort(start, "img", "a", "", newId)).toBeNull();
    expect(connectAgentPort(start, "a", "a", "agent_user_input", newId)).toBeNull();
    expect(connectAgentPort(start, "t2", "a", "agent_meta_prompt", newId)).toEqual([...start, { id: "n1", from: "t2", to: "a", inputType: "agent_meta_prompt" }]);
    expect(connectAgentPort(start, "img2", "a", "default", newId)).toEqual([...start, { id: "n2", from: "img2", to: "a" }]);
  });

  it("removing a reference drops the media-port links of every supplier of that URL only", () => {
    const nodes = [node("a", "custom-agent"), node("p", "preview", {}, { content: "c", selectedPreviewImage: "sel" }), node("i", "input-image", {}, { content: "sel" })];
    const connections = [link("p", "a"), link("i", "a", "default"), link("i", "a", "agent_meta_prompt"), link("p", "other")];
    expect(withoutMediaSupplier("sel", "a", nodes, connections).map((c) => c.id)).toEqual(["i-a-agent_meta_prompt", "p-other-"]);
  });

  it.each([
    [0, 2, ["b", "a", "c", "d"]],
    [3, 1, ["a", "d", "b", "c"]],
    [1, 1, ["a", "b", "c", "d"]],
  ])("moving %i onto %i puts it before that one", (from, to, expected) => {
    expect(movedBefore(["a", "b", "c", "d"], from, to)).toEqual(expected);
  });
});

describe("collapse and expand", () => {
  it.each([
    ["custom height 900 comes back as 900", { hasCustomSize: true, savedNodeHeight: 900 }, 700, 1, 96, 900, 900],
    ["without a custom size the old height comes back", {}, 650, 0, 64, 650, undefined],
    ["a short node expands to at least 400", {}, 120, 0, 64, 400, undefined],
  ])("%s", (_name, settings, height, media, collapsedTo, expandedTo, savedAfter) => {
    const folded = collapsePatch({ height, settings }, media);
    expect(folded.height).toBe(collapsedTo);
    expect(folded.settings).toMatchObject({ isCollapsed: true, savedNodeHeight: collapsedTo });
    const opened = expandPatch({ settings: folded.settings });
    expect(opened.height).toBe(expandedTo);
    expect(opened.settings.isCollapsed).toBe(false);
    expect(opened.settings.savedNodeHeight).toBe(savedAfter);
  });
});

describe("pushing an answer into text nodes", () => {
  it("fills blank ones, ones holding the new or the previous answer, and keeps typed text", () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const nodes = [
      node("a", "custom-agent"),
      node("empty", "text-node", { text: "" }),
      node("typed", "text-node", { text: "我自己写的" }),
      node("old", "text-node", { text: "旧回答" }, { prompt: "旧回答" }),
      node("same", "text-node", {}, { prompt: "新回答" }),
      node("gen", "gen-image", {}, { prompt: "" }),
      node("elsewhere", "text-node", { text: "" }),
    ];
    const connections = ["empty", "typed", "old", "same", "gen"].map((to) => link("a", to));
    const after = new Map(pushAgentOutput("a", "新回答", "旧回答", nodes, connections).map((n) => [n.id, n]));
    for (const id of ["empty", "old", "same"]) expect([after.get(id)!.settings.text, after.get(id)!.prompt]).toEqual(["新回答", "新回答"]);
    expect(after.get("typed")!.settings.text).toBe("我自己写的");
    expect(after.get("gen")!.prompt).toBe("");
    expect(after.get("elsewhere")!.settings.text).toBe("");
    // A second run reaches the node the first one filled.
    const again = pushAgentOutput("a", "第三版", "新回答", [...after.values()], connections);
    expect(again.find((n) => n.id === "empty")!.settings.text).toBe("第三版");
    vi.restoreAllMocks();
  });
});
