import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStore } from "zustand";
import type { ModelConfig } from "../common/modelConfig";
import type { NodeRecord } from "../common/records";
import type { ChatAttachment, RunExpandImage } from "../editor/nodeComponentProps";
import { createEditorStore, type EditorStore } from "../editor/store";
import { splitGridImage } from "../media/imageSplit";
import { fakeImage } from "../media/test-support";
import { HIDDEN_MENUS, type PreviewContextMenuState } from "./canvasMenus";
import PreviewContextMenu from "./PreviewContextMenu";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);
vi.mock("../media/imageSplit", async (original) => {
  const real = await original<typeof import("../media/imageSplit")>();
  return { ...real, splitGridImage: vi.fn(real.splitGridImage) };
});

const source: NodeRecord = { id: "pv", type: "preview", x: 100, y: 50, width: 400, height: 300, content: "", prompt: "", settings: {}, nodeName: "海报" };
const picture = (id: string): NodeRecord => ({ id, type: "input-image", x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id });

let store: EditorStore;
let menu: PreviewContextMenuState;
let files: ChatAttachment[];
let busy: Array<string | null>;

function Harness({ expand, selected = new Set<string>() }: { item: Record<string, unknown>; expand?: boolean; selected?: ReadonlySet<string> }) {
  const s = useStore(store);
  let id = 0;
  const extra = expand ? { runExpandImage: (() => Promise.resolve(null)) as RunExpandImage, imageConfigs: [{ id: "m" } as ModelConfig] } : {};
  return (
    <PreviewContextMenu
      isDark={false}
      nodes={s.nodes}
      setNodes={s.setNodes}
      generateId={() => `g${++id}-${Math.random().toString(36).slice(2, 7)}`}
      previewContextMenu={menu}
      setPreviewContextMenu={(next) => {
        menu = typeof next === "function" ? next(menu) : next;
      }}
      setCroppingNodeId={(v) => void busy.push(typeof v === "function" ? null : v)}
      view={{ x: 0, y: 0, zoom: 1 }}
      selectedNodeIds={selected}
      setConnections={s.setConnections}
      history={[]}
      setHistory={s.setHistory}
      setLightboxItem={() => {}}
      setLightboxOpen={() => {}}
      toastSuccess={() => {}}
      toastError={() => {}}
      setChatFiles={(update) => {
        files = typeof update === "function" ? update(files) : update;
      }}
      setIsChatOpen={() => {}}
      {...extra}
    />
  );
}

const open = (item: Record<string, unknown>) => {
  menu = { visible: true, x: 10, y: 20, item: { sourceNode: source, ...item } };
  return item;
};
const labels = () => [...document.querySelectorAll('[data-testid="preview-context-menu"] > [role="menuitem"], [data-testid="preview-context-menu"] > div > [role="menuitem"]')].map((e) => e.textContent);

beforeEach(() => {
  store = createEditorStore({ storage: null });
  store.getState().setNodes([source]);
  files = [];
  busy = [];
  vi.spyOn(window, "alert").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("entries", () => {
  it.each([
    ["one picture", { url: "https://h/a.png", type: "image" }, false, ["发送到当前对话", "发送到画布", "缩图", "发送到Eagle端", "拆切功能›"]],
    ["three selected pictures, with outpainting offered", { url: "a", type: "image", selectedUrls: ["a", "b", "c"] }, true,
      ["发送到当前对话", "发送到画布 (3张)", "缩图", "发送到Eagle端", "智能扩图", "拆切功能›"]],
    ["a video", { url: "https://h/v.mp4", type: "video" }, false, ["发送到当前对话", "发送到画布", "发送到Eagle端", "提取首尾帧", "提取当前帧", "拆切功能›"]],
  ])("for %s", (_name, item, expand, expected) => {
    render(<Harness item={open(item)} expand={expand} />);
    expect(labels()).toEqual(expected);
  });
});

describe("actions", () => {
  it("attaches an audio result to the chat as a file", async () => {
    render(<Harness item={open({ url: "https://h/song.mp3", type: "audio" })} />);
    fireEvent.click(screen.getByText("发送到当前对话"));
    expect(menu).toEqual(HIDDEN_MENUS.preview);
    await waitFor(() => expect(files).toHaveLength(1));
    expect(files[0]).toMatchObject({ type: "application/octet-stream", content: "https://h/song.mp3", isImage: false, isVideo: false, isAudio: false, fileExt: "file" });
    expect(files[0]!.name).toMatch(/^Preview-\d+\.file$/);
  });

  it.each([
    [2000, 1000, { width: 260, height: 130 }, "1024×512"],
    [2000, 200, { width: 803, height: 80 }, "1024×102"],
  ])("places the working copy of a %i×%i picture as a %o node beside the preview", async (w, h, box, size) => {
    render(<Harness item={open({ url: fakeImage(w, h), type: "image" })} />);
    fireEvent.click(screen.getByText("缩图"));
    await waitFor(() => expect(store.getState().nodes).toHaveLength(2));
    expect(store.getState().nodes[1]).toMatchObject({ type: "input-image", x: 520, y: 50, ...box, settings: { hasCustomSize: true, imageSize: size } });
  });

  const cells = (n: number) => Array.from({ length: n }, () => ({ url: fakeImage(300, 300), width: 300, height: 300 }));

  it("adds nothing and shows no alert when a 5x5 cut yields 24 cells", async () => {
    vi.mocked(splitGridImage).mockResolvedValueOnce(cells(24));
    render(<Harness item={open({ url: fakeImage(500, 500), type: "image" })} />);
    fireEvent.click(screen.getByText("拆切功能"));
    fireEvent.click(screen.getByText("5x5拆分镜头"));
    await waitFor(() => expect(busy).toEqual(["pv", null]));
    expect(store.getState().nodes).toHaveLength(1);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it.each([
    ["fills nine selected picture nodes in place", 9, 10],
    ["adds nine nodes beside the preview with eight selected", 8, 18],
  ])("nine-grid cut %s", async (_name, selectedCount, total) => {
    const targets = Array.from({ length: selectedCount }, (_, i) => picture(`t${i}`));
    store.getState().setNodes([source, ...targets]);
    vi.mocked(splitGridImage).mockResolvedValueOnce(cells(9));
    render(<Harness item={open({ url: fakeImage(900, 900), type: "image" })} selected={new Set(targets.map((t) => t.id))} />);
    fireEvent.click(screen.getByText("拆切功能"));
    fireEvent.click(screen.getByText("九宫格拆切"));
    await waitFor(() => expect(busy).toEqual(["pv", null]));
    const nodes = store.getState().nodes;
    expect(nodes).toHaveLength(total);
    if (selectedCount === 9) expect(nodes.slice(1).every((n) => n.content.startsWith("blob:") && typeof n.settings._assetId === "string")).toBe(true);
    else expect(nodes.slice(9).map((n) => [n.nodeName, n.x])).toEqual(expect.arrayContaining([["海报_1", 524]]));
  });
});
