import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import type { StoryboardShot } from "./shots";

// Each row asks for its model's durations once per drawing: the count tells which rows were drawn.
const drawn = vi.hoisted(() => new Map<string, number>());
vi.mock("../../generation/modelFamilies", async (original) => {
  const real = await original<typeof import("../../generation/modelFamilies")>();
  return {
    ...real,
    getDurationsForModel: (id: string, resolution?: string) => {
      drawn.set(id, (drawn.get(id) ?? 0) + 1);
      return real.getDurationsForModel(id, resolution);
    },
  };
});

const { StoryboardNode } = await import("./StoryboardNode");

let store: EditorStore;
const calls: unknown[][] = [];
const board = (shots: StoryboardShot[], extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id: "sb", type: "storyboard-node", x: 0, y: 0, width: 600, height: 500, content: "", prompt: "", settings: { shots }, nodeName: "分镜", ...extra,
});
const shotsNow = () => store.getState().nodes.find((n) => n.id === "sb")!.settings.shots as StoryboardShot[];

function services(extra: Partial<FrameServices> = {}): FrameServices {
  let ids = 0;
  return {
    apiConfigs: [
      { id: "sora-2", provider: "Sora", modelName: "sora-2", type: "Video", key: "", url: "" },
      { id: "veo3.1", provider: "Veo", modelName: "veo3.1", type: "Video", key: "", url: "" },
    ],
    generateId: () => `g${++ids}`,
    updateShot: (nodeId: string, shotId: string, patch: Record<string, unknown>) => {
      calls.push(["updateShot", shotId, patch]);
      const n = store.getState().nodes.find((x) => x.id === nodeId)!;
      store.getState().updateNodeSettings(nodeId, { shots: (n.settings.shots as StoryboardShot[]).map((s) => (s.id === shotId ? { ...s, ...patch } : s)) });
    },
    deleteShot: (nodeId: string, shotId: string) => {
      calls.push(["deleteShot", shotId]);
      store.getState().updateNodeSettings(nodeId, { shots: shotsNow().filter((s) => s.id !== shotId) });
    },
    generateSingleShot: async (_nodeId: string, shot: unknown) => void calls.push(["generate", (shot as StoryboardShot).id, Date.now()]),
    ...extra,
  } as unknown as FrameServices;
}

function show(shots: StoryboardShot[], extra: Partial<FrameServices> = {}, isDark = true) {
  store.getState().setNodes([board(shots)]);
  const frame = services(extra);
  const view = (dark: boolean) => (
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={frame}>
        <StoryboardNode node={store.getState().nodes[0]!} isDark={dark} renderQuality="high" />
      </FrameServicesContext.Provider>
    </EditorStoreContext.Provider>
  );
  const result = render(view(isDark));
  return { ...result, retheme: (dark: boolean) => result.rerender(view(dark)) };
}

const row = (id: string) => document.querySelector<HTMLElement>(`div[data-shot-id="${id}"]`)!;

