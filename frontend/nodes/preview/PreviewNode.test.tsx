import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { fakeImage } from "../../media/test-support";
import { thumbnailStore } from "../../media/thumbnailStore";
import { sendToStoryboard } from "./previewActions";
import { PreviewNode, type PreviewNodeProps } from "./PreviewNode";

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 50, y: 60, width: 440, height: 310, content: "", prompt: "", settings: {}, nodeName: "", ...over,
});

beforeEach(() => {
  // The picture is shown from its stored thumbnail, so nothing is decoded here.
  vi.spyOn(thumbnailStore, "getBestMatchThumbnail").mockResolvedValue("data:image/jpeg;base64,dGh1bWI=");
  vi.spyOn(thumbnailStore, "generateAndStoreStandardSizes").mockResolvedValue();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(preview: NodeRecord, over: Partial<PreviewNodeProps> = {}, others: NodeRecord[] = [], links: PreviewNodeProps["connections"] = []) {
  let nodes = [preview, ...others];
  const props: PreviewNodeProps = {
    node: preview, isDark: true, updateNode: vi.fn(), nodes, connections: links, viewZoom: 1, generateId: () => "new-node", setConnections: vi.fn(),
    setNodes: vi.fn((u) => {
      nodes = typeof u === "function" ? u(nodes) : u;
    }),
    ...over,
  };
  render(<PreviewNode {...props} />);
  return { props, added: () => nodes.slice(1 + others.length) };
}

describe("the toolbar", () => {
  it("a plain preview sends its picture, saved first, as a 280×280 image node beside it with its asset id", async () => {
    const picture = fakeImage(640, 480, { length: 2000 });
    const secure = vi.fn(async () => ({ content: "blob:kept/1", assetId: "local_1_abc" }));
    const { added } = mount(node("p", "preview", { content: picture }), { secureMediaAddress: secure });
    fireEvent.mouseDown(await screen.findByTestId("adaptive-image"), { button: 0 });
    expect(screen.queryByText("发送到对话")).toBeNull();
    expect(screen.queryByText("发送到分镜")).toBeNull();
    expect(screen.getByText("宫格拼接(需多图)")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByText("发送到画布"));
    await waitFor(() => expect(added()).toHaveLength(1));
    expect(secure).toHaveBeenCalledWith(picture);
    expect(added()[0]).toMatchObject({
      type: "input-image", x: 50 + 440 + 100, y: 60, width: 280, height: 280, content: "blob:kept/1",
      settings: { mediaType: "image", _blobUrl: "blob:kept/1", _assetId: "local_1_abc" },
    });
  });

  it("a stitched picture goes out as a 320×280 node holding the full picture", async () => {
    const stitched = node("p", "preview", {
      content: fakeImage(1600, 1600, { length: 2000 }),
      settings: { _isStoryboardMosaic: true, _stitchedFullUrl: "content_ref:full", _stitchedPreviewUrl: "content_ref:prev", previewGridRows: 1, previewGridCols: 1 },
    });
    const { added } = mount(stitched);
    fireEvent.mouseDown(await screen.findByTestId("adaptive-image"), { button: 0 });
    fireEvent.click(screen.getByText("发送到画布"));
    expect(added()[0]).toMatchObject({
      type: "input-image", width: 320, height: 280, content: "content_ref:full",
      settings: { mediaType: "image", _mosaicRefFull: "content_ref:full", _mosaicRefPreview: "content_ref:prev" },
    });
  });

  it("two input images show side by side; Ctrl-click downloads as Preview-<ms>.png", async () => {
    const download = vi.fn();
    const a = node("a", "input-image", { content: "data:image/png;base64,QQ==" });
    const b = node("b", "input-image", { content: "data:image/png;base64,Qg==" });
    mount(node("p", "preview"), { onDownload: download }, [a, b], [{ id: "1", from: "a", to: "p" }, { id: "2", from: "b", to: "p" }]);
    const tiles = await screen.findAllByTestId("preview-tile");
    expect(tiles).toHaveLength(2);
    expect((tiles[0]!.parentElement as HTMLElement).style.gridTemplateColumns).toBe("repeat(2, 1fr)");
    expect(screen.queryByText("生成中")).toBeNull();
    fireEvent.mouseDown(tiles[1]!, { button: 0, ctrlKey: true });
    expect(download).toHaveBeenCalledWith("data:image/png;base64,Qg==", expect.stringMatching(/^Preview-\d+\.png$/), "image");
  });
});

describe("sending to a storyboard", () => {
  const deps = (answer: boolean) => ({
    nodes: [node("p", "preview"), node("s", "storyboard-node")], connections: [{ id: "ps", from: "p", to: "s" }], generateId: () => "x",
    setNodes: vi.fn(), setConnections: vi.fn(), splitImageToShots: vi.fn(async () => undefined), confirm: vi.fn(async () => answer),
  });

  it.each([
    { answer: true, calls: [["s", "i1", { rows: 1, cols: 1 }], ["s", "i2", { rows: 1, cols: 1 }], ["s", "i3", { rows: 1, cols: 1 }]] },
    { answer: false, calls: [["s", "i2", { rows: 2, cols: 2 }]] },
  ])("answered $answer, three images split as $calls", async ({ answer, calls }) => {
    const d = deps(answer);
    await sendToStoryboard(node("p", "preview"), ["i1", "i2", "i3"], "i2", d);
    expect(d.confirm).toHaveBeenCalledTimes(1);
    expect(d.splitImageToShots.mock.calls).toEqual(calls);
    expect(d.setNodes).not.toHaveBeenCalled();
  });

  it("without a storyboard one is made beside the node and connected; a failure is logged", async () => {
    const d = { ...deps(true), nodes: [node("p", "preview")], connections: [], wait: async () => undefined };
    d.splitImageToShots.mockRejectedValueOnce(new Error("坏图"));
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await sendToStoryboard(node("p", "preview"), ["i1"], "i1", d);
    const made = (d.setNodes.mock.calls[0]![0] as (ns: NodeRecord[]) => NodeRecord[])([]);
    expect(made[0]).toMatchObject({ type: "storyboard-node", x: 590, y: 60, width: 400, height: 600, settings: { shots: [] } });
    expect(d.splitImageToShots).toHaveBeenCalledWith("x", "i1", { rows: 2, cols: 2 });
    expect(error).toHaveBeenCalledWith("[PreviewNode] 发送到分镜节点失败: 坏图");
  });
});
