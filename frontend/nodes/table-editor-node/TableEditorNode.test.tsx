import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { fakeScope } from "../../test-fakes";
import { TableEditorNode, visibleRows } from "./TableEditorNode";

const chat: ModelConfig = { id: "chat-a", provider: "ChatCo", modelName: "table-model", type: "Chat", key: "sk-table", url: "" };
let store: EditorStore;

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 520, height: 420, content: "", prompt: "", nodeName: id, settings: {}, ...over,
});
const settings = () => store.getState().nodes.find((n) => n.id === "t")!.settings;
const script = (answers: FakeAnswer[]) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
const reply = (content: string, delayMs = 0): FakeAnswer => ({ json: { choices: [{ message: { content } }] }, delayMs });

const TABLE = {
  tableColumns: ["镜头", "描述"],
  tableRows: [{ id: "r1", 镜头: "远景", 描述: "<b>山门</b>\n清晨" }, { id: "r2", 镜头: "特写", 描述: "a|b" }],
  colWidths: { 镜头: 120 },
  rowHeights: {},
};

function mount(table: Record<string, unknown>, connections: ConnectionRecord[] = []) {
  const agent = node("a", "custom-agent", { settings: { outputContent: "远景：山门；特写：手" } });
  store.getState().setNodes([agent, node("t", "table-editor-node", { settings: table })]);
  store.getState().setConnections(connections);
  const services = { apiConfigs: [chat], globalApiKey: "", generateId: () => "new-id" } as unknown as FrameServices;
  function Live() {
    const n = store.getState().nodes.find((x) => x.id === "t")!;
    return <TableEditorNode node={n} isDark={false} renderQuality="high" />;
  }
  return render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}><Live /></FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
}

beforeEach(async () => {
  store = createEditorStore({ storage: null });
  vi.spyOn(console, "error").mockImplementation(() => {});
  await fakeScope.clearRequests();
});
afterEach(() => vi.restoreAllMocks());

describe("table editor", () => {
  it("keeps the table on a failure, clears the error when the next classification starts, then replaces columns and rows", async () => {
    await script([{ status: 500, text: "boom" }, reply('结果：{"columns":["时间段","画面"],"rows":[{"时间段":"0-3s","画面":"日出"}]}', 300)]);
    mount({ ...TABLE, rawText: "备用", hasCustomSize: true, savedNodeHeight: 500 }, [{ id: "c", from: "a", to: "t" }]);
    const refresh = screen.getByTitle("调用大模型智能分类");

    fireEvent.click(refresh);
    expect(await screen.findByRole("alert")).toHaveTextContent("API 请求失败: 500 - boom");
    expect(settings().tableRows).toEqual(TABLE.tableRows);

    fireEvent.click(refresh);
    await waitFor(() => expect(refresh).toBeDisabled());
    expect(screen.queryByRole("alert")).toBeNull();
    await waitFor(() => expect(settings().tableColumns).toEqual(["时间段", "画面"]));
    expect(settings()).toMatchObject({ rawText: "备用", hasCustomSize: true, savedNodeHeight: 500, colWidths: { 镜头: 120 }, selectedChatModel: "table-model" });
    expect(screen.getAllByRole("textbox").map((f) => (f as HTMLTextAreaElement).value)).toEqual(["0-3s", "日出"]);
    const sent = (await fakeScope.requests()).map((r) => (r.json as { messages: { content: string }[] }).messages[1]!.content);
    expect(sent.every((m) => m.endsWith("\n\n远景：山门；特写：手"))).toBe(true);
  });

  it("adds, types into and deletes rows, each change stored at once", () => {
    mount(TABLE);
    fireEvent.click(screen.getByText("+ 行"));
    const rows = () => settings().tableRows as Record<string, string>[];
    expect(rows()).toHaveLength(3);
    expect(rows()[2]).toMatchObject({ 镜头: "", 描述: "" });
    const fields = screen.getAllByPlaceholderText("描述");
    fireEvent.change(fields[2]!, { target: { value: "新的" } });
    expect(rows()[2]!.描述).toBe("新的");
    expect(rows()[0]).toBe(TABLE.tableRows[0]);
    fireEvent.click(screen.getAllByTitle("删除行")[0]!);
    expect(rows().map((r) => r.镜头)).toEqual(["特写", ""]);
  });

  it.each([
    ["a column", "拖拽调整列宽", "clientX", "colWidths", "镜头", 60],
    ["a row", "拖拽调整行高", "clientY", "rowHeights", "r1", 36],
  ])("sizes %s live and stores it on release, never below its minimum", (_name, title, axis, key, id, least) => {
    mount(TABLE);
    const handle = screen.getAllByTitle(title)[0]!;
    fireEvent.mouseDown(handle, { [axis]: 300 });
    fireEvent.mouseMove(window, { [axis]: 330 });
    expect(settings()[key]).toEqual(TABLE[key as "colWidths" | "rowHeights"]);
    fireEvent.mouseMove(window, { [axis]: 100 });
    fireEvent.mouseUp(window, { [axis]: 100 });
    expect((settings()[key] as Record<string, number>)[id]).toBe(least);
  });

  it("shows the Markdown as text, never as markup", () => {
    mount(TABLE);
    fireEvent.click(screen.getByText("Markdown"));
    const view = screen.getByTestId("table-markdown");
    expect(view.textContent).toBe("| 镜头 | 描述 |\n| --- | --- |\n| 远景 | <b>山门</b> 清晨 |\n| 特写 | a\\|b |");
    expect(view.querySelector("b, table")).toBeNull();
  });

  it.each([
    ["with a source", [{ id: "c", from: "a", to: "t" }], "点击上方刷新，调用大模型智能分类"],
    ["without one", [{ id: "c", from: "a", to: "t", inputType: "agent_meta_prompt" }], "连接文本/Agent 节点后，点击刷新解析"],
  ])("asks for a refresh when empty %s", (_name, connections, text) => {
    mount({}, connections);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByTitle("下载为白色底分镜图片到画布")).toBeDisabled();
  });

  it("stores the custom prompt trimmed when the field loses focus, and removes it when blank", () => {
    mount(TABLE);
    fireEvent.click(screen.getByText("Prompt 自定义"));
    const field = screen.getByPlaceholderText("例如：我需要更加细致的分镜、我不需要xxx镜头等");
    fireEvent.change(field, { target: { value: "  更细致  " } });
    expect(settings().customPrompt).toBeUndefined();
    fireEvent.blur(field);
    expect(settings().customPrompt).toBe("更细致");
    fireEvent.change(field, { target: { value: "   " } });
    act(() => void fireEvent.blur(field));
    expect(settings()).not.toHaveProperty("customPrompt");
  });
});

describe("visibleRows", () => {
  const fifty = Array.from({ length: 200 }, () => 50);
  it.each([
    // [name, heights, scroll top, visible height, first, last, space before, space after]
    ["the top of a long table draws the view and 400 below", fifty, 0, 300, 0, 14, 0, 186 * 50],
    ["further down, 426 above the view are kept", fifty, 5000, 300, 91, 114, 91 * 50, 86 * 50],
    ["the end leaves no space after", fifty, 9700, 300, 185, 200, 185 * 50, 0],
    ["a short table draws every row", [60, 60], 0, 300, 0, 2, 0, 0],
  ])("%s", (_name, heights, top, height, first, last, before, after) => {
    expect(visibleRows(heights, top, height)).toEqual({ first, last, before, after });
  });
});
