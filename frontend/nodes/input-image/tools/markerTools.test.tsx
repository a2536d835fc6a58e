import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelConfig } from "../../../common/modelConfig";
import MarkerLayer from "./MarkerLayer";
import { MarkerEditor } from "./MarkerEditPanel";
import MultiAnglePanel from "./MultiAnglePanel";
import type { MarkerRecord } from "./toolProps";

const two: MarkerRecord[] = [
  { id: "a", x: 20, y: 20, label: "车" },
  { id: "b", x: 70, y: 70, label: "轮" },
];

let latest: MarkerRecord[] = [];
let edited: string[] = [];
function Layer({ initial = two, markerMode = true }: { initial?: MarkerRecord[]; markerMode?: boolean }) {
  const [markers, setMarkers] = useState(initial);
  latest = markers;
  return (
    <MarkerLayer
      markers={markers}
      area={{ width: 200, height: 100 }}
      naturalSize={null}
      markerMode={markerMode}
      mainLabel="小猫"
      isDark={false}
      onChange={setMarkers}
      onEditMarker={(m) => void edited.push(m.id)}
    />
  );
}

beforeEach(() => {
  latest = [];
  edited = [];
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width: 200, height: 100, right: 200, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
});
afterEach(() => vi.restoreAllMocks());

const point = (id: string) => document.querySelector(`[data-marker-point="${id}"]`)!;

describe("marker layer", () => {
  it("a deletion waits for the answer: 取消 keeps the marker, 删除 removes it and renumbers", async () => {
    const asked: string[] = [];
    let answer = false;
    vi.spyOn(window, "confirm").mockImplementation((q) => (asked.push(String(q)), Promise.resolve(answer)) as unknown as boolean);
    render(<Layer />);
    await act(async () => void fireEvent.contextMenu(point("a")));
    expect(asked).toEqual(["确定要删除这个标记点吗？"]);
    expect(latest.map((m) => m.id)).toEqual(["a", "b"]);
    answer = true;
    await act(async () => void fireEvent.contextMenu(point("a")));
    expect(latest).toMatchObject([{ id: "b", label: "1" }]);
  });

  it("a click on the layer places a marker and opens it; a click on a point only selects it", () => {
    render(<Layer />);
    fireEvent.click(point("b"));
    expect(latest).toHaveLength(2);
    expect(edited).toEqual(["b"]);
    fireEvent.click(screen.getByTestId("marker-layer"), { clientX: 50, clientY: 25 });
    expect(latest).toHaveLength(3);
    expect(latest[2]).toMatchObject({ x: 25, y: 25, label: "未分析", mainLabel: "小猫", radius: 0.05 });
    expect(edited).toEqual(["b", latest[2]!.id]);
  });

  it("outside marker mode nothing is placed and the keys are left alone", () => {
    render(<Layer markerMode={false} />);
    fireEvent.click(screen.getByTestId("marker-layer"), { clientX: 50, clientY: 25 });
    fireEvent.keyDown(window, { key: "Delete" });
    expect(latest).toHaveLength(2);
  });

  it("Delete removes the selected marker without asking; Backspace in a field of the panel only edits the text", () => {
    const confirm = vi.spyOn(window, "confirm");
    render(
      <>
        <Layer />
        <MarkerEditor marker={two[1]!} imageUrl="data:image/png;base64,x" isDark={false} apiConfigs={[]} globalApiKey="" onSave={() => {}} onClose={() => {}} />
      </>,
    );
    fireEvent.click(point("b"));
    fireEvent.keyDown(screen.getByPlaceholderText("例如：平衡车、汽车、建筑物..."), { key: "Backspace" });
    expect(latest).toHaveLength(2);
    fireEvent.keyDown(window, { key: "Delete" });
    expect(latest).toMatchObject([{ id: "a", label: "1" }]);
    expect(confirm).not.toHaveBeenCalled();
  });
});

