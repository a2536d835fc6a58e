// The colour and relight tools as the picture node mounts them.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../../editor/context";
import { onFrameEvent } from "../../../editor/events";
import type { FrameServices } from "../../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../../editor/store";
import { useNode } from "../../../editor/useNode";
import { freshIndexedDb } from "../../../media/test-support";
import { PRESETS_KEY, readPresets } from "../colorAdjustPresets";
import { InputImageNode } from "../InputImageNode";

let store: EditorStore;
beforeEach(() => {
  freshIndexedDb();
  localStorage.clear();
  store = createEditorStore({ storage: null });
  for (const level of ["log", "warn", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const GRADED = "data:image/png;base64,R1JBREVE";
const ORIGINAL = "data:image/png;base64,T1JJR0lOQUw=";
const get = () => store.getState().nodes.find((n) => n.id === "p")!;

function Live() {
  const { node } = useNode("p");
  return node ? <InputImageNode node={node} isDark renderQuality="high" /> : null;
}

function mount(settings: Record<string, unknown>, content = GRADED) {
  const node: NodeRecord = { id: "p", type: "input-image", x: 0, y: 0, width: 260, height: 260, content, prompt: "", nodeName: "图", settings };
  store.getState().setNodes([node]);
  render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={{ isDark: true, compactModeIds: new Set<string>(), generateId: () => "id" } as unknown as FrameServices}>
        <Live />
      </FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
  fireEvent.mouseDown(screen.getByTestId("input-image-node"));
}
const toolbar = (action: string) => fireEvent.click(document.querySelector(`[data-toolbar-action="${action}"]`)!);
const picture = () => screen.getByTestId<HTMLImageElement>("input-image-picture");

describe("colour panel in the node", () => {
  it("previews the ungraded picture through the filter of the draft and keeps a closed panel's values as the draft", async () => {
    mount({ mediaType: "image", colorAdjustOriginal: ORIGINAL, colorAdjust: { exposure: 10 }, colorAdjustDraft: { temperature: 80 } });
    toolbar("colour");
    await screen.findByTestId("color-adjust-panel");
    await waitFor(() => expect(picture().style.filter).toBe("brightness(1) contrast(1) saturate(1) hue-rotate(12deg)"));
    expect(picture().getAttribute("src")).toBe(ORIGINAL);
    fireEvent.change(screen.getByLabelText("曝光"), { target: { value: "20" } });
    await waitFor(() => expect(picture().style.filter).toBe("brightness(1.14) contrast(1) saturate(1) hue-rotate(12deg)"));
    fireEvent.click(screen.getByTitle("关闭"));
    expect(screen.queryByTestId("color-adjust-panel")).toBeNull();
    expect(get().settings.colorAdjustDraft).toMatchObject({ temperature: 80, exposure: 20, light: 0 });
    expect(picture().style.filter).toBe("");
    expect(picture().getAttribute("src")).toBe(GRADED);
  });

  it("applying all-zero values only closes: the content and the grade stay", async () => {
    mount({ mediaType: "image" });
    toolbar("colour");
    await screen.findByTestId("color-adjust-panel");
    fireEvent.click(screen.getByText("应用调色"));
    expect(screen.queryByTestId("color-adjust-panel")).toBeNull();
    expect(get().content).toBe(GRADED);
    expect(get().settings).toEqual({ mediaType: "image" });
  });

  it("saves presets newest first with a dated default name; unreadable storage reads empty", async () => {
    localStorage.setItem(PRESETS_KEY, "{not json");
    mount({ mediaType: "image", colorAdjustDraft: { contrast: 30 } });
    toolbar("colour");
    await screen.findByTestId("color-adjust-panel");
    fireEvent.click(screen.getByRole("tab", { name: "方案" }));
    expect(screen.getByText("暂无方案，可先调节后保存")).toBeTruthy();
    fireEvent.click(screen.getByTitle("保存当前调色为方案"));
    fireEvent.change(screen.getByPlaceholderText("方案名称（可选）"), { target: { value: "  暖 " } });
    fireEvent.click(screen.getByTitle("保存当前调色为方案"));
    const list = readPresets();
    expect(list.map((p) => p.name)).toEqual(["暖", expect.stringMatching(/^方案 \d{4}\/\d{2}\/\d{2} \d{2}:\d{2}$/)]);
    expect(list[0]!.id).toMatch(/^preset_\d+_[0-9a-z]{6}$/);
    fireEvent.click(screen.getAllByTitle("删除方案")[0]!);
    expect(readPresets().map((p) => p.name)).not.toContain("暖");
    localStorage.setItem(PRESETS_KEY, JSON.stringify({ not: "a list" }));
    fireEvent.click(screen.getByRole("tab", { name: "调整" }));
    expect(readPresets()).toEqual([]);
  });
});

describe("relight panel in the node", () => {
  it("turns on with the default, confirms with the summary and relays it once under the node's event", async () => {
    const confirmed: unknown[] = [];
    const relayed: { prompt: string; timestamp: number; lightingSettings: unknown }[] = [];
    const stops = [onFrameEvent("lightingConfirmed", (d) => void confirmed.push(d)), onFrameEvent("inputImageLightingUpdated", (d) => void relayed.push(d))];
    mount({ mediaType: "image" });
    toolbar("relight");
    await screen.findByTestId("relight-panel");
    fireEvent.click(screen.getByRole("switch"));
    expect(get().settings.lighting).toEqual({ direction: "front", hardness: "soft", brightness: 80, color: "#ffffff", isActive: true });
    fireEvent.click(screen.getByRole("button", { name: "→ 右侧" }));
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    const settings = { direction: "right", hardness: "soft", brightness: 80, color: "#ffffff", isActive: true };
    expect(confirmed).toEqual([{ nodeId: "p", settings, prompt: "方向: 右侧光 | 光质: 柔光 | 光强: 80% | 颜色: #ffffff", timestamp: expect.any(Number) }]);
    expect(relayed).toEqual([{ nodeId: "p", lightingSettings: settings, prompt: "方向: 右侧光 | 光质: 柔光 | 光强: 80% | 颜色: #ffffff", timestamp: expect.any(Number) }]);
    expect(screen.queryByTestId("relight-panel")).toBeNull();
    // Closed, the node no longer relays.
    act(() => void window.dispatchEvent(new CustomEvent("lightingConfirmed", { detail: { nodeId: "p", settings, prompt: "", timestamp: 1 } })));
    expect(relayed).toHaveLength(1);
    stops.forEach((s) => s());
  });

  it("a fixed direction after a free one drops the free position", async () => {
    mount({ mediaType: "image", lighting: { direction: "custom", customPosition: { x: 1, y: 2, z: 3 }, hardness: "hard", brightness: 50, color: "#ff0000", isActive: true } });
    toolbar("relight");
    await screen.findByText("自由模式");
    fireEvent.click(screen.getByRole("button", { name: "↓ 底光" }));
    expect(get().settings.lighting).toEqual({ direction: "bottom", hardness: "hard", brightness: 50, color: "#ff0000", isActive: true });
  });
});
