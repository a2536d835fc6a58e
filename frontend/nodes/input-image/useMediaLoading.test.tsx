import { Blob as NodeBlob } from "node:buffer";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import { fakeImageCanvas, resetFakeImageCanvas } from "../../media/test-image-canvas";
import { describeImage, fakeImage, recordConsole } from "../../media/test-support";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../shell/fake-shell";

vi.mock("../../media/imageCanvas", () => fakeImageCanvas);

// The set-up loaded the media modules before the stand-in canvas existed: load afresh.
vi.resetModules();
const { EditorStoreContext } = await import("../../editor/context");
const { createEditorStore } = await import("../../editor/store");
const { useNode } = await import("../../editor/useNode");
const { thumbnailStore } = await import("../../media/thumbnailStore");
const { useMediaLoading } = await import("./useMediaLoading");

const MiB = 1024 * 1024;

// A picture file whose bytes name its size (the fake canvas reads them), padded to `bytes`.
function pictureFile(name: string, type: string, width: number, height: number, bytes = 0): File {
  const head = `IMG:${width}:${height}:0;`;
  return new File([head + "x".repeat(Math.max(0, bytes - head.length))], name, { type });
}

// A node that had a graded picture, a custom size and ids of that picture's assets.
const staleNode = (over: Partial<NodeRecord> = {}): NodeRecord => ({
  id: "n1", type: "input-image", x: 0, y: 0, width: 260, height: 260, content: "data:image/png;base64,b2xk", prompt: "", nodeName: "旧图",
  _contentAssetId: "old-content",
  settings: {
    colorAdjust: { brightness: 10 }, colorAdjustOriginal: "data:image/png;base64,b3JpZw==", colorAdjustHideCompare: true,
    colorAdjustDraft: { brightness: 3 }, imageSize: "10×10", hasCustomSize: true, _assetId: "old-asset",
  },
  ...over,
});

let store: EditorStore;
let marks: string[];
let shell: FakeShell;
let logs: string[];
let answers: Record<string, (args: Record<string, unknown>) => unknown>;

function Body({ selected }: { selected: boolean }) {
  const { node } = useNode("n1");
  const loading = useMediaLoading(node!, { selected, markMeasured: (c) => marks.push(c) });
  return (
    <div data-testid="node" onDrop={loading.onDrop} onDragOver={loading.onDragOver}>
      {loading.fileInput}
      <button onClick={() => void loading.changeImage()}>更换图片</button>
    </div>
  );
}

function mount(node: NodeRecord = staleNode(), selected = true) {
  store.getState().setNodes([node, { ...staleNode(), id: "other" }]);
  return render(
    <EditorStoreContext.Provider value={store}>
      <Body selected={selected} />
    </EditorStoreContext.Provider>,
  );
}

const nodeNow = (id = "n1"): NodeRecord => store.getState().nodes.find((n) => n.id === id)!;
const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args ?? {});

function drop(files: File[], json = "") {
  fireEvent.drop(screen.getByTestId("node"), { dataTransfer: { files, getData: (t: string) => (t === "application/json" ? json : "") } });
}

function paste(clip: { file?: File; text?: string }) {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  const items = clip.file ? [{ kind: "file", type: clip.file.type, getAsFile: () => clip.file }] : [{ kind: "string", type: "text/plain", getAsFile: () => null }];
  Object.defineProperty(event, "clipboardData", { value: { items, getData: (t: string) => (t === "text/plain" ? (clip.text ?? "") : "") } });
  act(() => void window.dispatchEvent(event));
  return event;
}

/** Every load leaves none of the old picture's grade, size or asset ids; the unapplied draft stays. */
function expectNoStaleState(n: NodeRecord) {
  for (const key of ["colorAdjust", "colorAdjustOriginal", "colorAdjustHideCompare", "hasCustomSize"]) expect(n.settings, key).not.toHaveProperty(key);
  expect(n.settings._assetId).not.toBe("old-asset");
  expect(n).not.toHaveProperty("_contentAssetId");
  expect(n.settings.colorAdjustDraft).toEqual({ brightness: 3 });
}

