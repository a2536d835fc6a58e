// @vitest-environment node
import { resolveObjectURL } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNode } from "../canvas/nodeFactory";
import type { NodeRecord } from "../common/records";
import { removeFakeShell } from "../shell/fake-shell";
import type { FileDropEnvironment } from "./fileDrop";
import { describeBlob, fakeImageBlob, fakeImageCanvas, resetFakeImageCanvas } from "./test-image-canvas";
import { ensureWindow, freshIndexedDb, installFakeDesktop, quietConsole, until } from "./test-support";

vi.mock("./imageCanvas", () => fakeImageCanvas);

const MiB = 1024 * 1024;
let d: typeof import("./fileDrop");
let assetStore: typeof import("./assetStore")["assetStore"];
let contentStore: typeof import("./contentStore")["contentStore"];

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  freshIndexedDb();
  resetFakeImageCanvas();
  vi.resetModules();
  d = await import("./fileDrop");
  assetStore = (await import("./assetStore")).assetStore;
  contentStore = (await import("./contentStore")).contentStore;
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
  delete (performance as unknown as { memory?: unknown }).memory;
});

const picture = (name: string, w: number, h: number, size = 0): File => {
  const head = fakeImageBlob(w, h);
  return new File([head, new Uint8Array(Math.max(0, size - head.size))], name, { type: "image/png" });
};
const video = (name: string, size: number): File => new File([new Uint8Array(size)], name, { type: "video/mp4" });
/** A file that only claims its size: it is refused before anything reads it. */
const claimed = (name: string, type: string, size: number): File => Object.defineProperty(new File([""], name, { type }), "size", { value: size });

function canvas(overrides: Partial<FileDropEnvironment> = {}) {
  let nodes: NodeRecord[] = [];
  let n = 0;
  const env: FileDropEnvironment = {
    getCanvasRect: () => null,
    getView: () => ({ x: 0, y: 0, zoom: 1 }),
    getMousePosition: () => ({ x: 300, y: 400 }),
    setNodes: (update) => {
      nodes = update(nodes);
    },
    generateId: () => `id${++n}`,
    createNode,
    confirm: vi.fn(() => true),
    alert: vi.fn(),
    probeImageSize: async (url) => {
      try {
        const { width, height } = await describeBlob(resolveObjectURL(url) as unknown as Blob);
        return { width, height };
      } catch {
        return null;
      }
    },
    ...overrides,
  };
  return { env, nodes: () => nodes, replace: (id: string, change: Partial<NodeRecord>) => (nodes = nodes.map((x) => (x.id === id ? { ...x, ...change } : x))) };
}

describe("rules", () => {
  it.each([
    [1600, 900, 440, 248],
    [1000, 1000, 260, 260],
    [4000, 500, 1200, 150],
    [900, 1600, 248, 440],
    [1000, 1100, 236, 260],
    [100, 2000, 150, 3000],
  ])("a %ix%i picture gets a %ix%i node", (w, h, nw, nh) => {
    expect(d.imageNodeSize(w, h)).toEqual({ width: nw, height: nh });
  });

  it.each([
    ["a.PNG", "", "image"],
    ["scan.bmp", "", "image"],
    ["clip", "video/quicktime", "video"],
    ["movie.MKV", "", "video"],
    ["x.heic", "image/heic", "image"],
    ["notes.txt", "text/plain", null],
    ["png", "", null],
  ])("%s (%s) is %s", (name, type, kind) => {
    expect(d.classifyDroppedFile({ name, type })).toBe(kind);
  });

  it.each([
    ["photo.final.PNG", "photo.final"],
    ["noext", "noext"],
    [".png", "未命名文件"],
    ["", "未命名文件"],
  ])("names %j as %j", (name, expected) => {
    expect(d.extractNodeNameFromFileName(name)).toBe(expected);
  });

  it.each([
    ["from the event over the canvas", { clientX: 160, clientY: 100 }, { left: 10, top: 20 }, { x: 50, y: -30, zoom: 2 }, null, { x: 50, y: 55 }],
    ["from the mouse without an event", undefined, { left: 10, top: 20 }, { x: 0, y: 0, zoom: 1 }, { x: 0, y: 250 }, { x: 100, y: 250 }],
    ["from the mouse without a canvas", { clientX: 5, clientY: 5 }, null, { x: 0, y: 0, zoom: 1 }, { x: 30 }, { x: 30, y: 100 }],
  ])("takes the drop point %s", (_, event, rect, view, mouse, expected) => {
    expect(d.dropPoint(event, rect, view, mouse)).toEqual(expected);
  });

  it("staggers 20 units per file and wraps after five", () => {
    expect([0, 1, 4, 5, 14].map(d.staggerOffset)).toEqual([{ x: 0, y: 0 }, { x: 20, y: 0 }, { x: 80, y: 0 }, { x: 0, y: 20 }, { x: 80, y: 40 }]);
  });
});

