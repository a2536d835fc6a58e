// @vitest-environment node
import { resolveObjectURL } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import type { EditorStore } from "../editor/store";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { describeBlob, fakeImageCanvas, resetFakeImageCanvas } from "../media/test-image-canvas";
import { ensureWindow, fakeImage, freshIndexedDb, quietConsole } from "../media/test-support";
import type { ChatSession } from "../editor/types";

vi.mock("../media/imageCanvas", () => fakeImageCanvas);

type Mod = typeof import("./useVelmikCategorizedImport");
let mod: Mod;
let store: EditorStore;

const FOLDER = "/home/u/导出/我的项目";
const VIDEO = "data:video/mp4;base64,AAAAIGZ0eXA=";
const AUDIO = "data:audio/mpeg;base64,SUQzBAA=";

interface Container {
  /** File name in "assets/" → the data URL `read_file_as_base64` answers; a string starting "!" fails. */
  files: Record<string, string>;
  data: Record<string, unknown>;
  failures?: string[];
  importError?: string;
  /** Delay of each read, to see how many run at once. */
  readDelayMs?: number;
  dialog?: string | null;
  folder?: string;
}

interface Fake {
  progress: Array<[number, string]>;
  writes: Map<string, string>;
  reads: string[];
  maxInFlight: number;
  calls: string[];
}

function install(c: Container): Fake {
  const fake: Fake = { progress: [], writes: new Map(), reads: [], maxInFlight: 0, calls: [] };
  let inFlight = 0;
  const folder = c.folder ?? FOLDER;
  installFakeShell(async (cmd, args) => {
    fake.calls.push(cmd);
    switch (cmd) {
      case "import_categorized_project":
        expect(args).toEqual({ path: folder, streamAssets: true });
        if (c.importError) throw c.importError;
        return {
          data: c.data,
          assets: {},
          failures: c.failures ?? [],
          asset_files: Object.keys(c.files).map((fileName) => ({ id: fileName.replace(/\.[^.]+$/, ""), fileName })),
        };
      case "plugin:path|join":
        return (args!.paths as string[]).join("/");
      case "read_file_as_base64": {
        const path = String(args!.filePath);
        fake.reads.push(path);
        inFlight++;
        fake.maxInFlight = Math.max(fake.maxInFlight, inFlight);
        await new Promise((r) => setTimeout(r, c.readDelayMs ?? 0));
        inFlight--;
        const answer = c.files[path.slice(`${folder}/assets/`.length)];
        if (answer === undefined || answer.startsWith("!")) throw `读取文件失败: ${path}`;
        return answer;
      }
      case "write_base64_to_file":
        fake.writes.set(String(args!.path), String(args!.base64Data));
        return null;
      case "plugin:dialog|open":
        expect(args).toMatchObject({ directory: true, multiple: false, title: "选择导出的项目文件夹" });
        return c.dialog ?? null;
      default:
        throw `unexpected ${cmd}`;
    }
  });
  return fake;
}

const node = (id: string, extra: Partial<NodeRecord> & Record<string, unknown> = {}): NodeRecord =>
  ({ id, type: "input-image", x: 0, y: 0, width: 260, height: 260, content: "", prompt: "", settings: {}, ...extra }) as NodeRecord;

const blobOf = (url: unknown): Blob => {
  const blob = resolveObjectURL(String(url));
  if (!blob) throw new Error(`no blob behind ${String(url)}`);
  return blob as unknown as Blob;
};