beforeEach(() => {
  resetFakeImageCanvas();
  fakeImageCanvas.loadImageElement.mockImplementation((async (src: string) => {
    const d = await describeImage(src);
    return { naturalWidth: d.width, naturalHeight: d.height };
  }) as never);
  logs = recordConsole();
  store = createEditorStore();
  marks = [];
  answers = { get_system_memory_info: () => ({ total_memory_gb: 16, platform: "linux", message: "" }) };
  shell = installFakeShell((cmd, args) => {
    const answer = answers[cmd];
    if (!answer) throw `no such command: ${cmd}`;
    return answer(args ?? {});
  });
  localStorage.clear();
});

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete (performance as unknown as { memory?: unknown }).memory;
});

describe("dropping a file", () => {
  it.each([
    { what: "a 3 MiB PNG is shrunk to 2560 on its long side", file: pictureFile("big.png", "image/png", 4000, 3000, 3 * MiB), shrunkTo: [2560, 1920], name: "big", box: [320, 240] },
    { what: "a 12 MiB photo is shrunk to 1920", file: pictureFile("photo.jpg", "image/jpeg", 6000, 4000, 12 * MiB), shrunkTo: [1920, 1280], name: "photo", box: [320, 213] },
    { what: "a 1 MiB JPEG is read as it is", file: pictureFile("small.jpg", "image/jpeg", 900, 1000, MiB), shrunkTo: null, name: "small", box: [234, 260] },
    { what: "an upper-case picture ending with no MIME type is a picture", file: pictureFile("SHOT.PNG", "", 2000, 500, 100), shrunkTo: null, name: "SHOT", box: [600, 150] },
  ])("$what, fitted on load", async ({ file, shrunkTo, name, box }) => {
    mount();
    drop([file]);
    // Reading megabytes through jsdom's file reader is slow on a busy machine.
    await vi.waitFor(() => expect(nodeNow().width).toBe(box[0]), { timeout: 15_000 });
    const n = nodeNow();
    expect(n.height).toBe(box[1]);
    expect(n.nodeName).toBe(name);
    expect(n.settings).toMatchObject({ mediaType: "image", disableThumbnailCreationOnImport: true });
    expectNoStaleState(n);
    if (shrunkTo) {
      expect(n.content.startsWith("data:image/jpeg;base64,")).toBe(true);
      expect(fakeImageCanvas.encodeJpegBlob).toHaveBeenCalledWith(expect.anything(), shrunkTo[0], shrunkTo[1], 0.85);
      expect(n.settings.imageSize).toBe(`${shrunkTo[0]}×${shrunkTo[1]}`);
    } else {
      expect(fakeImageCanvas.decodeBlob).not.toHaveBeenCalled();
      expect(Buffer.from(n.content.slice(n.content.indexOf(",") + 1), "base64").toString()).toBe(await file.text());
    }
    // The load measured its own content, so the node's auto-fit leaves it alone.
    expect(marks).toEqual([n.content]);
  });

  it("sends a picture to the backend when the page's memory is tight, whatever its size", async () => {
    Object.defineProperty(performance, "memory", { value: { usedJSHeapSize: 80, jsHeapSizeLimit: 100 }, configurable: true });
    answers.process_large_data_kelv = () => Buffer.from("IMG:2560:1440:0;").toString("base64");
    mount();
    drop([pictureFile("wide.webp", "image/webp", 5000, 2812, 200)]);
    await vi.waitFor(() => expect(nodeNow().settings.imageSize).toBe("2560×1440"));
    const [args] = calls("process_large_data_kelv");
    expect(args?.operation).toBe("process_image");
    expect(JSON.parse(args?.options as string)).toEqual({ maxDimension: 2560, maxSize: 2 * MiB, quality: 0.85 });
    expect(nodeNow().content.startsWith("data:image/jpeg;base64,")).toBe(true);
  });

  it("reads the file itself when shrinking fails in the backend and in the page", async () => {
    Object.defineProperty(performance, "memory", { value: { usedJSHeapSize: 80, jsHeapSizeLimit: 100 }, configurable: true });
    answers.process_large_data_kelv = () => {
      throw "图片解码失败: unknown format";
    };
    fakeImageCanvas.decodeBlob.mockRejectedValueOnce(new Error("cannot decode"));
    mount();
    drop([pictureFile("odd.png", "image/png", 4000, 1000, 300)]);
    await vi.waitFor(() => expect(nodeNow().width).toBe(600));
    expect(logs.some((l) => l.startsWith("warn [InputImageNode] Kelv image processing failed, fallback to FileReader:"))).toBe(true);
    expect(nodeNow()).toMatchObject({ height: 150, nodeName: "odd", settings: { disableThumbnailCreationOnImport: true } });
    expect(nodeNow().content.startsWith("data:image/png;base64,")).toBe(true);
  });

  it("makes clip.OGG with no MIME type a video, not fitted by the load", async () => {
    mount();
    drop([new File(["ogg bytes"], "clip.OGG", { type: "" })]);
    await vi.waitFor(() => expect(nodeNow().settings.mediaType).toBe("video"));
    const n = nodeNow();
    expect([n.nodeName, n.width, n.height]).toEqual(["clip", 260, 260]);
    expect(n.settings).not.toHaveProperty("disableThumbnailCreationOnImport");
    expectNoStaleState(n);
    expect(marks).toEqual([]);
  });

  it("gives a video node that receives a picture the image kind after the size update", async () => {
    mount(staleNode({ settings: { mediaType: "video" } }));
    drop([pictureFile("p.png", "image/png", 100, 100, 50)]);
    await vi.waitFor(() => expect(nodeNow().settings.imageSize).toBe("100×100"));
    expect(nodeNow().settings.mediaType).toBe("image");
  });

  it("places a history item with its own asset id, named by its prompt's first line, fitted on load", async () => {
    mount();
    const url = fakeImage(1000, 1100);
    const item = { id: "h1", type: "image", url, prompt: "一只在月光下奔跑的小猫咪，背景是城市夜景色\n第二行", _assetId: "hist-asset" };
    drop([], JSON.stringify({ type: "history-item", item }));
    await vi.waitFor(() => expect(nodeNow().settings.imageSize).toBe("1000×1100"));
    const n = nodeNow();
    expect(n).toMatchObject({ content: url, nodeName: "一只在月光下奔跑的小猫咪，背景是城市夜景", width: 236, height: 260 });
    expect(n.settings).toMatchObject({ _blobUrl: url, _assetId: "hist-asset", mediaType: "image" });
    expectNoStaleState(n);
    expect(marks).toEqual([url]);
  });

  it.each([
    { what: "copies a history item's blob", reachable: true },
    { what: "uses the item's own URL when its blob cannot be copied", reachable: false },
  ])("$what, and keeps no asset id the item does not carry", async ({ reachable }) => {
    mount();
    // Node's own blobs: jsdom's cannot be read back through an object URL.
    const original = reachable ? URL.createObjectURL(new NodeBlob(["clip"], { type: "video/mp4" }) as unknown as Blob) : "blob:nothing-behind-it";
    drop([], JSON.stringify({ type: "history-item", item: { id: "h2", type: "video", url: original, prompt: "" } }));
    await vi.waitFor(() => expect(nodeNow().settings.mediaType).toBe("video"));
    const n = nodeNow();
    expect(n.content.startsWith("blob:")).toBe(true);
    expect(n.content !== original).toBe(reachable);
    expect(logs.some((l) => l.startsWith("warn Failed to create blob copy, using original URL:"))).toBe(!reachable);
    expect(n.settings._blobUrl).toBe(n.content);
    expect(n.settings).not.toHaveProperty("_assetId");
    expect(n.nodeName).toBe("旧图");
    expectNoStaleState(n);
    expect(marks).toEqual([]);
  });

  it("goes on with the files after unreadable JSON, and leaves the node alone with nothing to load", async () => {
    mount();
    drop([], "{not json");
    await vi.waitFor(() => expect(logs).toContainEqual("warn No file in drop event"));
    expect(logs.some((l) => l.startsWith("error Failed to parse history item data:"))).toBe(true);
    expect(nodeNow()).toEqual(staleNode());
    drop([new File(["a"], "song.mp3", { type: "audio/mpeg" })], "{not json");
    await vi.waitFor(() => expect(nodeNow().settings.mediaType).toBe("audio"));
  });
});

