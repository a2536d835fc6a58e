import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { NO_JSON, NO_TABLE, normaliseTable, sourceNodeOf, sourceText, tableMarkdown, tableSettings, type TableRow } from "./tableModel";

const cells = (rows: TableRow[]) => rows.map(({ id: _id, ...rest }) => rest);

describe("normaliseTable", () => {
  it.each([
    [
      "padded and empty column names",
      '{"columns": [" 名称 ", "", "说明  "], "rows": [{"名称": " 猫 ", "说明": "会叫"}]}',
      ["名称", "说明"],
      [{ 名称: "猫", 说明: "会叫" }],
    ],
    [
      "lower- and upper-case keys, missing and non-text values",
      '{"columns": ["Name", "Size", "Note", "Name"], "rows": [{"name": "cat", "size": null, "SIZE": 7}]}',
      ["Name", "Size", "Note"],
      [{ Name: "cat", Size: "7", Note: "" }],
    ],
    [
      "a column named id, which the row's own id must not lose to",
      '{"columns": ["id", "名称"], "rows": [{"id": "S01", "名称": "猫"}, {"id": "S01", "名称": "狗"}]}',
      ["ID", "名称"],
      [{ ID: "S01", 名称: "猫" }, { ID: "S01", 名称: "狗" }],
    ],
    [
      "a table wrapped in prose and a fence",
      '好的，结果如下：\n```json\n{"columns": ["镜头"], "rows": [{"镜头": "远景"}, {"镜头": "特写"}]}\n```\n希望有帮助。',
      ["镜头"],
      [{ 镜头: "远景" }, { 镜头: "特写" }],
    ],
  ])("%s", (_name, answer, columns, expected) => {
    const table = normaliseTable(answer);
    expect(table.columns).toEqual(columns);
    expect(table.rows.map((r) => r.id).every((id) => /^row-\d+-[0-9a-z]{7}$/.test(id))).toBe(true);
    expect(new Set(table.rows.map((r) => r.id)).size).toBe(table.rows.length);
    expect(cells(table.rows).map((r) => Object.fromEntries(columns.map((c) => [c, r[c]])))).toEqual(expected);
  });

  it.each([
    ["no braces", "我无法处理这个请求", NO_JSON],
    ["no usable columns", '{"columns": ["  ", ""], "rows": [{"a": "1"}]}', NO_TABLE],
    ["no rows", '{"columns": ["a"], "rows": []}', NO_TABLE],
  ])("refuses %s", (_name, answer, message) => {
    expect(() => normaliseTable(answer)).toThrow(message);
  });
});

describe("tableMarkdown", () => {
  const row = (over: Record<string, string>): TableRow => ({ id: "r", ...over });
  it.each([
    ["line breaks become blanks", ["镜头", "描述"], [row({ 镜头: "1", 描述: "第一行\n第二行\r\n第三行" })], "| 镜头 | 描述 |\n| --- | --- |\n| 1 | 第一行 第二行 第三行 |"],
    ["a bar inside a cell or a name is escaped", ["A|B"], [row({ "A|B": "x | y" })], "| A\\|B |\n| --- |\n| x \\| y |"],
    ["missing values are empty", ["a", "b"], [row({ a: "1" })], "| a | b |\n| --- | --- |\n| 1 |  |"],
    ["no rows give no text", ["a"], [], ""],
    ["no columns give no text", [], [row({ a: "1" })], ""],
  ])("%s", (_name, columns, rows, expected) => {
    expect(tableMarkdown(columns, rows)).toBe(expected);
  });
});

describe("tableSettings", () => {
  const current = { rawText: "原文", hasCustomSize: true, savedNodeWidth: 600, savedNodeHeight: 500, customPrompt: "旧指令", tableColumns: ["old"] };
  const state = { columns: ["a"], rows: [{ id: "r1", a: "1" }], colWidths: { a: 90 }, rowHeights: { r1: 50 }, selectedChatModel: "m" };

  it("lays the table over the current settings, keeping the source text and the canvas's size", () => {
    expect(tableSettings(current, { ...state, customPrompt: "  更细致  " })).toEqual({
      rawText: "原文", hasCustomSize: true, savedNodeWidth: 600, savedNodeHeight: 500,
      tableColumns: ["a"], tableRows: [{ id: "r1", a: "1" }], colWidths: { a: 90 }, rowHeights: { r1: 50 }, selectedChatModel: "m", customPrompt: "更细致",
    });
  });
  it("removes a blank custom prompt", () => {
    expect(tableSettings(current, { ...state, customPrompt: "   " })).not.toHaveProperty("customPrompt");
  });
});

describe("source", () => {
  const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
    id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", nodeName: id, settings: {}, ...over,
  });
  it("is the first default-port connection's node", () => {
    const nodes = [node("meta", "text-node"), node("a", "text-node"), node("b", "text-node"), node("t", "table-editor-node")];
    const connections = [
      { id: "1", from: "meta", to: "t", inputType: "agent_meta_prompt" },
      { id: "2", from: "a", to: "t", inputType: "default" },
      { id: "3", from: "b", to: "t" },
    ];
    expect(sourceNodeOf("t", nodes, connections)?.id).toBe("a");
    expect(sourceNodeOf("t", nodes, connections.slice(0, 1))).toBeUndefined();
  });
  it.each([
    ["an agent's output first", node("x", "custom-agent", { prompt: "p", settings: { outputContent: "  输出  ", text: "t" } }), "输出"],
    ["an agent without output falls to its text", node("x", "custom-agent", { settings: { outputContent: "", text: "t" } }), "t"],
    ["a text node's text, not an output it does not own", node("x", "text-node", { prompt: "p", settings: { outputContent: "o", text: "t" } }), "t"],
    ["then the prompt", node("x", "text-node", { prompt: " p ", content: "c" }), "p"],
    ["then the content", node("x", "text-node", { content: "c" }), "c"],
  ])("reads %s", (_name, n, text) => {
    expect(sourceText(n)).toBe(text);
  });
});
