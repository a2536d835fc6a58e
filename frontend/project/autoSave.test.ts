// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import { fakeCanvasKit, freshIndexedDb, installFakeDesktop, recordConsole, type FakeDesktop } from "../media/test-support";
import { removeFakeShell } from "../shell/fake-shell";

vi.mock("../media/canvasKit", () => fakeCanvasKit);

const DIR = "/home/u/cache";
const PNG = "data:image/png;base64," + Buffer.from("png bytes").toString("base64");
let desktop: FakeDesktop;
let log: string[];
let auto: typeof import("./useAutoSave");
let file: typeof import("./autoSaveFile");
let cache: typeof import("../media/localCacheManager")["localCacheManager"];
let assets: typeof import("../media/assetStore")["assetStore"];

const node = (id: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type: "input-image", x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});
const doc = (nodes: NodeRecord[], projectName = "p") => ({ nodes, connections: [], groups: [], view: { x: 1, y: 2, zoom: 1 }, projectName });

beforeEach(async () => {
  vi.resetModules();
  freshIndexedDb();
  log = recordConsole();
  desktop = installFakeDesktop();
  // The container command reads a file as a data URL, or fails as the backend does.
  const answer = desktop.shell.invoke.bind(desktop.shell);
  desktop.shell.invoke = async (cmd, args) => {
    if (cmd !== "read_file_as_base64") return answer(cmd, args);
    desktop.shell.calls.push({ cmd, args });
    const bytes = desktop.files.get(args?.filePath as string);
    if (!bytes) throw "读取文件失败: No such file or directory";
    return `data:image/png;base64,${Buffer.from(bytes).toString("base64")}`;
  };
  auto = await import("./useAutoSave");
  file = await import("./autoSaveFile");
  cache = (await import("../media/localCacheManager")).localCacheManager;
  assets = (await import("../media/assetStore")).assetStore;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("the autosave file", () => {
  it.each([
    ["a/b c", "a_b_c"],
    ["x<>:\"\\|?*y", "x________y"],
    ["  tabs\t\tand  blanks ", "_tabs_and_blanks_"],
    ["", "未命名项目"],
    ["长".repeat(100), "长".repeat(80)],
  ])("safe name of %j is %j", (name, safe) => {
    expect(file.autoSaveSafeName(name)).toBe(safe);
    expect(file.autoSaveFileName(name, new Date(2025, 2, 5, 9, 7, 3))).toBe(`${safe}_2025-03-05_09-07-03.json`);
  });

  it("is written under autosave/ in member order, sanitized, with no blob: URL nothing restores", async () => {
    await cache.setDirectoryPathVelmik(DIR + "/");
    const canvas = [
      node("keyed", { settings: { apiKey: "sk-secret", _executeTrigger: 5, prompt: "keep" } }),
      // An id left over from an earlier picture: the blob no longer shows it.
      node("stale", { content: "blob:http://page/gone", _contentAssetId: "old-picture", settings: { _assetId: "old-picture" } }),
      node("videos", { thumbnailUrl: "blob:http://page/t", selectedPreviewVideo: "blob:http://page/v", previewMjVideos: ["blob:http://page/m", "https://x.test/m.mp4"] } as Partial<NodeRecord>),
    ];
    const outcome = await auto.writeAutoSave(doc(canvas, "my/project 1"), new Date(2025, 2, 5, 12, 0, 0));
    expect(outcome).toEqual({ path: `${DIR}/autosave/my_project_1_2025-03-05_12-00-00.json` });
    expect(desktop.calls("plugin:fs|mkdir")).toContainEqual(expect.objectContaining({ path: `${DIR}/autosave`, options: { recursive: true } }));
    const text = desktop.text(`${DIR}/autosave/my_project_1_2025-03-05_12-00-00.json`)!;
    const saved = JSON.parse(text);
    expect(Object.keys(saved)).toEqual(["version", "projectName", "nodes", "connections", "groups", "view", "savedAt", "cacheDir", "assetIdToLocalPath"]);
    expect(saved).toMatchObject({ version: 1, projectName: "my/project 1", view: { x: 1, y: 2, zoom: 1 }, cacheDir: `${DIR}/`, assetIdToLocalPath: {} });
    expect(text).toContain('\n  "version": 1');
    expect(text).not.toContain("sk-secret");
    expect(text).not.toContain("blob:");
    expect(text).not.toContain("old-picture");
    expect(saved.nodes[0].settings).toEqual({ prompt: "keep" });
    expect(saved.nodes[2].previewMjVideos).toEqual(["", "https://x.test/m.mp4"]);
    // The canvas keeps its nodes whole.
    expect(canvas[0]!.settings.apiKey).toBe("sk-secret");
    expect(canvas[1]!._contentAssetId).toBe("old-picture");
  });

  it("registers a pasted image under a new autosave_ id on every save; the cache keeps one file", async () => {
    await cache.setDirectoryPathVelmik(DIR);
    const pasted = node("pasted", { content: PNG });
    const first = await auto.writeAutoSave(doc([pasted]), new Date(2025, 0, 1, 0, 0, 1));
    const second = await auto.writeAutoSave(doc([pasted]), new Date(2025, 0, 1, 0, 0, 2));
    const files = [first, second].map((o) => JSON.parse(desktop.text((o as { path: string }).path)!));
    const ids = files.map((f) => f.nodes[0]._contentAssetId as string);
    for (const [i, f] of files.entries()) {
      expect(ids[i]).toMatch(/^autosave_\d+_[0-9a-z]{8}$/);
      expect(f.nodes[0]).toMatchObject({ content: "", settings: { _assetId: ids[i] } });
      expect(f.assetIdToLocalPath[ids[i]!]).toMatch(new RegExp(`^${DIR}/local/`));
    }
    expect(ids[0]).not.toBe(ids[1]);
    expect((await assets.getAssetRecord(ids[0]!))?.remoteUrl).toBe("file://autosave-local");
    expect([...desktop.files.keys()].filter((p) => p.startsWith(`${DIR}/local/`))).toHaveLength(1);
    expect(pasted.content).toBe(PNG);
  });

  it("copies a referenced asset the cache lacks and lists its path", async () => {
    await assets.saveBlobAsset("gen1", new Blob(["gen"], { type: "image/jpeg" }), "https://x.test/g.jpg");
    await cache.setDirectoryPathVelmik(DIR);
    const outcome = await auto.writeAutoSave(doc([node("n", { content: "https://x.test/g.jpg", settings: { _assetId: "gen1" } })]));
    const saved = JSON.parse(desktop.text((outcome as { path: string }).path)!);
    expect(saved.assetIdToLocalPath.gen1).toMatch(new RegExp(`^${DIR}/images/\\d{8}_gen1\\.jpg$`));
    expect(desktop.text(saved.assetIdToLocalPath.gen1)).toBe("gen");
  });

  it.each([
    // null: the text asking for a cache directory.
    ["no cache directory", async () => {}, null],
    ["a failing write", async () => {
      await cache.setDirectoryPathVelmik(DIR);
      desktop.failing.add(`${DIR}/autosave`);
    }, "保存失败：failed at path: /home/u/cache/autosave"],
  ])("reports %s as a throttled failure", async (_name, arrange, failure) => {
    await arrange();
    expect(await auto.writeAutoSave(doc([]))).toEqual({ failure: failure ?? auto.NO_CACHE_DIR, throttled: true });
  });
});

describe("restoring an autosave file", () => {
  async function arrange(assetIdToLocalPath: Record<string, string>): Promise<string> {
    await cache.setDirectoryPathVelmik(DIR);
    await cache.saveAsset("a", new Blob(["aaa"], { type: "image/png" }), "image/png");
    await cache.saveAsset("c", new Blob(["ccc"], { type: "image/png" }), "image/png");
    await cache.flushManifest();
    desktop.files.set("/elsewhere/secret.png", new TextEncoder().encode("secret"));
    const manifest = cache.getManifest()!.assets;
    // The file of "c" was deleted since.
    desktop.files.delete(`${DIR}/${manifest.c!.fileName}`);
    const path = "/home/u/saved.json";
    desktop.files.set(path, new TextEncoder().encode(JSON.stringify({
      version: 1, projectName: "恢复的项目",
      nodes: [
        node("na", { settings: { _assetId: "a" } }),
        node("nb", { _contentAssetId: "b" }),
        node("nc", { _contentAssetId: "c", _previewMjAssetIds: ["c", "a"] }),
        null,
        node("agent", { type: "custom-agent", settings: { _agentRunning: true, _executeTrigger: 9 } }),
      ],
      assetIdToLocalPath,
    })));
    return path;
  }

  it("reads only files the current cache directory's manifest names; deleted ones leave the media missing", async () => {
    const path = await arrange({ a: "/elsewhere/secret.png", b: "/elsewhere/secret.png", c: `${DIR}/images/whatever.png` });
    const steps: Array<[number, string]> = [];
    const restored = await auto.readAutoSave(path, (p, m) => steps.push([p, m]));
    const reads = desktop.calls("read_file_as_base64").map((a) => a.filePath as string);
    expect(reads).toHaveLength(2);
    expect(reads.every((p) => p.startsWith(`${DIR}/images/`))).toBe(true);
    expect(log.some((l) => l.includes("忽略文件中指向别处的素材路径") && l.includes("/elsewhere/secret.png"))).toBe(true);
    expect(log.some((l) => l.includes("跳过 1 个不在当前缓存目录清单中的素材") && l.includes("b"))).toBe(true);
    expect(steps).toEqual([[15, "正在读取文件..."], [20, "正在从本地缓存加载 2 个素材..."], [75, "正在恢复工作流..."]]);

    const byId = Object.fromEntries(restored.nodes.map((n) => [n.id, n]));
    expect(restored.nodes).toHaveLength(4);
    expect(byId.na!.content).toMatch(/^blob:/);
    expect(await (await fetch(byId.na!.content)).text()).toBe("aaa");
    expect(byId.nb!.content).toBe("");
    expect(byId.nc!.content).toBe("");
    expect(byId.nc!.previewMjImages).toEqual(["", byId.na!.content]);
    expect(byId.agent!.settings).toEqual({ _agentRunning: false });
    expect(restored).toMatchObject({ connections: [], groups: [], view: { x: 0, y: 0, zoom: 1 }, projectName: "恢复的项目" });
  });

  it("refuses a file without nodes", async () => {
    desktop.files.set("/home/u/bad.json", new TextEncoder().encode('{"version":1}'));
    await expect(auto.readAutoSave("/home/u/bad.json", () => {})).rejects.toThrow("无效的自动保存文件：缺少 nodes");
  });
});
