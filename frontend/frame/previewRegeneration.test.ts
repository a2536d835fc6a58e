import { afterEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { onFrameEvent } from "../editor/events";
import type { ChartArtStyle, ChartBatchRequest } from "./nodeComponentProps";
import { chartBatchCells, generateFromUpstream } from "./previewRegeneration";

const node = (id: string, type: string, settings: Record<string, unknown> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings, nodeName: id,
});

const STYLES: ChartArtStyle[] = [
  { id: "ink", prompt: "水墨风格" },
  { id: "ink-long", prompt: "水墨风格, 淡彩" },
  { id: "film", prompt: "cinematic" },
];

afterEach(() => vi.restoreAllMocks());

describe("chartBatchCells", () => {
  it.each<[string, Record<string, unknown>, number, number, number]>([
    ["grid mode caps the cell count at 64", { gridMode: "grid", totalGrids: 100 }, 64, 22, 3],
    ["row-column mode multiplies rows by columns", { gridMode: "rows-cols", rows: 2, cols: 5 }, 10, 2, 5],
    ["defaults: a 9-cell grid", {}, 9, 3, 3],
    ["rows and columns are clamped to 12", { gridMode: "rows-cols", rows: 40, cols: 0 }, 12, 12, 1],
  ])("%s", (_name, settings, count, gridRows, gridCols) => {
    const out = chartBatchCells(settings, []);
    expect(out.cells).toHaveLength(count);
    expect([out.gridRows, out.gridCols]).toEqual([gridRows, gridCols]);
  });

  it.each<[string, unknown, string, string]>([
    ["an empty cell gets the numbered placeholder", { id: "x" }, "auto", "分镜 1 描述"],
    ["a missing cell gets the placeholder and a c- id", undefined, "auto", "分镜 1 描述"],
    ["a JSON cell gives its prompt", { id: "x", prompt: ' {"prompt": "  一只猫 ", "camera": "近景"} ' }, "auto", "一只猫"],
    ["refs are appended as mentions", { id: "x", prompt: "两人对话", refs: ["1", "2"] }, "auto", "两人对话 @1 @2"],
    ["refs alone make the text", { id: "x", prompt: " ", refs: ["3"] }, "auto", "@3"],
    ["the chosen style goes in front", { id: "x", prompt: "一只猫" }, "film", "cinematic, 一只猫"],
    ["a cell starting with the style and \", \" does not get it twice", { id: "x", prompt: "cinematic, 一只猫" }, "film", "cinematic, 一只猫"],
    ["the longest matching style is stripped first", { id: "x", prompt: "水墨风格, 淡彩, 山水" }, "ink", "水墨风格, 山水"],
    ["a cell that is only a style prompt keeps its text", { id: "x", prompt: "cinematic" }, "auto", "cinematic"],
    ["an unknown style choice adds nothing", { id: "x", prompt: "一只猫" }, "missing", "一只猫"],
  ])("%s", (_name, cell, style, prompt) => {
    const cells = cell === undefined ? [] : [cell];
    const out = chartBatchCells({ cells, gridMode: "rows-cols", rows: 1, cols: 1, chartArtStyle: style }, STYLES);
    expect(out.cells).toEqual([{ id: cell === undefined ? "c-0" : "x", prompt }]);
  });
});

function deps(over: Record<string, unknown> = {}) {
  return {
    nodes: [], connections: [], updateNode: vi.fn(), setNodes: vi.fn(), setConnections: vi.fn(), generateId: () => "id",
    getConnectedInputImages: vi.fn(() => ["ref.png"]), generate: vi.fn(async () => undefined), generateChartBatch: vi.fn(async () => undefined),
    chartArtStyles: STYLES, ...over,
  };
}

describe("generateFromUpstream", () => {
  it("points a generation node at the preview and runs it with the new settings", async () => {
    const d = deps();
    const started: string[] = [];
    const stop = onFrameEvent("previewGenerationStarted", (e) => started.push(e.targetPreviewId));
    let frame: (() => void) | undefined;
    const gen = node("gen", "gen-image", { model: "m", selectedPreviewId: "old" });
    await generateFromUpstream("prev", gen, d, (fn) => (frame = fn));
    const settings = { model: "m", selectedPreviewId: "prev", _autoCreatedPreviewId: "prev" };
    expect(d.updateNode).toHaveBeenCalledWith("gen", { settings });
    expect(d.generate).toHaveBeenCalledWith({ ...gen, settings });
    expect(started).toEqual([]);
    frame?.();
    expect(started).toEqual(["prev"]);
    stop();
  });

  it("sends a chart's cells as one batch into the preview", async () => {
    const d = deps();
    const chart = node("chart", "storyboard-chart-node", { gridMode: "grid", totalGrids: 4, chartArtStyle: "film", model: "qwen-x" });
    await generateFromUpstream("prev", chart, d);
    const request = (d.generateChartBatch.mock.calls[0] as unknown as [ChartBatchRequest])[0];
    expect(request).toMatchObject({
      nodeId: "chart", model: "qwen-x", ratio: "1:1", resolution: "2K", refImages: ["ref.png"], gridRows: 2, gridCols: 3, targetPreviewId: "prev",
    });
    expect(request.cells.map((c) => c.prompt)).toEqual(["cinematic, 分镜 1 描述", "cinematic, 分镜 2 描述", "cinematic, 分镜 3 描述", "cinematic, 分镜 4 描述"]);
    expect(d.getConnectedInputImages).toHaveBeenCalledWith("chart");
    expect(d.updateNode).not.toHaveBeenCalled();
    expect(d.generate).not.toHaveBeenCalled();
  });

  it("tells the preview when the chart batch fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const failed: string[] = [];
    const stop = onFrameEvent("previewGenerateFailed", (e) => failed.push(e.previewNodeId));
    await generateFromUpstream("prev", node("chart", "storyboard-chart-node"), deps({ generateChartBatch: vi.fn(async () => Promise.reject(new Error("no"))) }));
    expect(failed).toEqual(["prev"]);
    stop();
  });

  it("without the engine a gen-image upstream only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const d = deps({ generate: undefined });
    await generateFromUpstream("prev", node("up", "gen-image"), d);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(d.updateNode).not.toHaveBeenCalled();
  });

  it("runs a chart like any upstream node while the chart batch is missing", async () => {
    const d = deps({ generateChartBatch: undefined });
    await generateFromUpstream("prev", node("chart", "storyboard-chart-node"), d, (fn) => fn());
    expect(d.generate).toHaveBeenCalledWith(expect.objectContaining({ id: "chart", settings: expect.objectContaining({ selectedPreviewId: "prev" }) }));
  });
});
