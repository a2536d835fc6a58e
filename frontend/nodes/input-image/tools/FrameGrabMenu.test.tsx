import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../../editor/context";
import type { FrameServices } from "../../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../../editor/store";
import { useNode } from "../../../editor/useNode";
import { freshIndexedDb } from "../../../media/test-support";
import { VIDEO_FRAME_TIMEOUT_MS } from "../../../media/videoFrames";
import { InputImageNode } from "../InputImageNode";

let store: EditorStore;
let ids = 0;
const CLIP = "http://127.0.0.1:1/clip.mp4";
const FRAME = "data:image/jpeg;base64,/9j/AA==";
const videoNode: NodeRecord = {
  id: "v", type: "input-image", x: 100, y: 50, width: 400, height: 225, content: CLIP, prompt: "", nodeName: "视频", settings: { mediaType: "video", hasCustomSize: true },
};

beforeEach(() => {
  freshIndexedDb();
  store = createEditorStore({ storage: null });
  ids = 0;
  for (const level of ["log", "warn", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function Live() {
  const { node } = useNode("v");
  return node ? <InputImageNode node={node} isDark renderQuality="high" /> : null;
}

/** Mounts the video node, selects it and opens its frame menu. */
async function openMenu() {
  store.getState().setNodes([videoNode]);
  const services = { isDark: true, compactModeIds: new Set<string>(), reductionEnabled: false, generateId: () => `id-${++ids}` } as unknown as FrameServices;
  const view = render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}>
        <Live />
      </FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
  fireEvent.mouseDown(view.container.firstElementChild!);
  fireEvent.click(await screen.findByTitle("提取视频帧（首尾帧或当前画面）"));
  await screen.findByText("提取首尾帧");
  return view;
}

/** The grab's own elements: appended to the body, not the node's player. */
const grabVideos = () => [...document.querySelectorAll<HTMLVideoElement>("body > video")];

function answer(video: HTMLVideoElement, duration: number, seeked: boolean): number[] {
  const seeks: number[] = [];
  Object.defineProperty(video, "duration", { value: duration, configurable: true });
  Object.defineProperty(video, "currentTime", { set: (t: number) => void seeks.push(t), get: () => 0, configurable: true });
  video.dispatchEvent(new Event("loadedmetadata"));
  if (seeked) video.dispatchEvent(new Event("seeked"));
  return seeks;
}

describe("frame grabs from the toolbar", () => {
  it("first and last frame of a 10 s clip become two picture nodes to the right, the first selected", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage: () => {} } as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue(FRAME);
    await openMenu();
    fireEvent.click(screen.getByText("提取首尾帧"));
    expect(screen.getByTitle("提取中…")).toBeDisabled();
    await vi.waitFor(() => expect(grabVideos()).toHaveLength(1));
    act(() => void answer(grabVideos()[0]!, 10, false));
    await vi.waitFor(() => expect(grabVideos()).toHaveLength(2));
    const seeks = await act(async () => grabVideos().flatMap((v) => answer(v, 10, true)));
    expect(seeks[0]).toBe(0);
    expect(seeks[1]).toBeCloseTo(9.95, 6);
    await vi.waitFor(() => expect(store.getState().nodes).toHaveLength(3));
    const made = store.getState().nodes.slice(1);
    expect(made.map((n) => [n.nodeName, n.x, n.y, n.width, n.height, n.content, n.settings.mediaType, n.settings.hasCustomSize])).toEqual([
      ["首帧", 524, 50, 400, 225, FRAME, "image", undefined],
      ["尾帧", 948, 50, 400, 225, FRAME, "image", undefined],
    ]);
    expect(store.getState().selectedNodeId).toBe(made[0]!.id);
    expect(store.getState().connections).toEqual([]);
    expect(screen.getByTitle("提取视频帧（首尾帧或当前画面）")).not.toBeDisabled();
    expect(grabVideos()).toHaveLength(0);
  });

  it("a capture whose seek never completes times out, adds nothing and clears the busy flag", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await openMenu();
    vi.useFakeTimers();
    fireEvent.click(screen.getByText("提取当前帧"));
    expect(screen.getByTitle("提取中…")).toBeDisabled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
      answer(grabVideos()[0]!, 10, false);
      await vi.advanceTimersByTimeAsync(VIDEO_FRAME_TIMEOUT_MS);
    });
    expect(screen.getByTitle("提取视频帧（首尾帧或当前画面）")).not.toBeDisabled();
    expect(store.getState().nodes).toHaveLength(1);
    expect(grabVideos()).toHaveLength(0);
    expect(errors).toHaveBeenCalledWith("[InputImageNode] 提取视频当前帧失败:", expect.objectContaining({ message: "Video frame capture timed out" }));
  });
});
