import { afterEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { onFrameEvent } from "../editor/events";
import type { ChartArtStyle, ChartBatchRequest } from "./nodeComponentProps";
import { generateFromUpstream } from "./previewRegeneration";

const node = (id: string, type: string, settings: Record<string, unknown> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings, nodeName: id,
});

const STYLES: ChartArtStyle[] = [
  { id: "ink", prompt: "水墨风格" },
  { id: "ink-long", prompt: "水墨风格, 淡彩" },
  { id: "film", prompt: "cinematic" },
];

afterEach(() => vi.restoreAllMocks());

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
