import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../canvas/types";
import type { ChartArtStyle } from "../../editor/nodeComponentProps";
import {
  applyRewrite, boundNodeText, chartBatchCells, chartCellsFromShots, chartLayout, insertAt, mentionsOf, parseLayoutSpec, shownCells, syncJsonToCells,
  textSourcesOf, withoutReference,
} from "./chartCells";
import { parseRewriteAnswer, rewriteTarget, rewriteUserMessage } from "./chartRewrite";

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", nodeName: "", settings: {}, ...over,
});

const STYLES: ChartArtStyle[] = [
  { id: "ink", prompt: "水墨风格" },
  { id: "ink-long", prompt: "水墨风格, 淡彩" },
  { id: "film", prompt: "cinematic lighting" },
];

describe("chart layout and shown cells", () => {
  it.each<[string, Record<string, unknown>, number, number, number, number]>([
    ["defaults: a 9-cell grid", {}, 9, 3, 3, 3],
    ["grid mode caps the count at 64", { gridMode: "grid", totalGrids: 100 }, 64, 3, 22, 3],
    ["10 grid cells report 4 rows of 3", { totalGrids: 10 }, 10, 3, 4, 3],
    ["rows-cols multiplies rows by columns", { gridMode: "rows-cols", rows: 2, cols: 5 }, 10, 5, 2, 5],
    ["rows and columns are clamped to 1-12", { gridMode: "rows-cols", rows: 40, cols: 0 }, 12, 1, 12, 1],
  ])("%s", (_name, settings, count, columns, gridRows, gridCols) => {
    expect(chartLayout(settings)).toMatchObject({ count, columns, gridRows, gridCols });
    expect(shownCells(settings)).toHaveLength(count);
  });

  it("shows the first stored cells and fills the rest with empty c- cells, keeping refs and bindings", () => {
    const cells = [{ id: "a", prompt: "一", refs: [2], linkNodeId: "t" }, { id: "b", prompt: "二" }, { id: "c", prompt: "三" }];
    expect(shownCells({ gridMode: "rows-cols", rows: 1, cols: 2, cells })).toEqual([{ id: "a", prompt: "一", refs: [2], linkNodeId: "t" }, { id: "b", prompt: "二" }]);
    expect(shownCells({ gridMode: "rows-cols", rows: 2, cols: 2, cells }).slice(3)).toEqual([{ id: "c-3", prompt: "" }]);
  });
});

describe("the prompt a cell is sent with", () => {
  const one = (cell: unknown, style = "auto", bound: Record<string, string> = {}) =>
    chartBatchCells({ cells: [cell], gridMode: "rows-cols", rows: 1, cols: 1, chartArtStyle: style }, STYLES, (id) => bound[id] ?? "").cells[0]?.prompt;

  it.each<[string, unknown, string, string]>([
    ["an empty cell gets the numbered placeholder", { id: "x", prompt: "" }, "auto", "分镜 1 描述"],
    ["a JSON shot sends only its prompt", { id: "x", prompt: ' {"shot_number": 1, "prompt": "  一只猫 ", "shot_size": "近景"} ' }, "auto", "一只猫"],
    ["a JSON text without a text prompt is sent as it is", { id: "x", prompt: '{"a":1}' }, "auto", '{"a":1}'],
    ["refs are appended as mentions", { id: "x", prompt: "两人对话", refs: [1, 2] }, "auto", "两人对话 @1 @2"],
    ["refs alone mention behind the placeholder", { id: "x", prompt: " ", refs: [3] }, "auto", "分镜 1 描述 @3"],
    ["a bound node's text stands in for a blank cell", { id: "x", prompt: "", linkNodeId: "t" }, "auto", "绑定的文字"],
    ["the cell's own text wins over the bound one", { id: "x", prompt: "自己的", linkNodeId: "t" }, "auto", "自己的"],
    ["the chosen style goes in front", { id: "x", prompt: "一只猫" }, "film", "cinematic lighting, 一只猫"],
    ["a cell starting with the style gets it once", { id: "x", prompt: "cinematic lighting, a cat" }, "film", "cinematic lighting, a cat"],
    ["the style glued with a bare comma is stripped too", { id: "x", prompt: "cinematic lighting,a cat" }, "film", "cinematic lighting, a cat"],
    ["the longest matching style is stripped first", { id: "x", prompt: "水墨风格, 淡彩, 山水" }, "ink", "水墨风格, 山水"],
    ["a cell that is only a style prompt keeps its text", { id: "x", prompt: "cinematic lighting" }, "auto", "cinematic lighting"],
    ["an unknown style choice adds nothing", { id: "x", prompt: "一只猫" }, "missing", "一只猫"],
  ])("%s", (_name, cell, style, prompt) => {
    expect(one(cell, style, { t: "绑定的文字" })).toBe(prompt);
  });

  it("generates the empty fifth cell of nine from its placeholder, with the chosen style", () => {
    const cells = Array.from({ length: 9 }, (_, i) => ({ id: `c-${i}`, prompt: i === 4 ? "" : `镜头${i + 1}` }));
    const out = chartBatchCells({ cells, chartArtStyle: "film" }, STYLES);
    expect(out.cells[4]).toEqual({ id: "c-4", prompt: "cinematic lighting, 分镜 5 描述" });
    expect([out.gridRows, out.gridCols]).toEqual([3, 3]);
  });
});

