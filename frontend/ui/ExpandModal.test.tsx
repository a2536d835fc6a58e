import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelConfig } from "../common/modelConfig";
import type { RunExpandImage } from "../editor/nodeComponentProps";
import { fakeImage } from "../media/test-support";
import ExpandModal, { type ExpandModalProps } from "./ExpandModal";

const model = (id: string, provider = id): ModelConfig => ({ id, provider, modelName: id, type: "Image", key: "", url: "" });
const picture = fakeImage(1000, 500);

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function open(over: Partial<ExpandModalProps> = {}) {
  const calls = { start: vi.fn(), success: vi.fn(), error: vi.fn(), close: vi.fn() };
  const run = vi.fn<RunExpandImage>(() => Promise.resolve(["https://result/1.png"]));
  render(
    <ExpandModal
      isOpen
      imageUrl={picture}
      imageConfigs={[model("gpt-image", "OpenAI")]}
      onClose={calls.close}
      onStart={calls.start}
      onSuccess={calls.success}
      onError={calls.error}
      runExpandImage={run}
      {...over}
    />,
  );
  return { calls, run };
}

/** The hidden measuring image reports its natural size, as a real one would on load. */
async function loadPicture(width: number, height: number) {
  const img = await screen.findByTestId("expand-measure");
  Object.defineProperty(img, "naturalWidth", { value: width });
  Object.defineProperty(img, "naturalHeight", { value: height });
  fireEvent.load(img);
  return screen.findByTestId("expand-frame");
}

describe("the expand dialog", () => {
  it("sends a 1000×500 picture at Auto with scales 2 × 1.5 and the default prompt, then reports the result", async () => {
    const { calls, run } = open();
    expect(screen.getByText("加载预览中…")).toBeInTheDocument();
    const frame = await loadPicture(1000, 500);
    fireEvent.click(screen.getByText("2x"));
    // At 2 × 2 the 760 × 380 frame is shown at 420 × 210; half the base height (95 px) is 52.5 px on screen.
    vi.spyOn(frame, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ x: 0, y: 0, width: 420, height: 210 }));
    fireEvent.mouseDown(screen.getByTestId("expand-handle-bottom"), { clientX: 210, clientY: 210 });
    fireEvent.mouseMove(window, { clientX: 210, clientY: 157.5 });
    fireEvent.mouseUp(window);
    expect(await screen.findByText("2.0 × 1.5")).toBeInTheDocument();
    fireEvent.click(screen.getByText("生成"));
    expect(calls.start).toHaveBeenCalledWith("gpt-image", "OpenAI");
    expect(calls.close).toHaveBeenCalled();
    expect(run).toHaveBeenCalledWith(picture, "Auto", "基于原图自然扩展画面，保持风格一致", expect.objectContaining({ id: "gpt-image" }), 1.5, 2, 1.5, "2K");
    await waitFor(() => expect(calls.success).toHaveBeenCalledWith(["https://result/1.png"], "gpt-image", "OpenAI"));
    expect(calls.error).not.toHaveBeenCalled();
  });

  it.each<[string, () => Promise<string[] | null>, string]>([
    ["an empty list", () => Promise.resolve([]), "扩图未返回结果"],
    ["no list", () => Promise.resolve(null), "扩图未返回结果"],
    ["a rejection", () => Promise.reject(new Error("HTTP 500")), "HTTP 500"],
    ["a rejection without a message", () => Promise.reject(new Error("")), "扩图失败"],
  ])("reports %s as an error", async (_name, answer, message) => {
    const { calls } = open({ runExpandImage: vi.fn(answer) });
    fireEvent.change(screen.getByPlaceholderText("不填将使用：基于原图自然扩展画面，保持风格一致"), { target: { value: "  sea  " } });
    fireEvent.click(screen.getByText("生成"));
    await waitFor(() => expect(calls.error).toHaveBeenCalledWith(message));
    expect(calls.success).not.toHaveBeenCalled();
  });

  it("keeps the chosen ratio only while the model offers it and labels official providers", async () => {
    open({ imageConfigs: [model("gemini-3.1-flash-image-preview", "Gemini"), model("jimeng-4.5", "Seedream")] });
    expect(screen.getByRole("option", { name: "Seedream Official" })).toBeInTheDocument();
    expect(screen.getByText("分辨率：")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Auto", { selector: "button" }));
    fireEvent.click(screen.getByRole("option", { name: "1:4" }));
    fireEvent.click(screen.getByText("2K", { selector: "button" }));
    fireEvent.click(screen.getByRole("option", { name: "512px" }));
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "jimeng-4.5" } });
    // The jimeng entry offers neither: each falls back to the first of its own options.
    await waitFor(() => expect(screen.queryByText("1:4", { selector: "button" })).toBeNull());
    expect(screen.getByText("Auto", { selector: "button" })).toBeInTheDocument();
    expect(screen.getByText("2K", { selector: "button" })).toBeInTheDocument();
  });

  it.each<[string, ModelConfig[]]>([["no image model", []], ["no listed image model", [model("flux-kontext")]]])("with %s, 生成 is disabled", (_n, configs) => {
    const { run } = open({ imageConfigs: configs });
    expect(screen.getByText("生成")).toBeDisabled();
    expect(screen.queryByText("使用模型")).toBeNull();
    expect(run).not.toHaveBeenCalled();
  });

  it("closes from the backdrop, but not on the click that ends a handle drag", async () => {
    const { calls } = open();
    const frame = await loadPicture(1000, 500);
    vi.spyOn(frame, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ width: 420, height: 210 }));
    const backdrop = screen.getByTestId("expand-modal");
    fireEvent.mouseDown(screen.getByTestId("expand-handle-right"), { clientX: 0, clientY: 0 });
    fireEvent.mouseUp(window);
    fireEvent.click(backdrop);
    expect(calls.close).not.toHaveBeenCalled();
    await new Promise((r) => setTimeout(r, 5));
    fireEvent.click(backdrop);
    expect(calls.close).toHaveBeenCalledTimes(1);
  });
});
