// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import { fakeCanvasKit, freshIndexedDb, installFakeDesktop, quietConsole, type FakeDesktop } from "../media/test-support";
import { removeFakeShell } from "../shell/fake-shell";
import type { ExportSnapshot } from "./containerPayload";

vi.mock("../media/canvasKit", () => fakeCanvasKit);

const DIR = "/home/u/cache";
type Run = typeof import("./containerExport");

let desktop: FakeDesktop;
let run: Run;
let media: { assetStore: typeof import("../media/assetStore")["assetStore"]; cache: typeof import("../media/localCacheManager")["localCacheManager"] };
/** Answers of the project commands; a test may replace one. */
let answers: Record<string, (args: Record<string, unknown>) => unknown>;

const PNG = "data:image/png;base64,iVBORw0KGgo=";

function withManifest(ids: string[], mimeOf: (id: string) => string = () => "image/png"): void {
  const assets = Object.fromEntries(ids.map((id) => [id, { fileName: `images/${id}.png`, mimeType: mimeOf(id), size: 4, cachedAt: 0 }]));
  desktop.files.set(`${DIR}/manifest.json`, new TextEncoder().encode(JSON.stringify({ version: "1.0", createdAt: "", updatedAt: "", assets })));
  for (const id of ids) desktop.files.set(`${DIR}/images/${id}.png`, new Uint8Array([1, 2, 3, 4]));
}

async function fresh(ids: string[] = [], mimeOf?: (id: string) => string): Promise<void> {
  vi.resetModules();
  freshIndexedDb();
  quietConsole();
  desktop = installFakeDesktop();
  withManifest(ids, mimeOf);
  answers = {
    read_file_as_base64: ({ filePath }) => {
      if (!desktop.files.has(filePath as string)) throw `读取文件失败: ${String(filePath)}`;
      return `data:image/png;base64,${Buffer.from(desktop.files.get(filePath as string)!).toString("base64")}`;
    },
    get_export_temp_file_path: () => "/tmp/wqx_export_1.json",
    write_file_chunked: () => null,
    get_export_temp_dir: () => "/tmp/wqx_export_assets_1",
    write_base64_to_files_batch: () => null,
    export_categorized_project: () => ({ meta: {}, failures: [] }),
  };
  const inner = desktop.shell.invoke.bind(desktop.shell);
  desktop.shell.invoke = async (cmd, args) => {
    const answer = answers[cmd];
    if (!answer) return inner(cmd, args);
    desktop.shell.calls.push({ cmd, args });
    return answer(args ?? {});
  };
  run = await import("./containerExport");
  media = { assetStore: (await import("../media/assetStore")).assetStore, cache: (await import("../media/localCacheManager")).localCacheManager };
  await media.cache.setDirectoryPathVelmik(DIR);
}

const imageNode = (id: string, over: Partial<NodeRecord> & Record<string, unknown> = {}): NodeRecord =>
  ({ id, type: "input-image", x: 0, y: 0, width: 1, height: 1, content: "", prompt: "", settings: {}, nodeName: id, ...over }) as NodeRecord;

const snapshot = (over: Partial<ExportSnapshot> = {}): ExportSnapshot => ({
  nodes: [],
  connections: [],
  groups: [],
  canvasTextBoxes: [{ id: "t" } as never],
  canvasDoodleStrokes: [{ id: "s" } as never],
  history: [],
  chatSessions: [],
  selectedNodeIds: new Set(),
  ...over,
});

const folder = { canvasOnly: false, assetsFilter: "all", exportSelectionOnly: false } as const;

async function exportOnce(s: ExportSnapshot, options: Parameters<Run["exportContainer"]>[3] = folder, exportRun = new run.ExportRun()) {
  const progress: Array<[number, string]> = [];
  const outcome = await run.exportContainer(s, "/out/My Project", (p, m) => progress.push([p, m]), options, exportRun);
  return { outcome, progress };
}

const calls = (cmd: string) => desktop.calls(cmd);
const writtenPayload = () => {
  const [write] = calls("write_file_chunked");
  return { chunks: write!.chunks as string[], payload: JSON.parse((write!.chunks as string[]).join("")) as Record<string, unknown> };
};

