import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createRef, useState } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { dispatchFrameEvent, onFrameEvent } from "../editor/events";
import type { HistoryItem } from "../editor/types";
import { assetStore } from "../media/assetStore";
import { contentStore, CONTENT_REF_PREFIX } from "../media/contentStore";
import HistoryPanel, { type HistoryPanelProps } from "./HistoryPanel";
import { CANCELLED_TEXT } from "./history/cardText";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

const seed: HistoryItem[] = [
  { id: "g1", type: "video", status: "generating", progress: 40, remoteTaskId: "r1", prompt: "一只猫", modelName: "Kling O1", time: "10:00" },
  { id: "c1", type: "image", status: "completed", url: "https://x/a.png", prompt: "狗", modelName: "Flux", durationMs: 12_345, generationTime: "42.0s", width: 512, height: 512 },
  { id: "c1", type: "image", status: "completed", url: "https://x/dup.png" },
];

function Harness(extra: Partial<HistoryPanelProps> & { initial?: HistoryItem[] }) {
  const [history, setHistory] = useState<HistoryItem[]>(extra.initial ?? seed);
  return (
    <HistoryPanel
      isDark isOpen isFloating={false} onFloat={vi.fn()} onDock={vi.fn()} onClose={vi.fn()}
      history={history} setHistory={setHistory} setLightboxItem={vi.fn()} setLightboxOpen={vi.fn()} onOpenBatchManage={vi.fn()}
      setHistoryContextMenu={vi.fn()} {...extra}
    />
  );
}
const card = (id: string) => document.querySelector<HTMLElement>(`[data-history-id="${id}"]`)!;

it("shows each id once with one warning, and the card texts", async () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  render(<Harness />);
  await act(async () => {});
  expect(document.querySelectorAll('[data-history-id="c1"]')).toHaveLength(1);
  expect(warn.mock.calls.filter((c) => c[0] === "[HistoryPanel] Duplicate history item detected:")).toHaveLength(1);
  expect(card("g1")).toHaveTextContent("生成中...");
  expect(card("g1")).toHaveTextContent("**一只猫");
  expect(card("c1")).toHaveTextContent("12.3s");
  expect(card("c1")).toHaveTextContent("42.0s");
  // No cached thumbnail: the sign, and a double-click still opens the picture.
  expect(await within(card("c1")).findByTitle("缩略图未就绪，双击查看原图")).toBeInTheDocument();
});

it("cancelling polling tells the engine and marks the card failed", async () => {
  const seen: unknown[] = [];
  const stop = onFrameEvent("cancelPolling", (d) => seen.push(d));
  render(<Harness />);
  fireEvent.click(within(card("g1")).getByTitle("取消轮询（仅停止前端轮询）"));
  expect(seen).toEqual([{ taskId: "g1" }]);
  expect(card("g1")).toHaveTextContent(CANCELLED_TEXT);
  expect(card("g1").dataset.status).toBe("failed");
  stop();
  await act(async () => {});
});

it("a Kling O1 completion for the item's id completes its card", async () => {
  render(<Harness />);
  act(() => dispatchFrameEvent("klingO1VideoComplete", { taskId: "g1" }));
  expect(card("g1").dataset.status).toBe("completed");
  await act(async () => {});
});

it("a right-click opens the history menu at the pointer on the canvas", async () => {
  const setHistoryContextMenu = vi.fn();
  const canvasRef = createRef<HTMLDivElement>();
  render(
    <>
      <div ref={canvasRef} />
      <Harness setHistoryContextMenu={setHistoryContextMenu} canvasRef={canvasRef} view={{ x: -100, y: 20, zoom: 2 }} />
    </>,
  );
  fireEvent.contextMenu(card("c1"), { clientX: 300, clientY: 220 });
  expect(setHistoryContextMenu).toHaveBeenCalledWith(expect.objectContaining({ visible: true, x: 300, y: 220, worldX: 200, worldY: 100, item: expect.objectContaining({ id: "c1" }) }));
  await act(async () => {});
});

it("deleting a card removes its stored media and the item", async () => {
  const del = vi.spyOn(assetStore, "deleteAssets");
  render(<Harness />);
  fireEvent.click(within(card("c1")).getByTitle("删除（含本地缓存的缩略图与原图/视频/音频）"));
  await waitFor(() => expect(document.querySelector('[data-history-id="c1"]')).toBeNull());
  expect(del).toHaveBeenCalledWith(expect.arrayContaining(["c1", "thumb_c1", "preview_c1"]));
});

it("a drag carries the item with its shown address", async () => {
  render(<Harness />);
  const data: Record<string, string> = {};
  const dataTransfer = { setData: (k: string, v: string) => (data[k] = v), setDragImage: vi.fn(), effectAllowed: "" };
  fireEvent.dragStart(card("c1"), { dataTransfer });
  expect(JSON.parse(data["application/json"]!)).toEqual({ type: "history-item", item: expect.objectContaining({ id: "c1", url: "https://x/a.png", type: "image", width: 512 }) });
  expect(dataTransfer.setDragImage).toHaveBeenCalledWith(expect.any(HTMLImageElement), 40, 40);
  await act(async () => {});
});

it("floats in the floating frame with its stored bounds, and docks again from its header", async () => {
  const onDock = vi.fn();
  localStorage.setItem("historyPanelFloatBounds", JSON.stringify({ x: 30, y: 80, w: 360, h: 500 }));
  render(<Harness isFloating onDock={onDock} initial={[]} />);
  const frame = screen.getByTestId("history-panel-floating");
  expect(frame.style.left).toBe("30px");
  expect(frame).toHaveTextContent("暂无生成历史");
  fireEvent.click(screen.getByTitle("收起为侧边栏"));
  expect(onDock).toHaveBeenCalled();
  await act(async () => {});
});

it("a stored reference loads its original: the lightbox gets the stored picture, not the reference", async () => {
  const picture = "data:image/png;base64,iVBORw0KGgo=";
  const id = await contentStore.store(picture);
  const setLightboxItem = vi.fn();
  render(<Harness setLightboxItem={setLightboxItem} initial={[{ id: "s1", type: "image", status: "completed", url: `${CONTENT_REF_PREFIX}${id}` }]} />);
  await waitFor(() => {
    fireEvent.doubleClick(card("s1"));
    expect(setLightboxItem).toHaveBeenLastCalledWith(expect.objectContaining({ url: picture }));
  });
});