describe("cells from planned shots and JSON sync", () => {
  const shots = (n: number) => Array.from({ length: n }, (_, i) => ({ shot_number: i + 1, shot_size: "特写", description_zh: `中${i}`, description_en: `en${i}`, prompt: ` p${i} ` }));

  it("writes each shot as two-space JSON and keeps old ids and references", () => {
    const cells = chartCellsFromShots([{ description_en: "only en" }], 2, [{ id: "keep", prompt: "old", refs: [1], linkNodeId: "t" }], false);
    expect(cells).toEqual([
      { id: "keep", refs: [1], prompt: JSON.stringify({ shot_number: 1, shot_size: "", description_zh: "", description_en: "only en", prompt: "only en" }, null, 2) },
      { id: "c-1", prompt: "" },
    ]);
  });

  it("syncs total_shots 80 as 64 cells in 22 rows of 3, keeping bindings", () => {
    const text = `答案：${JSON.stringify({ layout_specification: "9x9", total_shots: 80, shots: shots(80) })}`;
    const patch = syncJsonToCells(text, { cells: [{ id: "c-0", prompt: "", linkNodeId: "t" }] });
    const cells = patch.cells as Array<{ id: string; prompt: string; linkNodeId?: string }>;
    expect(cells).toHaveLength(64);
    expect(patch).toMatchObject({ rows: 22, cols: 3, totalGrids: 64, jsonData: text });
    expect(cells[0]?.linkNodeId).toBe("t");
    expect(JSON.parse(cells[63]!.prompt)).toMatchObject({ shot_number: 64, prompt: "p63" });
  });

  it.each<[string, Record<string, unknown>, unknown, Record<string, unknown>, number]>([
    ["grid mode without total_shots counts the shots", {}, { shots: shots(5) }, { rows: 2, cols: 3, totalGrids: 5 }, 5],
    ["rows-cols takes a 4X4 layout", { gridMode: "rows-cols" }, { layout_specification: "4X4", shots: shots(3) }, { rows: 4, cols: 4 }, 16],
    ["rows-cols ignores a 13x2 layout", { gridMode: "rows-cols", rows: 2, cols: 2 }, { layout_specification: "13x2", shots: shots(3) }, { rows: 2, cols: 2 }, 4],
  ])("%s", (_name, settings, json, expected, count) => {
    const patch = syncJsonToCells(JSON.stringify(json), settings);
    expect(patch).toMatchObject(expected);
    expect(patch.cells).toHaveLength(count);
    if (settings.gridMode === "rows-cols") expect("totalGrids" in patch).toBe(false);
  });

  it.each([
    ["  ", "请先输入或生成 JSON 数据"],
    ["no object here", "未找到有效的 JSON 对象"],
    ['{"total_shots": 3}', "JSON 中没有 shots 数组"],
    ['{"shots": [}', /JSON/],
  ])("refuses %j", (text, message) => {
    expect(() => syncJsonToCells(text, {})).toThrow(message);
  });

  it.each([["4x4", { rows: 4, cols: 4 }], [" 2 X 3 ", { rows: 2, cols: 3 }], ["13x2", null], ["0x3", null], ["3*3", null]])("reads the layout %j", (text, out) => {
    expect(parseLayoutSpec(text)).toEqual(out);
  });
});

