import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { fakeCanvasKit, freshIndexedDb, installFakeDesktop, quietConsole, type FakeDesktop } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

type Lazy = typeof import("./useLazyContent");
let lazy: Lazy;
let desktop: FakeDesktop;
let contentStore: typeof import("./contentStore")["contentStore"];

const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

beforeEach(async () => {
  quietConsole();
  freshIndexedDb();
  vi.resetModules();
  desktop = installFakeDesktop();
  lazy = await import("./useLazyContent");
  // The fresh module needs the node types' load priorities, as the page hands them in at start.
  (await import("../nodes/install")).installNodeRegistry();
  contentStore = (await import("./contentStore")).contentStore;
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("useLazyContent", () => {
  it("shows a cached reference in the first render", () => {
    lazy.warmContentCacheForPaste("c1", "data:image/png;base64,AAAA");
    const renders: unknown[] = [];
    renderHook(() => renders.push(lazy.useLazyContent("content_ref:c1", { useOriginal: true })));
    expect(renders[0]).toEqual({ content: "data:image/png;base64,AAAA", isLoading: false, hasError: false, isFromStore: true });
  });

  it("shows other values unchanged", () => {
    const { result } = renderHook(() => lazy.useLazyContent("https://x.test/a.png"));
    expect(result.current).toEqual({ content: "https://x.test/a.png", isLoading: false, hasError: false, isFromStore: false });
  });

  it.each([
    ["gen-video", 1_000, false],
    ["gen-image", 1_000, true],
    ["input-image", 5_000, true],
    ["gen-image", 1_600, false],
  ])("at low render quality a %s node %i away loads: %s", async (nodeType, distance, loads) => {
    desktop.kelv.set("c1", "the content");
    const { result } = renderHook(() =>
      lazy.useLazyContent("content_ref:c1", { useOriginal: true, renderQuality: "low", nodeType, distanceToViewportCenter: distance, placeholder: "…" }),
    );
    if (loads) await waitFor(() => expect(result.current.content).toBe("the content"));
    else {
      await sleep(50);
      expect(result.current).toMatchObject({ content: "…", isFromStore: true });
      expect(desktop.calls("kelv_cache_get")).toHaveLength(0);
    }
  });

  it("shows a content stored 300 ms after the hook started, at the second retry", async () => {
    setTimeout(() => desktop.kelv.set("late", "arrived"), 300);
    const { result } = renderHook(() => lazy.useLazyContent("content_ref:late", { useOriginal: true }));
    expect(result.current.isLoading).toBe(true);
    await waitFor(() => expect(result.current.content).toBe("arrived"), { timeout: 2_000 });
    expect(desktop.calls("kelv_cache_get")).toHaveLength(3);
  });

  it("gives the placeholder with an error when the content never comes", async () => {
    const { result } = renderHook(() => lazy.useLazyContent("content_ref:none", { useOriginal: true, placeholder: "P" }));
    await waitFor(() => expect(result.current).toEqual({ content: "P", isLoading: false, hasError: true, isFromStore: true }), { timeout: 3_000 });
  });

  it("shows a content over 40 MiB but never caches it", async () => {
    const huge = "x".repeat(21 * 1024 * 1024);
    desktop.kelv.set("big", huge);
    const first = renderHook(() => lazy.useLazyContent("content_ref:big", { useOriginal: true }));
    await waitFor(() => expect(first.result.current.content?.length).toBe(huge.length));
    contentStore.clearMemoryCache();
    const renders: unknown[] = [];
    renderHook(() => renders.push(lazy.useLazyContent("content_ref:big", { useOriginal: true })));
    expect(renders[0]).toMatchObject({ isLoading: true });
  });

  it("uses the preview in the default mode", async () => {
    const { thumbnailStore } = await import("./thumbnailStore");
    vi.spyOn(thumbnailStore, "getPreview").mockImplementation(async (id) => (id === "c1" ? "data:image/jpeg;base64,UFJFVklFVw==" : null));
    const { result } = renderHook(() => lazy.useLazyContent("content_ref:c1"));
    await waitFor(() => expect(result.current.content).toBe("data:image/jpeg;base64,UFJFVklFVw=="));
    expect(desktop.calls("kelv_cache_get")).toHaveLength(0);
  });

  it("repairs a blob URL from an earlier page from the asset store", async () => {
    const { assetStore } = await import("./assetStore");
    vi.spyOn(assetStore, "getAssetBlob").mockImplementation(async (id) => (id === "asset_1" ? new Blob(["bytes"]) : null));
    const create = vi.fn(() => "blob:recovered");
    URL.createObjectURL = create;
    const onRecovered = vi.fn();
    const { result } = renderHook(() =>
      lazy.useLazyContent("blob:corvalendix://localhost/dead", { blobRecoveryAssetIds: ["", "asset_1"], onBlobUrlRecovered: onRecovered }),
    );
    await waitFor(() => expect(result.current.content).toBe("blob:recovered"));
    expect(onRecovered).toHaveBeenCalledTimes(1);
    expect(onRecovered).toHaveBeenCalledWith("blob:recovered");
  });

  it("starts no load while the canvas pans, and loads soon after it stops", async () => {
    desktop.kelv.set("c1", "content");
    lazy.setCanvasPanning(true);
    const { result } = renderHook(() => lazy.useLazyContent("content_ref:c1", { useOriginal: true }));
    await sleep(300);
    expect(desktop.calls("kelv_cache_get")).toHaveLength(0);
    const stopped = Date.now();
    act(() => lazy.setCanvasPanning(false));
    await waitFor(() => expect(result.current.content).toBe("content"));
    expect(Date.now() - stopped).toBeLessThan(1_000);
    expect(lazy.isCanvasPanning()).toBe(false);
  });
});

describe("useLazyContents", () => {
  it("resolves a list in input order", async () => {
    desktop.kelv.set("a", "A");
    const values = ["content_ref:a", "plain", "content_ref:missing"];
    const { result } = renderHook(() => lazy.useLazyContents(values, { useOriginal: true, placeholder: "P" }));
    expect(result.current[1]).toMatchObject({ content: "plain", isLoading: false });
    await waitFor(() =>
      expect(result.current.map((r) => [r.content, r.hasError])).toEqual([
        ["A", false],
        ["plain", false],
        ["P", true],
      ]),
    );
  });

  it("follows a reorder of data URLs that share their first hundred characters", () => {
    const head = "data:image/png;base64," + "A".repeat(120);
    const [a, b, c] = [head + "a", head + "b", head + "c"];
    const { result, rerender } = renderHook(({ values }) => lazy.useLazyContents(values), { initialProps: { values: [a, b, c] } });
    const first = result.current;
    rerender({ values: [a, b, c] });
    expect(result.current).toBe(first); // same answer while nothing changes
    rerender({ values: [c, a, b] });
    expect(result.current.map((r) => r.content)).toEqual([c, a, b]);
  });
});