beforeEach(() => fresh());
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("asset transport", () => {
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `preview_a${i}`);

  it("sends 15 assets inline and the payload as unjoined pieces through a temporary file", async () => {
    await fresh(ids(15));
    const nodes = ids(15).map((id, i) => imageNode(`n${i}`, { _thumbnailAssetId: id, thumbnailUrl: "blob:old" }));
    const { outcome, progress } = await exportOnce(snapshot({ nodes, history: [{ id: "h" }] }));

    expect(outcome).toMatchObject({ success: true, message: "导出成功", assetCount: 15, nodeCount: 15, historyCount: 1, failures: [] });
    const [exp] = calls("export_categorized_project");
    expect(exp).toMatchObject({ path: "/out/My Project", payloadJson: null, payloadJsonPath: "/tmp/wqx_export_1.json" });
    expect(exp!.assets).toHaveLength(15);
    expect((exp!.assets as unknown[])[0]).toEqual({ id: "preview_a0", data: "data:image/png;base64,AQIDBA==", assetType: "thumbnail", filename: "preview_a0" });
    expect(exp).not.toHaveProperty("assetFileRefs");
    expect(calls("get_export_temp_dir")).toEqual([]);

    const { chunks, payload } = writtenPayload();
    expect(chunks.length).toBeGreaterThan(15);
    expect(payload).toMatchObject({ version: "3.0-container", view: { x: 0, y: 0, zoom: 1 }, projectName: "/out/My Project", history: [{ id: "h" }] });
    expect(Object.keys(payload._categorization as object)).toEqual(["mode", "categories", "totalNodes", "totalConnections", "totalHistoryItems", "totalCanvasTextBoxes", "totalCanvasDoodleStrokes"]);
    expect((payload.nodes as Array<{ thumbnailUrl: string }>)[3]!.thumbnailUrl).toBe("@asset:preview_a3");

    expect(progress.slice(0, 3)).toEqual([[10, "准备导出数据..."], [30, "正在提取资源文件..."], [35, "正在从本地缓存读取 (15 个文件)..."]]);
    expect(progress).toContainEqual([31, "正在提取资源文件... (1/16)"]);
    expect(progress).toContainEqual([50, "正在提取资源文件... (16/16)"]);
    expect(progress).toContainEqual([35, "正在从本地缓存读取 (15 个文件)..."]);
    expect(progress).toContainEqual([50, "已提取 15 个资源文件..."]);
    expect(progress.at(-1)).toEqual([100, "导出完成！"]);
  });

  it("hands 16 assets over as their cache files, which no page read or temporary write touches", async () => {
    await fresh(ids(16));
    const nodes = ids(16).map((id, i) => imageNode(`n${i}`, { _thumbnailAssetId: id }));
    const { progress } = await exportOnce(snapshot({ nodes }));

    expect(calls("read_file_as_base64")).toEqual([]);
    expect(calls("get_export_temp_dir")).toEqual([]);
    expect(calls("write_base64_to_files_batch")).toEqual([]);
    const [exp] = calls("export_categorized_project");
    expect(exp!.assets).toEqual([]);
    expect((exp!.assetFileRefs as Array<Record<string, string>>)[15]).toEqual({ id: "preview_a15", path: `${DIR}/images/preview_a15.png`, assetType: "thumbnail", filename: "preview_a15" });
    expect(progress).toContainEqual([35, "正在从本地缓存读取 (16 个文件)..."]);
    expect(progress).toContainEqual([78, "正在写入资源到临时目录（16 个）..."]);
    expect(progress).toContainEqual([89, "已写入 12/16 个资源..."]);
    expect(progress).toContainEqual([93, "已写入 16/16 个资源..."]);
  });

  it("leaves a missing cache file out of the handed-over files and writes no reference to it", async () => {
    await fresh(ids(17));
    desktop.files.delete(`${DIR}/images/preview_a13.png`);
    const nodes = ids(17).map((id, i) => imageNode(`n${i}`, { _thumbnailAssetId: id }));
    const { outcome } = await exportOnce(snapshot({ nodes }));

    const refs = calls("export_categorized_project")[0]!.assetFileRefs as Array<{ id: string }>;
    expect(refs.map((r) => r.id)).toEqual(ids(17).filter((id) => id !== "preview_a13"));
    const thumbs = (writtenPayload().payload.nodes as Array<{ thumbnailUrl?: string }>).map((n) => n.thumbnailUrl);
    expect(thumbs.slice(12, 15)).toEqual(["@asset:preview_a12", undefined, "@asset:preview_a14"]);
    expect(outcome).toMatchObject({ assetCount: 16, failures: [`preview_a13: 缓存文件不存在: ${DIR}/images/preview_a13.png`] });
  });
});

describe("failures", () => {
  it("refuses to export without a cache directory", async () => {
    await media.cache.setDirectoryPathVelmik(null);
    await expect(exportOnce(snapshot())).rejects.toThrow(run.NO_CACHE_DIRECTORY);
    expect(calls("write_file_chunked")).toEqual([]);
  });

  it("lists unreadable cache files and the backend's failures, and still succeeds", async () => {
    await fresh(["preview_x", "preview_y"]);
    desktop.files.delete(`${DIR}/images/preview_y.png`);
    answers.export_categorized_project = () => ({ meta: {}, failures: ["写入资源失败 preview_x: disk full"] });
    const { outcome } = await exportOnce(snapshot({ nodes: [imageNode("n", { _thumbnailAssetId: "preview_x" }), imageNode("m", { _thumbnailAssetId: "preview_y" })] }));
    expect(outcome.success).toBe(true);
    expect(outcome.failures).toEqual([`preview_y: 读取文件失败: ${DIR}/images/preview_y.png`, "写入资源失败 preview_x: disk full"]);
  });

  it("rejects with the text of a failing command", async () => {
    answers.write_file_chunked = () => {
      throw "写入失败: no space";
    };
    await expect(exportOnce(snapshot())).rejects.toThrow("写入失败: no space");
    expect(calls("export_categorized_project")).toEqual([]);
  });
});