describe("marker edit panel", () => {
  const marker: MarkerRecord = { id: "m", x: 10, y: 10, label: "未分析", activeLevel: "detail", mainLabel: "车", partLabel: "部件", detailLabel: "未分析" };

  it("without a chat model it says so and cannot analyse", () => {
    const image: ModelConfig = { id: "i", provider: "p", modelName: "img", type: "Image", key: "", url: "" };
    render(<MarkerEditor marker={marker} markers={[marker]} imageUrl="data:image/png;base64,x" isDark={false} apiConfigs={[image]} globalApiKey="" onSave={() => {}} onClose={() => {}} />);
    expect(screen.getByRole("option").textContent).toBe("未配置 Chat 模型");
    expect((screen.getByText("开始分析") as HTMLButtonElement).disabled).toBe(true);
  });

  it("saves each edit at once, and while an input method composes only 80 ms after the last change", () => {
    vi.useFakeTimers();
    try {
      const saved: MarkerRecord[] = [];
      render(<MarkerEditor marker={marker} imageUrl="" isDark={false} apiConfigs={[]} globalApiKey="" onSave={(m) => void saved.push(m)} onClose={() => {}} />);
      const detail = screen.getByPlaceholderText("例如：红色锚点图案、金属螺丝...");
      fireEvent.change(detail, { target: { value: "螺丝" } });
      expect(saved.at(-1)).toMatchObject({ detailLabel: "螺丝", label: "螺丝" });
      fireEvent.compositionStart(detail);
      fireEvent.change(detail, { target: { value: "螺丝l" } });
      fireEvent.change(detail, { target: { value: "螺丝lu" } });
      act(() => void vi.advanceTimersByTime(79));
      expect(saved).toHaveLength(1);
      act(() => void vi.advanceTimersByTime(1));
      expect(saved.at(-1)).toMatchObject({ detailLabel: "螺丝lu" });
      fireEvent.change(detail, { target: { value: "螺丝钉" } });
      fireEvent.compositionEnd(detail);
      expect(saved.at(-1)).toMatchObject({ detailLabel: "螺丝钉", label: "螺丝钉" });
      act(() => void vi.advanceTimersByTime(200));
      expect(saved).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("multi-angle panel", () => {
  it("取消 after slider moves keeps the edits and confirms nothing; 立即使用 confirms the config", () => {
    const changes: Record<string, unknown>[] = [];
    const confirmed: Record<string, unknown>[] = [];
    const closed = vi.fn();
    const panel = (
      <MultiAnglePanel nodeId="p" config={{ rotation: 0, tilt: 0, scale: 1, isActive: false }} isInViewport onChange={(c) => void changes.push(c)} onConfirm={(c) => void confirmed.push(c)} onClose={closed} />
    );
    const { unmount } = render(panel);
    fireEvent.change(screen.getByLabelText("旋转"), { target: { value: "360" } });
    expect(changes.at(-1)).toMatchObject({ rotation: 0, isActive: true });
    fireEvent.change(screen.getByLabelText("缩放"), { target: { value: "1.5" } });
    expect(screen.getByText("近 / 特写")).toBeTruthy();
    fireEvent.click(screen.getByText("取消"));
    expect(closed).toHaveBeenCalledTimes(1);
    expect(confirmed).toEqual([]);
    expect(changes.at(-1)).toMatchObject({ scale: 1.5, isActive: true });
    unmount();
    render(panel);
    fireEvent.click(screen.getByText("建筑/室内"));
    fireEvent.click(screen.getByText("立即使用"));
    expect(confirmed).toEqual([{ rotation: 0, tilt: 0, scale: 1, isActive: true, sceneMode: "architecture" }]);
  });

  it("a press outside closes it, a press on the dial leaves the toggling to the dial", () => {
    const closed = vi.fn();
    render(
      <>
        <button type="button" data-toolbar-action="multiAngle">dial</button>
        <MultiAnglePanel nodeId="p" config={{}} isInViewport onChange={() => {}} onConfirm={() => {}} onClose={closed} />
      </>,
    );
    fireEvent.mouseDown(screen.getByText("dial"));
    fireEvent.mouseDown(screen.getByText("多角度"));
    expect(closed).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.body);
    expect(closed).toHaveBeenCalledTimes(1);
  });
});

describe("marker edit panel and the node's list", () => {
  const base: MarkerRecord = { id: "m", x: 10, y: 10, label: "未分析", activeLevel: "detail", detailLabel: "未分析" };

  it("saves onto the marker as the list has it now, and closes once the marker is deleted", () => {
    const saved: MarkerRecord[] = [];
    const closed = vi.fn();
    const panel = (list: MarkerRecord[]) => (
      <MarkerEditor marker={base} markers={list} imageUrl="" isDark={false} apiConfigs={[]} globalApiKey="" onSave={(m) => void saved.push(m)} onClose={closed} />
    );
    const { rerender } = render(panel([{ ...base, x: 80, y: 5 }]));
    fireEvent.click(screen.getByText("✓ 保存 (Ctrl+Enter)"));
    expect(saved[0]).toMatchObject({ id: "m", x: 80, y: 5 });
    closed.mockClear();
    rerender(panel([]));
    expect(closed).toHaveBeenCalledTimes(1);
  });
});