describe("mentions, bindings and references", () => {
  it("lists each mention once and inserts at a clamped cursor", () => {
    expect(mentionsOf("@2 走向 @10 和 @2")).toEqual([2, 10]);
    expect(insertAt("主角走", 2, "@1")).toEqual({ text: "主角@1走", cursor: 4 });
    expect(insertAt("ab", 99, "@3")).toEqual({ text: "ab@3", cursor: 4 });
  });

  it("finds the text sources in connection order and reads a bound node's text", () => {
    const nodes = [
      node("agent", "custom-agent", { nodeName: "", prompt: "提示", settings: { outputContent: " 代理输出 " } }),
      node("text", "text-node", { settings: { text: " 文字 " } }),
      node("img", "input-image", { content: "a.png" }),
    ];
    const links: ConnectionRecord[] = [{ id: "1", from: "text", to: "chart" }, { id: "2", from: "img", to: "chart" }, { id: "3", from: "agent", to: "chart" }, { id: "4", from: "text", to: "chart" }];
    expect(textSourcesOf("chart", nodes, links).map((n) => n.id)).toEqual(["text", "agent"]);
    expect(nodes.map(boundNodeText)).toEqual(["代理输出", "文字", "a.png"]);
  });

  it("removing a preview's one reference disconnects that preview and nothing else", () => {
    const nodes = [
      node("pv", "preview", { previewMjImages: ["g1.png", "g2.png"] }),
      node("img", "input-image", { content: "a.png" }),
      node("cam", "camera-movement", { content: "g1.png" }),
    ];
    const links: ConnectionRecord[] = [
      { id: "1", from: "pv", to: "chart" }, { id: "2", from: "img", to: "chart" }, { id: "3", from: "cam", to: "chart" }, { id: "4", from: "pv", to: "other" },
    ];
    expect(withoutReference("g1.png", "chart", nodes, links).map((c) => c.id)).toEqual(["2", "3", "4"]);
  });
});

describe("分发替换", () => {
  it("puts the instruction and every cell's raw text into the user message", () => {
    expect(rewriteUserMessage("主角换成@1", ['{"prompt":"猫"}', ""])).toBe('替换指令：主角换成@1\n\n待处理的宫格内容（JSON 数组，按顺序）：\n["{\\"prompt\\":\\"猫\\"}",""]');
  });

  it.each([
    ["a fenced array", '```json\n["a", {"prompt": "b"}]\n```', ["a", { prompt: "b" }]],
    ["an array inside text", '好的：["x"] 完成', ["x"]],
  ])("reads %s", (_name, text, out) => {
    expect(parseRewriteAnswer(text)).toEqual(out);
  });

  it("refuses an answer without an array", () => {
    expect(() => parseRewriteAnswer("没有数组")).toThrow("模型未返回有效的 JSON 数组");
  });

  it("replaces texts as they are, objects as JSON text, and leaves null or missing elements", () => {
    const cells = [{ id: "a", prompt: "1" }, { id: "b", prompt: "2" }, { id: "c", prompt: "3" }];
    expect(applyRewrite(cells, ["新", null]).map((c) => c.prompt)).toEqual(["新", "2", "3"]);
    expect(applyRewrite(cells, [{ prompt: "p" }])[0]?.prompt).toBe('{\n  "prompt": "p"\n}');
  });

  const chat = { id: "chat-a", provider: "Relay", modelName: "", type: "Chat", key: "", url: "" } as const;
  it.each<[string, Parameters<typeof rewriteTarget>[0], string]>([
    ["a blank instruction", { instruction: " ", prompts: ["a"], apiConfigs: [chat], globalApiKey: "k", choice: "" }, "请先填写分发替换指令"],
    ["no Chat entry", { instruction: "x", prompts: ["a"], apiConfigs: [], globalApiKey: "k", choice: "" }, "请先配置 Chat API"],
    ["no key", { instruction: "x", prompts: ["a"], apiConfigs: [chat], globalApiKey: "", choice: "" }, "请先配置 API Key"],
    ["only blank cells", { instruction: "x", prompts: ["", " "], apiConfigs: [chat], globalApiKey: "k", choice: "" }, "宫格中没有可替换的内容"],
  ])("refuses %s before sending", (_name, request, message) => {
    expect(() => rewriteTarget(request)).toThrow(message);
  });

  it("sends the entry's model name, else the default one", () => {
    const named = { ...chat, id: "b", modelName: "gpt-x" };
    expect(rewriteTarget({ instruction: "x", prompts: ["a"], apiConfigs: [chat, named], globalApiKey: "k", choice: "gpt-x" }).model).toBe("gpt-x");
    expect(rewriteTarget({ instruction: "x", prompts: ["a"], apiConfigs: [chat], globalApiKey: "k", choice: "none" }).model).toBe("gemini-3-pro-preview");
  });
});