async function runImport(c: Container): Promise<{ fake: Fake; outcome: Awaited<ReturnType<ReturnType<Mod["createVelmikImport"]>["importFromVelmikContainer"]>> }> {
  const fake = install(c);
  const outcome = await mod.createVelmikImport(store).importFromVelmikContainer(c.folder ?? FOLDER, (p, m) => fake.progress.push([p, m]));
  return { fake, outcome };
}

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  freshIndexedDb();
  resetFakeImageCanvas();
  vi.resetModules();
  mod = await import("./useVelmikCategorizedImport");
  const { createEditorStore } = await import("../editor/store");
  store = createEditorStore({ storage: null });
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("importing a project folder", () => {
  it("loads the assets, writes previews for images only and replaces the document", async () => {
    const { assetStore } = await import("../media/assetStore");
    store.getState().setProjectName("旧项目");
    const { fake, outcome } = await runImport({
      files: { "pic.1.png": fakeImage(2000, 1000), clip: VIDEO, song: AUDIO, broken: "!" },
      failures: ["校验失败: assets/x.png"],
      data: {
        projectName: "/home/u/导出/我的项目",
        nodes: [
          node("n1", { content: "@asset:pic.1", thumbnailUrl: "@asset:pic.1" }),
          node("n2", { type: "video-input", content: "@asset:clip", thumbnailUrl: "@asset:clip" }),
          node("n3", { content: "@asset:broken" }),
        ],
        connections: [{ id: "c1", from: "n1", to: "n2" }],
        history: [{ id: "h1", type: "audio", url: "@asset:song" }],
        groups: [{ id: "g1", name: "组", color: "#fff", nodeIds: ["n1", "n2"], createdAt: 1, updatedAt: 1 }],
        canvasTextBoxes: [{ id: "t1", x: 1, y: 2, width: 3, height: 4, text: "字" }],
        canvasDoodleStrokes: [{ id: "s1", points: [{ x: 0, y: 0 }], color: "#000", width: 2 }],
      },
    });

    expect(outcome).toEqual({ success: true, nodeCount: 3, connectionCount: 1, historyCount: 1, groupCount: 1, failures: ["校验失败: assets/x.png", `读取资源失败 broken: 读取文件失败: ${FOLDER}/assets/broken`] });
    expect(fake.progress).toEqual([
      [10, "正在读取项目文件..."],
      [50, "正在处理资源文件..."],
      [75, "已加载资源 4/4..."],
      [76, "正在生成缩略图（2 张）并保存到 thumbnails 文件夹..."],
      [80, "已导入 3 个节点..."],
      [95, "正在更新项目..."],
      [100, "导入完成！"],
    ]);

    // The preview of the image only, under its safe id, 720 px at quality 0.36.
    expect([...fake.writes.keys()]).toEqual([`${FOLDER}/thumbnails/thumb_pic_1.jpg`]);
    const written = fake.writes.get(`${FOLDER}/thumbnails/thumb_pic_1.jpg`)!;
    expect(written.startsWith("data:image/jpeg;base64,")).toBe(true);
    const s = store.getState();
    const [n1, n2, n3] = s.nodes as Array<NodeRecord & { thumbnailUrl?: string }>;
    expect(await describeBlob(blobOf(n1!.thumbnailUrl))).toEqual({ width: 720, height: 360, tag: "q=0.36;" });
    expect(n1!.content).toBe(await assetStore.getAssetUrl("pic.1"));
    expect(await assetStore.getAssetRecord("pic.1")).toMatchObject({ remoteUrl: "file://import/pic.1.png", mimeType: "image/png" });
    // A video's own URL stands in for its preview; an asset that could not be read keeps its reference.
    expect(n2!.thumbnailUrl).toBe(n2!.content);
    expect(blobOf(n2!.content).type).toBe("video/mp4");
    expect(n3!.content).toBe("@asset:broken");
    expect(blobOf(s.history[0]!.url).type).toBe("audio/mpeg");
    expect(s.groups.map((g) => g.id)).toEqual(["g1"]);
    expect(s.canvasTextBoxes.map((t) => t.text)).toEqual(["字"]);
    expect(s.canvasDoodleStrokes.map((t) => t.id)).toEqual(["s1"]);
    expect(s.projectName).toBe("我的项目");
  });

  it.each([
    { count: 16, inFlight: 16, reads: [[75, "已加载资源 16/16..."]] },
    { count: 17, inFlight: 12, reads: [[67, "已加载资源 12/17..."], [75, "已加载资源 17/17..."]] },
  ])("reads $count files with at most $inFlight at once", async ({ count, inFlight, reads }) => {
    const files = Object.fromEntries(Array.from({ length: count }, (_, i) => [`a${i}.mp4`, VIDEO]));
    const { fake, outcome } = await runImport({ files, readDelayMs: 5, data: { nodes: [node("n1", { content: "@asset:a0" })] } });
    expect(outcome.success).toBe(true);
    expect(fake.reads).toHaveLength(count);
    expect(fake.maxInFlight).toBe(inFlight);
    expect(fake.progress.filter(([, m]) => m.startsWith("已加载资源"))).toEqual(reads);
  });

  it("keeps the current history and groups when the folder has none, and the first entry of an id wins", async () => {
    const st = store.getState();
    st.setHistory([{ id: "old-h", url: "https://x/a.png" }]);
    st.setGroups([{ id: "old-g", name: "g", color: "#000", nodeIds: [], createdAt: 1, updatedAt: 1 }]);
    const { outcome } = await runImport({
      files: {},
      data: {
        history: [],
        nodes: [node("n1", { nodeName: "top" }), node("n2")],
        connections: [{ id: "c1", from: "n1", to: "n2" }],
        allConnections: [{ id: "c2", from: "n1", to: "n2", inputType: "default" }, { id: "c3", from: "n1", to: "n2", inputType: "veo_end" }],
        categories: {
          image: { nodes: [node("n1", { nodeName: "category" })], connections: [{ id: "c4", from: "n2", to: "n1" }] },
        },
      },
    });
    const s = store.getState();
    expect(outcome).toMatchObject({ success: true, nodeCount: 2, connectionCount: 3, historyCount: 0, groupCount: 0 });
    expect(s.nodes.map((n) => n.nodeName)).toEqual(["top", undefined]);
    expect(s.connections.map((c) => c.id)).toEqual(["c1", "c3", "c4"]);
    expect(s.history.map((h) => h.id)).toEqual(["old-h"]);
    expect(s.groups.map((g) => g.id)).toEqual(["old-g"]);
  });

  it("skips and counts broken entries and never restarts a run", async () => {
    const { outcome } = await runImport({
      files: {},
      data: {
        nodes: [null, 3, node("n1", { settings: { _executeTrigger: 5, model: "m" } }), node("a1", { type: "custom-agent", settings: { _agentRunning: true, _executeTrigger: 9 } }), { type: "no-id" }],
        connections: [null, { id: "c1", from: "n1", to: "a1" }, "x"],
        history: [null],
        groups: "not a list",
        canvasTextBoxes: [null],
        chatSessions: [{ messages: [] }],
        categories: { broken: null },
      },
    });
    expect(outcome.failures).toEqual([
      "跳过无效分类 ×1", "跳过无效节点 ×3", "跳过无效连线 ×2", "跳过无效历史记录 ×1", "跳过无效分组列表 ×1", "跳过无效文本框 ×1", "跳过无效对话 ×1",
    ]);
    const [n1, a1] = store.getState().nodes;
    expect(n1!.settings).toEqual({ model: "m" });
    expect(a1!.settings).toEqual({ _agentRunning: false });
  });

  it("stores previews and local media in their cache sub-folders and joins paths with the shell, also around a backslash", async () => {
    const { assetStore } = await import("../media/assetStore");
    const folder = "/home/u/a\\b";
    const { fake } = await runImport({
      folder,
      files: { "preview_1.png": fakeImage(8, 8), "local_2.png": fakeImage(8, 8), "img_3.png": fakeImage(8, 8) },
      data: { nodes: [node("n1", { content: "@asset:img_3", thumbnailUrl: "@asset:img_3" })] },
    });
    expect(fake.reads).toEqual([`${folder}/assets/preview_1.png`, `${folder}/assets/local_2.png`, `${folder}/assets/img_3.png`]);
    expect([...fake.writes.keys()]).toEqual([`${folder}/thumbnails/thumb_img_3.jpg`]);
    const subdirs = await Promise.all(["preview_1", "local_2", "img_3"].map(async (id) => (await assetStore.getAssetRecord(id))?.cacheSubdir));
    expect(subdirs).toEqual(["thumbnails", "local", undefined]);
  });

  it("turns media data URLs left in the project into blob URLs", async () => {
    const { fake } = await runImport({ files: {}, data: { nodes: [node("n1", { content: fakeImage(10, 10) })] } });
    expect(fake.progress).toContainEqual([85, "正在优化图片数据（Base64 → Blob URL）..."]);
    expect(blobOf(store.getState().nodes[0]!.content).type).toBe("image/png");
  });

  it("merges the chat sessions by id and message id", async () => {
    store.getState().setChatSessions([{ id: "s1", mode: "chat", messages: [{ id: "m1", text: "a" }] }, { id: "s2", messages: [] }]);
    await runImport({
      files: {},
      data: {
        nodes: [],
        chatSessions: [
          { id: "s1", mode: "agent", messages: [{ id: "m1", text: "changed" }, { id: "m2", text: "b" }] },
          { id: "s2", mode: "agent", messages: [{ id: "m3" }] },
          { id: "s3", messages: [] },
        ],
      },
    });
    expect(store.getState().chatSessions).toEqual<ChatSession[]>([
      { id: "s1", mode: "chat", messages: [{ id: "m1", text: "a" }, { id: "m2", text: "b" }] },
      { id: "s2", mode: "agent", messages: [{ id: "m3" }] },
      { id: "s3", messages: [] },
    ]);
  });
});

