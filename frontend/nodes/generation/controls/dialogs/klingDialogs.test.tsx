import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeScope } from "../../../../test-fakes";
import KlingImageUpload from "./KlingImageUpload";
import KlingVideoUpload from "./KlingVideoUpload";

// jsdom cannot decode video: the decoder's reading is given by the file's name.
const METADATA: Record<string, { duration: number; width: number; height: number }> = {
  "good.mov": { duration: 8, width: 1920, height: 1080 },
  "long.mp4": { duration: 12, width: 1920, height: 1080 },
};
vi.mock("../../../../media/mediaHelpers", async (actual) => ({
  ...(await actual<typeof import("../../../../media/mediaHelpers")>()),
  readVideoMetadata: vi.fn(async (f: File) => {
    const meta = METADATA[f.name];
    if (!meta) throw new Error("unreadable");
    return meta;
  }),
}));

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;
const file = (name: string, type = "video/quicktime") => new File([new Uint8Array(16)], name, { type });
const choose = (testId: string, files: File[]) =>
  act(async () => {
    fireEvent.change(screen.getByTestId(testId), { target: { files } });
  });

beforeEach(async () => {
  await fakeScope.clearRequests();
  for (const level of ["warn", "error", "log"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("KlingVideoUpload", () => {
  it("keeps the accepted file when a later one fails its checks, and stays open on an upload error", async () => {
    await fakeScope.script({ family: "relay", method: "POST", path: "/v1/files", answers: [{ status: 500, text: "down" }, { json: { id: "v/1" } }] });
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<KlingVideoUpload isOpen isDark={false} apiKey="sk-v" baseUrl={BASE} onClose={onClose} onConfirm={onConfirm} />);
    expect(screen.getByText("点击或拖拽上传视频")).toBeTruthy();
    await choose("kling-video-input", [file("good.mov")]);
    await waitFor(() => expect(screen.getByTestId("kling-video-info").textContent).toBe("时长: 00:08.0 | 大小: 0.00 MB"));
    expect(screen.getByTestId("kling-video-segment").textContent).toBe("已选: 8.0s ✓");

    await choose("kling-video-input", [file("long.mp4", "video/mp4")]);
    await waitFor(() => expect(screen.getByTestId("kling-video-error").textContent).toBe("视频时长不能超过 10秒"));
    expect(screen.getByTestId("kling-video-segment").textContent).toBe("已选: 8.0s ✓");

    fireEvent.click(screen.getByText("确认上传"));
    await waitFor(() => expect(screen.getByTestId("kling-video-error").textContent).toBe("上传失败: 500 down"));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText("确认上传"));
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(1));
    const [sent, start, end, url, referType, keep] = onConfirm.mock.calls[0] as [File, number, number, string, string, string];
    expect([sent.name, start, end, url, referType, keep]).toEqual(["good.mov", 0, 8, `${BASE}/v1/files/v%2F1/content`, "base", "yes"]);
    expect(onClose).toHaveBeenCalled();
  });

  it("hands the file back without a URL when there is no key, and refuses a history image", async () => {
    const onConfirm = vi.fn();
    render(<KlingVideoUpload isOpen isDark apiKey="" baseUrl={BASE} onClose={() => undefined} onConfirm={onConfirm} attachMode="inline" />);
    expect(screen.queryByTestId("kling-video-upload-backdrop")).toBeNull();
    const zone = screen.getByText("点击或拖拽上传视频").parentElement!;
    const payload = JSON.stringify({ type: "history-item", item: { type: "image", url: "https://x.test/a.png" } });
    fireEvent.drop(zone, { dataTransfer: { getData: (t: string) => (t === "application/json" ? payload : ""), files: [] } });
    expect(screen.getByTestId("kling-video-error").textContent).toBe("只支持拖入视频，不支持图片或音频");
    await choose("kling-video-input", [file("good.mov")]);
    await waitFor(() => screen.getByTestId("kling-video-info"));
    fireEvent.click(screen.getByText("确认上传"));
    expect(onConfirm).toHaveBeenCalledWith(expect.any(File), 0, 8, undefined, "base", "yes");
    expect((await fakeScope.requests()).length).toBe(0);
  });
});

describe("KlingImageUpload", () => {
  const image = (n: number) => new File([new Uint8Array(4)], `p${n}.png`, { type: "image/png" });
  const held = (n: number) => Array.from({ length: n }, (_, i) => ({ url: `https://i.test/${i}.png` }));

  it("uploads nothing when the batch would pass the limit", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    const onChange = vi.fn();
    render(<KlingImageUpload isOpen isDark={false} currentImages={held(5)} apiKey="sk" baseUrl={BASE} maxImages={7} onClose={() => undefined} onConfirm={() => undefined} onChange={onChange} />);
    await choose("kling-image-input", [image(1), image(2), image(3)]);
    expect(alert).toHaveBeenCalledWith("最多支持上传 7 张图片，当前已有 5 张");
    expect(onChange).not.toHaveBeenCalled();
    expect((await fakeScope.requests()).length).toBe(0);
  });

  it("appends a whole batch, or none of it when one upload fails", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    await fakeScope.script({
      family: "relay", method: "POST", path: "/v1/files",
      answers: [{ json: { url: "https://i.test/a.png" } }, { json: { url: "https://i.test/b.png" } }, { json: { url: "https://i.test/c.png" } }, { status: 502, text: "x" }],
    });
    const onChange = vi.fn();
    const onConfirm = vi.fn();
    render(<KlingImageUpload isOpen isDark={false} currentImages={held(1)} apiKey="sk" baseUrl={BASE} onClose={() => undefined} onConfirm={onConfirm} onChange={onChange} />);
    await choose("kling-image-input", [image(1), image(2)]);
    await waitFor(() => expect(onChange).toHaveBeenCalledTimes(1));
    expect(onChange.mock.calls[0]?.[0].map((i: { url: string }) => i.url)).toEqual(["https://i.test/0.png", "https://i.test/a.png", "https://i.test/b.png"]);

    await choose("kling-image-input", [image(3), image(4)]);
    await waitFor(() => expect(alert).toHaveBeenCalledWith(expect.stringMatching(/^图片上传失败: 上传失败: /)));
    expect(onChange).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("确认 (3)"));
    expect(onConfirm.mock.calls[0]?.[0]).toHaveLength(3);
  });
});
