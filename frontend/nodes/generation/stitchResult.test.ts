import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { removeFakeShell } from "../../shell/fake-shell";
import { freshIndexedDb, installFakeDesktop, quietConsole, type FakeDesktop } from "../../media/test-support";
import type { NodeRecord } from "../../common/records";

const DIR = "/home/u/cache";
const FULL = "data:image/png;base64,iVBORw0KGgpGVUxM";
const PREVIEW = "data:image/png;base64,iVBORw0KGgpQUkVW";

let desktop: FakeDesktop;
beforeEach(() => {
  vi.resetModules();
  freshIndexedDb();
  quietConsole();
  desktop = installFakeDesktop();
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

async function stitchInto(withFolder: boolean) {
  const { localCacheManager } = await import("../../media/localCacheManager");
  const { contentStore } = await import("../../media/contentStore");
  const { storeStitchedPicture } = await import("./stitchResult");
  if (withFolder) await localCacheManager.setDirectoryPathVelmik(DIR);
  const updates: Array<Partial<NodeRecord>> = [];
  const result = await storeStitchedPicture(
    { nodeId: "p1", settings: () => ({ model: "m", previewGridRows: 3, previewGridCols: 3 }), updateNode: (_id, patch) => updates.push(patch) },
    { fullDataUrl: FULL, previewDataUrl: PREVIEW },
  );
  await result.cached;
  return { ...result, updates, localCacheManager, contentStore };
}

it("stores both pictures, shows the preview as a one-cell grid and copies both into the cache folder", async () => {
  const { fullRef, previewRef, updates, localCacheManager, contentStore } = await stitchInto(true);
  expect(fullRef).toMatch(/^content_ref:/);
  expect(previewRef).toMatch(/^content_ref:/);
  expect(await contentStore.get(fullRef.slice("content_ref:".length))).toBe(FULL);
  expect(updates).toEqual([
    {
      content: previewRef,
      previewType: "image",
      previewMjImages: undefined,
      selectedPreviewImage: undefined,
      settings: { model: "m", previewGridRows: 1, previewGridCols: 1, _isStoryboardMosaic: true, _stitchedFullUrl: fullRef, _stitchedPreviewUrl: previewRef },
    },
  ]);
  const id = fullRef.slice("content_ref:".length);
  expect(localCacheManager.hasAsset(id)).toBe(true);
  expect(localCacheManager.hasThumbnail(id, "preview")).toBe(true);
  expect((await localCacheManager.readAsset(id))?.mimeType).toBe("image/png");
  expect([...desktop.files.keys()].some((p) => p.startsWith(`${DIR}/thumbnails/`))).toBe(true);
});

it("keeps the data URLs themselves when the content store fails, and skips the folder without one", async () => {
  const { contentStore } = await import("../../media/contentStore");
  vi.spyOn(contentStore, "storeImageUrlAsRef").mockRejectedValue(new Error("quota"));
  const { updates, localCacheManager } = await stitchInto(false);
  expect(updates[0]?.content).toBe(PREVIEW);
  expect(updates[0]?.settings).toMatchObject({ _stitchedFullUrl: FULL, _stitchedPreviewUrl: PREVIEW });
  expect(localCacheManager.getCachedAssetIds()).toEqual([]);
});