describe("what leaves the document as it was", () => {
  const snapshot = () => {
    const s = store.getState();
    return [s.nodes, s.connections, s.groups, s.history, s.canvasTextBoxes, s.chatSessions, s.projectName, s.dataVersion];
  };

  it("a failing backend rejects with its text and changes nothing", async () => {
    store.getState().setNodes([node("keep")]);
    const before = snapshot();
    install({ files: {}, data: {}, importError: "缺少 project.data.json 文件" });
    await expect(mod.createVelmikImport(store).importFromVelmikContainer(FOLDER, () => {})).rejects.toThrow("缺少 project.data.json 文件");
    expect(snapshot()).toEqual(before);
  });

  it("a cancel during the reads resolves as cancelled before any update", async () => {
    store.getState().setNodes([node("keep")]);
    const before = snapshot();
    const fake = install({ files: Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`a${i}.mp4`, VIDEO])), data: { nodes: [node("new")] } });
    const imp = mod.createVelmikImport(store);
    const outcome = await imp.importFromVelmikContainer(FOLDER, (p, m) => {
      fake.progress.push([p, m]);
      if (m.startsWith("已加载资源 12/")) imp.cancelImport();
    });
    expect(outcome).toEqual({ success: false, message: "导入已取消", cancelled: true, failures: [] });
    expect(fake.reads).toHaveLength(12);
    expect(snapshot()).toEqual(before);
  });

  it("a cancelled folder chooser ends with no result and no import", async () => {
    const fake = install({ files: {}, data: {}, dialog: null });
    const progress: Array<[number, string]> = [];
    expect(await mod.createVelmikImport(store).importFromVelmikFolder((p, m) => progress.push([p, m]))).toBeNull();
    expect(progress).toEqual([[5, "打开文件夹选择器..."]]);
    expect(fake.calls).toEqual(["plugin:dialog|open"]);
  });

  it("a chosen folder is imported", async () => {
    install({ files: {}, data: { nodes: [node("n1")] }, dialog: FOLDER });
    const outcome = await mod.createVelmikImport(store).importFromVelmikFolder(() => {});
    expect(outcome).toMatchObject({ success: true, nodeCount: 1 });
  });
});