beforeEach(() => {
  store = createEditorStore({ storage: null });
  calls.length = 0;
  drawn.clear();
  vi.spyOn(window, "alert").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("shot rows", () => {
  it("an edit draws its own row again, a theme change every row", async () => {
    const { retheme } = show([
      { id: "a", scene_index: 1, model: "sora-2" },
      { id: "b", scene_index: 2, model: "veo3.1" },
    ]);
    await screen.findAllByPlaceholderText("画面描述...");
    drawn.clear();
    fireEvent.change(within(row("b")).getByPlaceholderText("画面描述..."), { target: { value: "雨夜" } });
    expect(shotsNow()[1]!.description).toBe("雨夜");
    expect([drawn.get("sora-2") ?? 0, drawn.get("veo3.1") ?? 0]).toEqual([0, 1]);
    drawn.clear();
    retheme(false);
    expect([drawn.get("sora-2") ?? 0, drawn.get("veo3.1") ?? 0]).toEqual([1, 1]);
  });

  it("a row click makes it the active shot; the text fields carry the canvas marks", async () => {
    const setActiveShot = vi.fn();
    store.setState({ setActiveShot } as never);
    show([{ id: "a", scene_index: 1 }]);
    const description = await screen.findByPlaceholderText("画面描述...");
    fireEvent.click(row("a"));
    expect(setActiveShot).toHaveBeenCalledWith({ nodeId: "sb", shotId: "a" });
    description.focus();
    fireEvent.click(description);
    expect(document.activeElement).toBe(description);
    expect(description.dataset).toMatchObject({ nodeType: "storyboard", nodeId: "sb", shotId: "a", scrollable: "true" });
    expect(screen.getByPlaceholderText("等待生成提示词...").dataset.nodeType).toBe("storyboard-prompt");
    expect(document.querySelector(".storyboard-container")).not.toBeNull();
  });

  it("four dropped image files on a row with one image keep three; clearing a video sets the shot back to draft", async () => {
    show([
      { id: "a", scene_index: 1, image_url: "data:image/png;base64,AAAA" },
      { id: "v", scene_index: 2, video_url: "blob:video", status: "done" },
    ]);
    await screen.findAllByPlaceholderText("画面描述...");
    const files = [1, 2, 3, 4].map((i) => new File([`png${i}`], `${i}.png`, { type: "image/png" }));
    fireEvent.drop(row("a").querySelector("[data-shot-media]")!, { dataTransfer: { files, types: ["Files"], getData: () => "" } });
    await vi.waitFor(() => expect(shotsNow()[0]!.image_urls).toHaveLength(3));
    expect(shotsNow()[0]!.image_url).toBe("data:image/png;base64,AAAA");
    expect(row("v").querySelector("video")).not.toBeNull();
    fireEvent.click(within(row("v")).getByLabelText("清除视频"));
    expect(shotsNow()[1]).toMatchObject({ video_url: "", status: "draft" });
  });
});

describe("header actions", () => {
  it("one-click generation starts the eligible shots 400 ms apart, a stale running shot included", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "Date"] });
    show([
      { id: "a", scene_index: 1, prompt: "走" },
      { id: "b", scene_index: 2 },
      { id: "c", scene_index: 3, prompt: "跑", status: "generating" },
    ]);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    // Saved mid-run by an earlier page: nothing polls it, so it is a draft again.
    expect(within(row("c")).getByText("生成视频").closest("button")!.disabled).toBe(false);
    const start = Date.now();
    fireEvent.click(screen.getByText("一键生成"));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(calls.filter((c) => c[0] === "generate").map((c) => [c[1], (c[2] as number) - start])).toEqual([["a", 0], ["c", 400]]);
  });

  it("the range deletion refuses 2 to 9 on five shots and stays open; a valid range asks, then deletes", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    show([1, 2, 3, 4, 5].map((n) => ({ id: `s${n}`, scene_index: n })));
    fireEvent.click(await screen.findByText("表格"));
    fireEvent.click(screen.getByLabelText("选择镜头 1"));
    fireEvent.click(screen.getByText("批量删除"));
    const dialog = screen.getByRole("dialog");
    const [from, to] = within(dialog).getAllByRole("spinbutton");
    fireEvent.change(from!, { target: { value: "2" } });
    fireEvent.change(to!, { target: { value: "9" } });
    fireEvent.click(within(dialog).getByText("确认删除"));
    expect(window.alert).toHaveBeenCalledWith("请输入有效的镜号范围");
    expect(screen.getByRole("dialog")).toBe(dialog);
    fireEvent.change(to!, { target: { value: "4" } });
    fireEvent.click(within(dialog).getByText("确认删除"));
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(confirm).toHaveBeenCalledWith("确定要删除镜号 2 到 4 的 3 个镜头吗？");
    expect(shotsNow().map((s) => s.id)).toEqual(["s1", "s5"]);
  });

  it("hands the named video list to the app's downloader", async () => {
    const onDownloadStoryboardVideos = vi.fn();
    show([{ id: "a", scene_index: 1, description: "a/b:c", video_url: "blob:one" }, { id: "b", scene_index: 2 }], { onDownloadStoryboardVideos });
    const button = await screen.findByText("批量下载视频");
    expect(button.title).toBe("批量下载选中的图片/视频（保存到指定目录）");
    fireEvent.click(button);
    await vi.waitFor(() => expect(onDownloadStoryboardVideos).toHaveBeenCalledWith([{ url: "blob:one", name: "分镜_1_a_b_c.mp4" }]));
  });

  it("from text asks for a 3 by 4 grid for a custom count of 10 and shows the JSON it got", async () => {
    const table = { layout_specification: "3x4", total_shots: 1, shots: [{ shot_number: 1, prompt: "p" }] };
    const generateFromScript = vi.fn(async () => table);
    store.getState().setNodes([board([]), { id: "t", type: "text-node", x: 0, y: 0, width: 1, height: 1, content: "", prompt: "", nodeName: "文本", settings: { text: " 剧本 " } }]);
    store.getState().setConnections([{ id: "c", from: "t", to: "sb" }]);
    const frame = services({ generateFromScript });
    render(
      <EditorStoreContext.Provider value={store}>
        <FrameServicesContext.Provider value={frame}>
          <StoryboardNode node={store.getState().nodes[0]!} isDark renderQuality="high" />
        </FrameServicesContext.Provider>
      </EditorStoreContext.Provider>,
    );
    fireEvent.click(await screen.findByText("自定义"));
    fireEvent.click(screen.getByText("从文本生成"));
    await vi.waitFor(() => expect(generateFromScript).toHaveBeenCalledWith("sb", "剧本", { rows: 3, cols: 4 }, "gemini-3-pro-preview"));
    fireEvent.click(await screen.findByText("JSON Code"));
    expect(screen.getByTestId("storyboard-json").textContent).toBe(JSON.stringify(table, null, 2));
  });

  it("a history image dropped off the rows becomes a shot numbered after the largest", async () => {
    show([{ id: "a", scene_index: 1 }, { id: "c", scene_index: 3 }]);
    const body = await screen.findByTestId("storyboard-body");
    const payload = JSON.stringify({ type: "history-item", item: { type: "image", url: "https://h/x.png", prompt: "海" } });
    fireEvent.drop(body, { dataTransfer: { types: ["application/json"], files: [], getData: (t: string) => (t === "application/json" ? payload : "") } });
    expect(shotsNow()[2]).toMatchObject({ scene_index: 4, description: "海", image_urls: ["https://h/x.png"], image_url: "https://h/x.png", status: "idle" });
    fireEvent.drop(within(row("a")).getByPlaceholderText("画面描述..."), { dataTransfer: { types: ["application/json"], files: [], getData: () => payload } });
    expect(shotsNow()[0]!.image_urls).toEqual(["https://h/x.png"]);
  });
});