describe("pasting", () => {
  it("ignores a paste while another node is selected, and one the canvas already took", async () => {
    mount(staleNode(), false);
    const event = paste({ file: pictureFile("p.png", "image/png", 10, 10) });
    expect(event.defaultPrevented).toBe(false);
    cleanup();
    mount();
    const taken = (e: Event) => e.preventDefault();
    window.addEventListener("paste", taken, { capture: true });
    try {
      paste({ file: pictureFile("p.png", "image/png", 10, 10) });
    } finally {
      window.removeEventListener("paste", taken, { capture: true });
    }
    await new Promise((r) => setTimeout(r, 20));
    expect(nodeNow()).toEqual(staleNode());
  });

  it("loads a pasted file and stops the paste; the box is left to auto-fit", async () => {
    mount();
    const event = paste({ file: new File(["v"], "rec.webm", { type: "" }) });
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(nodeNow().settings.mediaType).toBe("video"));
    expect(nodeNow()).toMatchObject({ nodeName: "rec", width: 260, height: 260, settings: { disableThumbnailCreationOnImport: true } });
    expectNoStaleState(nodeNow());
    expect(marks).toEqual([]);
  });

  it.each([
    { text: "/Users/a/b.png", path: "/Users/a/b.png", answer: fakeImage(40, 40), kind: "image" },
    { text: "file:///Users/a/my%20song.MP3", path: "/Users/a/my song.MP3", answer: "data:application/octet-stream;base64,AAAA", kind: "audio" },
    { text: "D:\\clips\\x.mkv", path: "D:\\clips\\x.mkv", answer: "data:application/octet-stream;base64,AAAA", kind: "video" },
  ])("reads the pasted path $text through the backend, keeping the name", async ({ text, path, answer, kind }) => {
    answers.read_file_as_base64 = () => answer;
    mount();
    paste({ text });
    await vi.waitFor(() => expect(nodeNow().content).toBe(answer));
    expect(calls("read_file_as_base64")).toEqual([{ filePath: path }]);
    expect(nodeNow()).toMatchObject({ nodeName: "旧图", width: 260, settings: { mediaType: kind, disableThumbnailCreationOnImport: true } });
    expectNoStaleState(nodeNow());
  });

  it("ignores other text, and logs a path it cannot read", async () => {
    answers.read_file_as_base64 = () => {
      throw "读取文件失败: No such file or directory";
    };
    mount();
    paste({ text: "just some words" });
    paste({ text: "/gone/a.png" });
    await vi.waitFor(() => expect(logs.some((l) => l.startsWith("error Failed to load file from path:"))).toBe(true));
    expect(calls("read_file_as_base64")).toEqual([{ filePath: "/gone/a.png" }]);
    expect(nodeNow()).toEqual(staleNode());
  });
});