describe("dropFiles", () => {
  it("asks before more than 15 files and keeps the first 15, staggered", async () => {
    const c = canvas();
    const files = Array.from({ length: 17 }, (_, i) => picture(`p${i}.png`, 100, 100));
    await d.dropFiles(files, undefined, c.env);
    expect(c.env.confirm).toHaveBeenCalledWith(
      "您正在尝试导入 17 个文件，这可能会导致性能问题。\n\n建议一次导入不超过 15 个文件。\n\n是否继续？（只会处理前 15 个文件）",
    );
    const nodes = c.nodes();
    expect(nodes.map((n) => n.prompt)).toEqual(files.slice(0, 15).map((f) => f.name));
    expect([nodes[0], nodes[1], nodes[5]].map((n) => [n!.x, n!.y])).toEqual([[300, 400], [320, 400], [300, 420]]);
    await until(() => c.nodes().every((n) => n._contentAssetId === `local_${n.id}`), 10_000);
  });

  it.each([
    ["a refusal", () => false],
    ["the desktop dialog's promised refusal", () => Promise.resolve(false)],
  ])("imports nothing after %s", async (_, answer) => {
    const c = canvas({ confirm: vi.fn(answer) });
    await d.dropFiles(Array.from({ length: 16 }, (_, i) => picture(`p${i}.png`, 10, 10)), undefined, c.env);
    expect(c.nodes()).toEqual([]);
  });

  it("skips files over 50 MiB with one alert and keeps a 40 MiB video as a blob URL", async () => {
    const c = canvas();
    await d.dropFiles([claimed("big.mp4", "video/mp4", 60 * MiB), claimed("huge.png", "image/png", 50 * MiB + 1), video("clip 1.mp4", 40 * MiB)], undefined, c.env);
    expect(c.env.alert).toHaveBeenCalledTimes(1);
    expect(c.env.alert).toHaveBeenCalledWith("以下文件超过 50MB 限制，将被跳过：\n\nbig.mp4 (60.00MB)\nhuge.png (50.00MB)");
    const [node] = c.nodes();
    expect(node).toMatchObject({ type: "input-image", width: 320, height: 200, prompt: "clip 1.mp4", nodeName: "clip 1" });
    expect(node!.settings).toMatchObject({ mediaType: "video", _originalSize: 40 * MiB, videoFileName: "clip 1.mp4", _blobUrl: node!.content });
    await until(() => c.nodes()[0]!._contentAssetId === "local_id1", 10_000);
    expect(c.nodes()[0]!.content).toMatch(/^blob:/);
    expect(await assetStore.getAssetRecord("local_id1")).toMatchObject({ size: 40 * MiB, remoteUrl: "file://canvas-import/clip%201.mp4", cacheSubdir: "local" });
  });

  it("in desktop mode moves a 2 MiB picture into the content store and records its asset", async () => {
    installFakeDesktop();
    const c = canvas();
    const file = picture("shot.png", 1600, 900, 2 * MiB);
    await d.dropFiles([file], undefined, c.env);
    expect(c.nodes()[0]).toMatchObject({ width: 440, height: 248, content: expect.stringMatching(/^blob:/) });
    expect(c.nodes()[0]!.settings).toMatchObject({ mediaType: "image", disableThumbnailCreationOnImport: true, imageSize: "1600×900", _originalSize: 2 * MiB, _isLargeFile: true });
    await until(() => c.nodes()[0]!.content.startsWith("content_ref:") && c.nodes()[0]!._contentAssetId !== undefined, 10_000);
    const node = c.nodes()[0]!;
    expect(node._contentAssetId).toBe("local_id1");
    expect(node.settings._assetId).toBe("local_id1");
    expect("_blobUrl" in node.settings).toBe(false);
    expect((await contentStore.get(node.content.slice("content_ref:".length)))?.length).toBeGreaterThan(2 * MiB);
  });

  it("never overwrites media the user placed in the node meanwhile", async () => {
    installFakeDesktop();
    const c = canvas();
    await d.dropFiles([picture("shot.png", 800, 600, 100 * 1024)], undefined, c.env);
    c.replace("id1", { content: "https://user.test/own.png" });
    await until(async () => (await assetStore.hasAsset("local_id1")) && (await contentStore.getStats()).count > 0, 10_000);
    await new Promise((r) => setTimeout(r, 50));
    const node = c.nodes()[0]!;
    expect(node.content).toBe("https://user.test/own.png");
    expect(node._contentAssetId).toBeUndefined();
    expect(node.settings._assetId).toBeUndefined();
  });

  it.each([
    [80, true],
    [50, false],
  ])("in a browser compresses a 500 KiB picture at %i %% heap use: %s", async (percent, compressed) => {
    Object.defineProperty(performance, "memory", { value: { usedJSHeapSize: percent, jsHeapSizeLimit: 100 }, configurable: true });
    const c = canvas();
    await d.dropFiles([picture("big.png", 3000, 2000, 500 * 1024)], undefined, c.env);
    await until(async () => assetStore.hasAsset("local_id1"), 10_000);
    if (compressed) {
      await until(() => c.nodes()[0]!.content.startsWith("content_ref:"), 10_000);
      const stored = (await contentStore.get(c.nodes()[0]!.content.slice("content_ref:".length)))!;
      expect(stored.startsWith("data:image/jpeg;base64,")).toBe(true);
      expect(await describeBlob(new Blob([Buffer.from(stored.slice(stored.indexOf(",") + 1), "base64")]))).toMatchObject({ width: 1536, height: 1024 });
    } else {
      await new Promise((r) => setTimeout(r, 50));
      expect(c.nodes()[0]!.content).toMatch(/^blob:/);
    }
  });

  it("goes on after a file that fails, and sizes a picture it cannot read 300 x 200", async () => {
    let probes = 0;
    const c = canvas({
      probeImageSize: async () => {
        if (++probes === 1) throw new Error("decoder crashed");
        return null;
      },
    });
    const errors = vi.spyOn(console, "error");
    await d.dropFiles([picture("bad.png", 10, 10), picture("unknown.png", 10, 10), new File(["t"], "notes.txt")], { clientX: 0, clientY: 0 }, c.env);
    expect(errors).toHaveBeenCalledWith("[FileDropHandler] Failed to process file bad.png:", expect.any(Error));
    expect(c.nodes().map((n) => [n.prompt, n.width, n.height, n.x, n.y, "imageSize" in n.settings])).toEqual([["unknown.png", 300, 200, 320, 400, false]]);
    await until(() => c.nodes()[0]!._contentAssetId === "local_id2", 10_000);
  });
});
