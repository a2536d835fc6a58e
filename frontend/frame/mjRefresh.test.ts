// @vitest-environment node
import { resolveObjectURL } from "node:buffer";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { assetStore } from "../media";
import { describeBlob, fakeImageBlob, fakeImageCanvas, resetFakeImageCanvas } from "../media/test-image-canvas";
import { reply, startServer, type TestServer } from "../media/test-http";
import { ensureWindow, quietConsole } from "../media/test-support";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import type { HistoryItem, HistoryUpdate } from "./generationHistory";
import { refreshMjImage, type MjRefreshDeps, type RefreshToasts } from "./mjRefresh";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);

let server: TestServer;
beforeAll(async () => {
  const grid = Buffer.from(await fakeImageBlob(200, 100).arrayBuffer());
  server = await startServer((hit, res) => (hit.url === "/grid.png" ? reply(res, 200, grid, "image/png") : reply(res, 200, "not a picture", "image/png")));
});
afterAll(() => server.close());

beforeEach(() => {
  ensureWindow();
  quietConsole();
  resetFakeImageCanvas();
  fakeImageCanvas.drawPiece.mockImplementation(async (_image: unknown, box: { w: number; h: number }) => ({
    url: URL.createObjectURL(fakeImageBlob(box.w, box.h)), width: box.w, height: box.h,
  }));
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

/** The backend's download command, answered from the local server. */
function desktopBackend() {
  return installFakeShell(async (cmd, args) => {
    if (cmd !== "download_file_bypass_cors") throw `unexpected command ${cmd}`;
    const res = await fetch(String(args?.url));
    if (!res.ok) throw `HTTP ${res.status}`;
    return new Uint8Array(await res.arrayBuffer());
  });
}

const node = (id: string, type: string): NodeRecord => ({ id, type, x: 0, y: 0, width: 100, height: 100, content: "old", prompt: "", settings: {}, nodeName: id });

/** A frame of history, nodes and connections that the action changes through its setters. */
function frame(item: HistoryItem) {
  const state = {
    history: [item, { id: "other", url: "x" }] as HistoryItem[],
    nodes: [node("fed", "preview"), node("fedText", "text-node"), node("elsewhere", "preview")],
    toasts: [] as string[],
  };
  const connections: ConnectionRecord[] = [
    { id: "c1", from: "src", to: "fed" }, { id: "c2", from: "src", to: "fedText" }, { id: "c3", from: "other", to: "elsewhere" },
  ];
  const toast: RefreshToasts = {
    loading: (m) => (state.toasts.push(`loading:${m}`), "t1"),
    updateToast: (id, f) => void state.toasts.push(`${id}:${f.type}:${f.message}`),
    error: (m) => state.toasts.push(`error:${m}`),
  };
  const deps: MjRefreshDeps = {
    toast,
    setHistory: (u: HistoryUpdate) => void (state.history = typeof u === "function" ? u(state.history) : u),
    setNodes: (u) => void (state.nodes = u(state.nodes)),
    connections: () => connections,
  };
  return { state, deps };
}

describe("handleRefreshMjImage", () => {
  it.each([
    ["no address at all", {}],
    ["empty addresses", { url: "", mjOriginalUrl: "" }],
  ])("refuses an item with %s", async (_, fields) => {
    const { state, deps } = frame({ id: "h", ...fields });
    await refreshMjImage(state.history[0]!, deps);
    expect(state.toasts).toEqual(["error:无法刷新：缺少原始图片URL"]);
  });

  it("downloads the grid, stores the four pieces and feeds them to the source's preview nodes", async () => {
    const shell = desktopBackend();
    const source = `${server.url}/grid.png`;
    const { state, deps } = frame({ id: "h1", url: source, sourceNodeId: "src", mjNeedsSplit: true });
    await refreshMjImage(state.history[0]!, deps);

    expect(state.toasts).toEqual(["loading:正在重新裁切MJ图片...", "t1:success:刷新成功"]);
    const ids = [0, 1, 2, 3].map((i) => `mj_h1_split_${i}`);
    for (const id of ids) {
      const record = await assetStore.getAssetRecord(id);
      expect(record?.remoteUrl).toBe(source);
      expect(await describeBlob(record!.blob)).toMatchObject({ width: 100, height: 50 });
    }
    const [item, other] = state.history;
    expect(item).toMatchObject({ _mjAssetIds: ids, selectedMjImageIndex: 0, mjNeedsSplit: false, mjOriginalUrl: source });
    expect(item?.mjImages).toHaveLength(4);
    expect(item?.url).toBe(item?.mjImages?.[0]);
    expect(item?.mjImages).toEqual(await Promise.all(ids.map((id) => assetStore.getAssetUrl(id))));
    expect(other).toEqual({ id: "other", url: "x" });

    const [fed, fedText, elsewhere] = state.nodes;
    expect(fed).toMatchObject({ content: item?.url, previewMjImages: item?.mjImages, selectedPreviewImage: item?.url });
    expect(fedText?.content).toBe("old");
    expect(elsewhere?.content).toBe("old");

    // The split only frees copies it made itself; this one came from the backend's download.
    expect(shell.calls).toEqual([{ cmd: "download_file_bypass_cors", args: { url: source } }]);
    const temp = fakeImageCanvas.decodeUrl.mock.calls[0]?.[0];
    expect(temp).toMatch(/^blob:/);
    expect(resolveObjectURL(temp!)).toBeUndefined();
  });

  it("turns the loading toast into the failure and still frees the downloaded copy", async () => {
    desktopBackend();
    const { state, deps } = frame({ id: "h2", mjOriginalUrl: `${server.url}/broken.png`, url: "blob:ignored" });
    await refreshMjImage(state.history[0]!, deps);
    expect(state.toasts).toEqual(["loading:正在重新裁切MJ图片...", "t1:error:刷新失败: Image load failed"]);
    expect(resolveObjectURL(fakeImageCanvas.decodeUrl.mock.calls[0]![0])).toBeUndefined();
    expect(state.history[0]).toEqual({ id: "h2", mjOriginalUrl: `${server.url}/broken.png`, url: "blob:ignored" });
  });

  it("fails when the split gives no pieces", async () => {
    const { state, deps } = frame({ id: "h3", url: "data:image/png;base64,AA" });
    await refreshMjImage(state.history[0]!, { ...deps, split: async () => [] });
    expect(state.toasts.at(-1)).toBe("t1:error:刷新失败: 裁切失败：未生成任何图片");
  });
});