describe("the picker and the open dialog", () => {
  it("fits a 2000×500 picture from the picker to 600×150 and clears the input", async () => {
    mount();
    const input = screen.getByTestId<HTMLInputElement>("input-image-file");
    expect(input.accept.startsWith("image/*,")).toBe(true);
    fireEvent.change(input, { target: { files: [pictureFile("wide.png", "image/png", 2000, 500, 64)] } });
    await vi.waitFor(() => expect(nodeNow().width).toBe(600));
    expect(nodeNow()).toMatchObject({ height: 150, nodeName: "wide", settings: { mediaType: "image", imageSize: "2000×500" } });
    expect(nodeNow().settings).not.toHaveProperty("disableThumbnailCreationOnImport");
    expectNoStaleState(nodeNow());
    expect(input.value).toBe("");
  });

  it("leaves the box alone when its measurement comes back after a later load", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const measure = fakeImageCanvas.loadImageElement.getMockImplementation()!;
    fakeImageCanvas.loadImageElement.mockImplementationOnce((async (src: string) => {
      await gate;
      return (measure as (s: string) => Promise<unknown>)(src);
    }) as never);
    mount();
    fireEvent.change(screen.getByTestId("input-image-file"), { target: { files: [pictureFile("wide.png", "image/png", 2000, 500, 64)] } });
    await vi.waitFor(() => expect(nodeNow().nodeName).toBe("wide"));
    drop([new File(["v"], "clip.mp4", { type: "video/mp4" })]);
    await vi.waitFor(() => expect(nodeNow().settings.mediaType).toBe("video"));
    release();
    await new Promise((r) => setTimeout(r, 20));
    expect([nodeNow().width, nodeNow().height]).toEqual([260, 260]);
    expect(nodeNow().settings).not.toHaveProperty("imageSize");
  });

  it("gives a picked video its file name and no box", async () => {
    mount(staleNode({ settings: { mediaType: "video" } }));
    const input = screen.getByTestId<HTMLInputElement>("input-image-file");
    expect(input.accept).toBe("video/*,.mp4,.webm,.mov,.avi,.mkv,.flv,.ogg");
    fireEvent.change(input, { target: { files: [new File(["v"], "trip.mov", { type: "video/quicktime" })] } });
    await vi.waitFor(() => expect(nodeNow().videoFileName).toBe("trip.mov"));
    expect(nodeNow()).toMatchObject({ nodeName: "trip", width: 260, settings: { mediaType: "video" } });
  });

  it("loads the dialog's picture, remembers its folder and stores thumbnails after 500 ms", async () => {
    const thumbs = vi.spyOn(thumbnailStore, "storeWithThumbnails").mockResolvedValue();
    localStorage.setItem("input_image_last_dir", "C:\\old");
    answers["plugin:dialog|open"] = () => "C:\\x\\y.png";
    answers.read_file_as_base64 = () => fakeImage(2000, 500);
    mount();
    fireEvent.click(screen.getByText("更换图片"));
    await vi.waitFor(() => expect(nodeNow().width).toBe(600));
    expect(calls("plugin:dialog|open")).toEqual([
      { multiple: false, directory: false, title: "选择图片", defaultPath: "C:\\old", filters: [{ name: "图片", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp"] }] },
    ]);
    expect(localStorage.getItem("input_image_last_dir")).toBe("C:\\x");
    expect(nodeNow()).toMatchObject({ nodeName: "y", _localFilePath: "C:\\x\\y.png", height: 150, settings: { mediaType: "image" } });
    expectNoStaleState(nodeNow());
    await vi.waitFor(() => expect(thumbs).toHaveBeenCalledWith("n1", fakeImage(2000, 500)));
  });

  it("leaves a .bmp the backend could not type to auto-fit, without thumbnails", async () => {
    const thumbs = vi.spyOn(thumbnailStore, "storeWithThumbnails").mockResolvedValue();
    answers["plugin:dialog|open"] = () => "/pics/scan.bmp";
    answers.read_file_as_base64 = () => "data:application/octet-stream;base64,Qk0=";
    mount();
    fireEvent.click(screen.getByText("更换图片"));
    await vi.waitFor(() => expect(nodeNow().content).toBe("data:application/octet-stream;base64,Qk0="));
    expect(nodeNow()).toMatchObject({ nodeName: "scan", width: 260, settings: { mediaType: "image" } });
    expect(marks).toEqual([]);
    await new Promise((r) => setTimeout(r, 600));
    expect(thumbs).not.toHaveBeenCalled();
  });

  it("ends quietly on a cancelled dialog and leaves the node as it was when reading fails", async () => {
    answers["plugin:dialog|open"] = () => null;
    mount();
    fireEvent.click(screen.getByText("更换图片"));
    await vi.waitFor(() => expect(calls("plugin:dialog|open")).toHaveLength(1));
    answers["plugin:dialog|open"] = () => "/pics/a.png";
    answers.read_file_as_base64 = () => {
      throw "读取文件失败: Permission denied";
    };
    fireEvent.click(screen.getByText("更换图片"));
    await vi.waitFor(() => expect(logs.some((l) => l.startsWith("error [InputImageNode] handleChangeImage failed:"))).toBe(true));
    expect(calls("read_file_as_base64")).toHaveLength(1);
    expect(nodeNow()).toEqual(staleNode());
  });

  it("opens the page's picker outside the shell", async () => {
    removeFakeShell();
    mount();
    const click = vi.spyOn(screen.getByTestId<HTMLInputElement>("input-image-file"), "click").mockImplementation(() => {});
    fireEvent.click(screen.getByText("更换图片"));
    await vi.waitFor(() => expect(click).toHaveBeenCalled());
  });
});
