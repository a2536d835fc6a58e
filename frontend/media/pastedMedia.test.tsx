import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { fakeCanvasKit, freshIndexedDb, installFakeDesktop, quietConsole } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

let paste: typeof import("./pastedMedia");
let assetStore: typeof import("./assetStore")["assetStore"];

beforeEach(async () => {
  quietConsole();
  freshIndexedDb();
  vi.resetModules();
  installFakeDesktop();
  paste = await import("./pastedMedia");
  assetStore = (await import("./assetStore")).assetStore;
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("cachePastedMediaAsset", () => {
  it.each([
    ["a named picture", new File(["p"], "my shot.png", { type: "image/png" }), "file://clipboard-paste/my%20shot.png"],
    ["an unnamed picture", new File(["p"], "", { type: "image/png" }), "file://clipboard-paste/pasted.png"],
    ["an unnamed video", new File(["v"], "", { type: "video/mp4" }), "file://clipboard-paste/pasted-video.mp4"],
  ])("keeps %s under the node's clip id, in the local folder", async (_name, file, source) => {
    expect(await paste.cachePastedMediaAsset("n1", file, 1234)).toBe("local_clip_n1_1234");
    expect(await assetStore.getAssetRecord("local_clip_n1_1234")).toMatchObject({ remoteUrl: source, cacheSubdir: "local", size: file.size });
  });

  it("answers null and says so when the store cannot keep it", async () => {
    vi.spyOn(assetStore, "saveBlobAsset").mockResolvedValue(false);
    const error = vi.spyOn(console, "error");
    expect(await paste.cachePastedMediaAsset("n1", new File(["p"], "a.png", { type: "image/png" }), 1)).toBeNull();
    expect(error).toHaveBeenCalledWith("[usePasteHandler] local cache for paste failed:", "local_clip_n1_1");
  });
});

describe("warmContentsForPaste", () => {
  it("puts stored references into the lazy cache for the first render and skips missing ones", async () => {
    const { contentStore, createRef } = await import("./contentStore");
    const { useLazyContent } = await import("./useLazyContent");
    const ref = createRef(await contentStore.store("data:image/png;base64,AAAA"));
    contentStore.clearMemoryCache();
    const warn = vi.spyOn(console, "warn");
    await paste.warmContentsForPaste([ref, "content_ref:gone", "blob:not-a-ref"]);
    const { result } = renderHook(() => useLazyContent(ref, { useOriginal: true }));
    expect(result.current).toMatchObject({ content: "data:image/png;base64,AAAA", isLoading: false });
    expect(warn).toHaveBeenCalledWith("Failed to resolve content_ref for paste:", "content_ref:gone", "not stored");
  });
});