describe("cancellation", () => {
  it("during reading ends with \"导出已取消\" and nothing reaches the export", async () => {
    await fresh(["preview_a"]);
    let release!: () => void;
    const read = answers.read_file_as_base64!;
    answers.read_file_as_base64 = (args) => new Promise((resolve) => (release = () => resolve(read(args))));
    const exportRun = new run.ExportRun();
    const pending = exportOnce(snapshot({ nodes: [imageNode("n", { _thumbnailAssetId: "preview_a" })] }), folder, exportRun);
    await vi.waitFor(() => expect(calls("read_file_as_base64")).toHaveLength(1));
    expect(exportRun.cancel()).toBe(true);
    release();
    const { outcome } = await pending;
    expect(outcome).toMatchObject({ success: false, message: "导出已取消", cancelled: true });
    expect(calls("export_categorized_project")).toEqual([]);
  });

  it("is refused once the backend writes the folder, and the real outcome arrives", async () => {
    const exportRun = new run.ExportRun();
    let refused: boolean | undefined;
    answers.export_categorized_project = () => {
      refused = !exportRun.cancel();
      return { failures: [] };
    };
    const onBackendWrite = vi.fn();
    const { outcome } = await exportOnce(snapshot(), { ...folder, onBackendWrite }, exportRun);
    expect(onBackendWrite).toHaveBeenCalledOnce();
    expect(refused).toBe(true);
    expect(outcome.success).toBe(true);
  });

  it("still stops a run cancelled while the payload file was written", async () => {
    const exportRun = new run.ExportRun();
    answers.write_file_chunked = () => void exportRun.cancel();
    const { outcome } = await exportOnce(snapshot(), folder, exportRun);
    expect(outcome.cancelled).toBe(true);
    expect(calls("export_categorized_project")).toEqual([]);
  });
});

describe("media without a usable asset id", () => {
  it("registers page-local content under a local id so that it travels", async () => {
    const { outcome } = await exportOnce(snapshot({ nodes: [imageNode("n", { content: PNG })], history: [{ id: "h", url: PNG }] }));
    const { payload } = writtenPayload();
    expect((payload.history as Array<{ url: string }>)[0]!.url).toMatch(/^@asset:local_/);
    const content = (payload.nodes as Array<{ content: string }>)[0]!.content;
    expect(content).toMatch(/^@asset:local_/);
    const id = content.slice("@asset:".length);
    const entry = media.cache.getManifest()!.assets[id]!;
    expect(entry.remoteUrl).toBe("file://export-local");
    expect(entry.fileName.startsWith("local/")).toBe(true);
    expect((await media.assetStore.getAssetRecord(id))?.cacheSubdir).toBe("local");
    expect(outcome).toMatchObject({ assetCount: 2, failures: [] });
  });

  it("does not trust an id the shown blob: URL does not belong to, and stores the shown media afresh", async () => {
    await fresh(["old"]);
    await media.assetStore.saveBlobAsset("kept", new Blob(["k"], { type: "image/png" }), "https://r.test/k");
    const keptUrl = (await media.assetStore.getAssetUrl("kept"))!;
    const shown = URL.createObjectURL(new Blob(["new picture"], { type: "image/png" }));
    const nodes = [imageNode("stale", { content: shown, _contentAssetId: "old" }), imageNode("ok", { content: keptUrl, _contentAssetId: "kept" })];
    await exportOnce(snapshot({ nodes }));

    const sent = (calls("export_categorized_project")[0]!.assets as Array<{ id: string }>).map((a) => a.id);
    expect(sent).not.toContain("old");
    const [stale, ok] = writtenPayload().payload.nodes as Array<{ content: string; _contentAssetId: string }>;
    expect(stale!.content).toMatch(/^@asset:local_/);
    expect(stale!._contentAssetId).toBe(stale!.content.slice(7));
    expect(ok!._contentAssetId).toBe("kept");
  });

  it("counts what still cannot travel", async () => {
    // No cache directory write is possible for this one: the shown URL is already dead.
    const dead = URL.createObjectURL(new Blob(["x"]));
    URL.revokeObjectURL(dead);
    const { outcome } = await exportOnce(snapshot({ nodes: [imageNode("gone", { content: dead, thumbnailUrl: "blob:nowhere" })] }));
    expect(outcome.success).toBe(true);
    expect(outcome.failures[0]).toMatch(/^gone: /);
    expect(outcome.failures.slice(1)).toEqual(["gone: content 无法随项目导出", "gone: thumbnailUrl 无法随项目导出"]);
  });
});
