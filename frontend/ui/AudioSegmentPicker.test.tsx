import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { tenths } from "../common/tenths";
import { AudioSegmentPicker } from "./AudioSegmentPicker";
import { clampEnd, clampStart, segmentAccepted } from "./audioSegment";

afterEach(() => vi.restoreAllMocks());

const BAR_WIDTH = 1000;

// jsdom decodes no audio: the element's metadata arrive as the browser would report them.
function loadMetadata(duration: number) {
  const audio = document.querySelector("audio");
  if (!audio) throw new Error("no audio element");
  Object.defineProperty(audio, "duration", { configurable: true, value: duration });
  act(() => {
    audio.dispatchEvent(new Event("loadedmetadata"));
  });
  const bar = screen.getByTestId("audio-segment-bar");
  bar.getBoundingClientRect = () => ({ left: 0, top: 0, width: BAR_WIDTH, height: 64, right: BAR_WIDTH, bottom: 64, x: 0, y: 0, toJSON: () => ({}) });
}

function open(props: Partial<Parameters<typeof AudioSegmentPicker>[0]> = {}) {
  const onConfirm = vi.fn();
  const onClose = vi.fn();
  const view = render(<AudioSegmentPicker audioFile={new Blob(["RIFF"], { type: "audio/wav" })} isOpen onClose={onClose} onConfirm={onConfirm} {...props} />);
  return { onConfirm, onClose, view };
}

// Clicks and drags land on the bar at a time, the bar standing for the whole file.
const at = (seconds: number, total: number) => (seconds / total) * BAR_WIDTH;
const summary = () => screen.getByTestId("audio-segment-summary").textContent;
const confirmButton = () => screen.getByRole("button", { name: "确认" });

function drag(handle: "start" | "end", seconds: number, total: number) {
  fireEvent.mouseDown(screen.getByTestId(`audio-segment-${handle}`));
  fireEvent.mouseMove(window, { clientX: at(seconds, total) });
  fireEvent.mouseUp(window);
}

describe("AudioSegmentPicker", () => {
  it("selects the first maxDuration seconds of a file and keeps the end minDuration after the start", () => {
    const { onConfirm, onClose } = open({ minDuration: 3, maxDuration: 15 });
    expect(screen.getByText("选择片段")).toBeInTheDocument();
    expect(screen.getByText("请选取 3s - 15s 内的音频内容。")).toBeInTheDocument();
    loadMetadata(10);
    expect(summary()).toBe("开始: 0.0 | 结束: 10.0 | 时长: 10.0s");
    expect(screen.getByTestId("audio-segment-length").textContent).toBe("已选: 10.0s✓");
    expect(screen.getByTestId("audio-segment-clock").textContent).toBe("00:00 / 00:10");
    expect(document.querySelectorAll("[data-testid=audio-segment-bar] .flex-1")).toHaveLength(120);

    drag("end", 2, 10);
    expect(summary()).toBe("开始: 0.0 | 结束: 3.0 | 时长: 3.0s");
    fireEvent.click(confirmButton());
    expect(onConfirm).toHaveBeenCalledWith(0, 3);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("counts 1.1 to 4.1 as 3.0 seconds and accepts it", () => {
    const { onConfirm } = open({ minDuration: 3, maxDuration: 15 });
    loadMetadata(10);
    drag("end", 4.1, 10);
    drag("start", 1.1, 10);
    expect(summary()).toBe("开始: 1.1 | 结束: 4.1 | 时长: 3.0s");
    expect(confirmButton()).toBeEnabled();
    fireEvent.click(confirmButton());
    const [start, end] = onConfirm.mock.calls[0] as [number, number];
    expect([tenths(start), tenths(end)]).toEqual([11, 41]);
  });

  it("lets the end move past start + maxDuration but refuses to confirm it", () => {
    open({ minDuration: 3, maxDuration: 15 });
    loadMetadata(40);
    expect(summary()).toBe("开始: 0.0 | 结束: 15.0 | 时长: 15.0s");
    // A click on the bar moves the nearer handle: here the end.
    fireEvent.click(screen.getByTestId("audio-segment-bar"), { clientX: at(20, 40) });
    expect(summary()).toBe("开始: 0.0 | 结束: 20.0 | 时长: 20.0s");
    expect(screen.getByTestId("audio-segment-length").textContent).toBe("已选: 20.0s✗");
    expect(confirmButton()).toBeDisabled();
  });

  it("keeps its bars while open, draws new ones on reopening, and revokes the file's URL on closing", () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    const file = new Blob(["RIFF"]);
    const props = { audioFile: file, onClose: () => {}, onConfirm: () => {} };
    const { rerender } = render(<AudioSegmentPicker {...props} isOpen />);
    loadMetadata(10);
    const heights = () => [...document.querySelectorAll<HTMLElement>("[data-testid=audio-segment-bar] .flex-1")].map((bar) => bar.style.height);
    const first = heights();
    drag("end", 5, 10);
    expect(heights()).toEqual(first);
    rerender(<AudioSegmentPicker {...props} isOpen={false} />);
    expect(revoke).toHaveBeenCalledTimes(1);
    rerender(<AudioSegmentPicker {...props} isOpen />);
    loadMetadata(10);
    expect(heights()).not.toEqual(first);
  });

  it("says an unreadable file cannot be read and offers no confirm", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    open();
    const audio = document.querySelector("audio");
    act(() => {
      audio?.dispatchEvent(new Event("error"));
    });
    expect(screen.getByRole("alert")).toHaveTextContent("无法读取音频文件");
    expect(confirmButton()).toBeDisabled();
    expect(console.error).toHaveBeenCalled();
  });

  it("closes from the backdrop and from 取消, and keeps mouse events from the canvas", () => {
    const canvasMouseDown = vi.fn();
    const onClose = vi.fn();
    render(
      <div onMouseDown={canvasMouseDown}>
        <AudioSegmentPicker audioFile={new Blob(["x"])} isOpen onClose={onClose} onConfirm={() => {}} />
      </div>,
    );
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(canvasMouseDown).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("audio-segment-backdrop"));
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("segment rules", () => {
  it.each<[string, () => number, number]>([
    ["the start stops minDuration before the end", () => clampStart(9, 10, 3), 7],
    ["the start never goes below 0", () => clampStart(-2, 2.5, 3), 0],
    ["a start exactly minDuration before the end, in tenths, stays", () => clampStart(1.1, 4.1, 3), 1.1],
    ["the end stops minDuration after the start", () => clampEnd(2, 0, 3, 10), 3],
    ["the end never passes the file's end", () => clampEnd(12, 0, 3, 10), 10],
    ["an end exactly minDuration after the start, in tenths, stays", () => clampEnd(4.1, 1.1, 3, 10), 4.1],
  ])("%s", (_what, value, expected) => {
    expect(value()).toBe(expected);
  });

  it.each<[number, number, boolean]>([
    [1.1, 4.1, true],
    [0, 2.94, false],
    [0, 2.96, true],
    [0, 15.04, true],
    [0, 15.06, false],
  ])("%d to %d accepted within 3-15: %s", (start, end, accepted) => {
    expect(segmentAccepted({ start, end }, 3, 15)).toBe(accepted);
  });
});
