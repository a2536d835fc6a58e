import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeImageCanvas } from "../media/test-image-canvas";
import { fakeImage } from "../media/test-support";
import { thumbnailStore } from "../media/thumbnailStore";
import { AdaptiveImageView } from "./AdaptiveImageView";
import { chooseTier, scaledSize } from "./adaptiveTiers";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);

describe("tiers", () => {
  it.each([
    { w: 300, h: 200, zoom: 1, size: 512, quality: 0.65 },
    { w: 300, h: 200, zoom: 0.3, size: 128, quality: 0.35 },
    { w: 300, h: 200, zoom: 0.1, size: 128, quality: 0.35 },
    { w: 200, h: 240, zoom: 1, size: 256, quality: 0.55 },
    { w: 440, h: 310, zoom: 1.5, size: 1024, quality: 0.72 },
    { w: 1000, h: 1000, zoom: 3, size: 1024, quality: 0.72 },
  ])("a $w×$h box at zoom $zoom asks for $size", ({ w, h, zoom, size, quality }) => {
    expect(chooseTier("auto", w, h, zoom, "data:image/png;base64,x")).toEqual({ size, quality, usesStored: true });
  });

  it.each([
    { quality: "low", size: 128 },
    { quality: "medium", size: 256 },
    { quality: "high", size: 800 },
  ] as const)("the fixed $quality tier is $size whatever the zoom, without stored thumbnails", ({ quality, size }) => {
    expect(chooseTier(quality, 100, 100, 0.1, "x")).toMatchObject({ size, usesStored: false });
  });

  it("the original tier keeps a small data URL and treats anything else as the automatic 1024 tier", () => {
    expect(chooseTier("original", 1, 1, 1, fakeImage(10, 10, { length: 50 * 1024 })).size).toBe(Infinity);
    expect(chooseTier("original", 1, 1, 1, fakeImage(10, 10, { length: 90 * 1024 }))).toEqual({ size: 1024, quality: 0.72, usesStored: true });
    expect(chooseTier("original", 1, 1, 1, "blob:x/1").size).toBe(1024);
  });

  it.each([
    [4000, 3000, 1024, { width: 1024, height: 768 }],
    [768, 1344, 512, { width: 293, height: 512 }],
    [100, 50, 128, { width: 100, height: 50 }],
  ])("%i×%i fits %i as %o", (w, h, max, out) => expect(scaledSize(w, h, max)).toEqual(out));
});

describe("the view", () => {
  let revoked: string[];
  beforeEach(() => {
    revoked = [];
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((u) => void revoked.push(u));
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    fakeImageCanvas.decodeUrl.mockClear();
  });

  const img = () => screen.findByTestId("adaptive-image") as Promise<HTMLImageElement>;

  it("shows the node's stored thumbnail without decoding the original", async () => {
    const best = vi.spyOn(thumbnailStore, "getBestMatchThumbnail").mockResolvedValue("data:image/jpeg;base64,stored");
    render(<AdaptiveImageView src={fakeImage(3000, 2000)} displayWidth={300} displayHeight={200} zoom={0.3} nodeId="n1" />);
    expect((await img()).getAttribute("src")).toBe("data:image/jpeg;base64,stored");
    expect(best).toHaveBeenCalledWith("n1", 128);
    expect(fakeImageCanvas.decodeUrl).not.toHaveBeenCalled();
  });

  it("scales when nothing is stored, makes the standard sizes once, and revokes each copy once replaced or removed", async () => {
    vi.spyOn(thumbnailStore, "getBestMatchThumbnail").mockResolvedValue(null);
    const standard = vi.spyOn(thumbnailStore, "generateAndStoreStandardSizes").mockResolvedValue();
    const src = fakeImage(3000, 2000, { length: 3 * 1024 * 1024 });
    const view = render(<AdaptiveImageView src={src} displayWidth={300} displayHeight={200} zoom={1} nodeId="n2" />);
    await waitFor(async () => expect((await img()).src).toMatch(/^blob:/));
    const first = (await img()).src;
    expect(fakeImageCanvas.encodeJpegBlob).toHaveBeenLastCalledWith(expect.anything(), 512, 341, 0.65);
    view.rerender(<AdaptiveImageView src={src} displayWidth={300} displayHeight={200} zoom={0.3} nodeId="n2" />);
    await waitFor(async () => expect((await img()).src).not.toBe(first));
    expect(fakeImageCanvas.encodeJpegBlob).toHaveBeenLastCalledWith(expect.anything(), 128, 85, 0.35);
    expect(revoked).toEqual([first]);
    const second = (await img()).src;
    view.unmount();
    expect(revoked).toEqual([first, second]);
    expect(standard).toHaveBeenCalledTimes(1);
    expect(standard).toHaveBeenCalledWith("n2", src);
  });

  it("drops a copy that arrives after the source changed", async () => {
    let release: (() => void) | undefined;
    fakeImageCanvas.decodeUrl.mockImplementationOnce(
      (s: string) => new Promise((r) => (release = () => r({ width: 2000, height: 2000, source: s as unknown as CanvasImageSource, close: () => undefined }))),
    );
    const view = render(<AdaptiveImageView src={fakeImage(2000, 2000)} displayWidth={100} displayHeight={100} zoom={1} quality="low" />);
    view.rerender(<AdaptiveImageView src={fakeImage(900, 900)} displayWidth={100} displayHeight={100} zoom={1} quality="low" />);
    await waitFor(async () => expect((await img()).src).toMatch(/^blob:/));
    const shown = (await img()).src;
    await act(async () => release?.());
    await waitFor(() => expect(revoked.length).toBe(1));
    expect((await img()).src).toBe(shown);
    expect(revoked[0]).not.toBe(shown);
  });

  it("a dead object URL takes the recovery's answer, and a second failure shows the grey box", async () => {
    fakeImageCanvas.decodeUrl.mockRejectedValue(new Error("图片加载失败"));
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const recovery = vi.fn(async () => "blob:fresh/1");
    render(<AdaptiveImageView src="blob:dead/1" displayWidth={100} displayHeight={100} zoom={1} quality="low" onBlobUrlRecovery={recovery} isDark />);
    fireEvent.error(await img());
    await waitFor(async () => expect((await img()).getAttribute("src")).toBe("blob:fresh/1"));
    expect(recovery).toHaveBeenCalledWith("blob:dead/1");
    fireEvent.error(await img());
    expect(await screen.findByText("加载失败")).toBeTruthy();
    fakeImageCanvas.decodeUrl.mockReset();
  });

  it("a double click stops at the picture", async () => {
    const outer = vi.fn();
    render(
      <div onDoubleClick={outer}>
        <AdaptiveImageView src={fakeImage(20, 20, { length: 1000 })} displayWidth={100} displayHeight={100} zoom={1} quality="original" />
      </div>,
    );
    fireEvent.doubleClick(await img());
    expect(outer).not.toHaveBeenCalled();
  });
});
