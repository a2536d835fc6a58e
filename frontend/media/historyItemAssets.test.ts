// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { fakeCanvasKit, freshIndexedDb, installFakeDesktop, quietConsole, recordConsole } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

const DIR = "/home/u/Documents/cache";
type Mod = typeof import("./historyItemAssets");
let mod: Mod;
let store: typeof import("./assetStore")["assetStore"];
let cache: typeof import("./localCacheManager")["localCacheManager"];

beforeEach(async () => {
  vi.resetModules();
  freshIndexedDb();
  quietConsole();
  installFakeDesktop();
  mod = await import("./historyItemAssets");
  store = (await import("./assetStore")).assetStore;
  cache = (await import("./localCacheManager")).localCacheManager;
  await cache.setDirectoryPathVelmik(DIR);
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

const png = (): Blob => new Blob(["pixels"], { type: "image/png" });
const VIDU = "https://prod-ss-vidu.s3.amazonaws.com/infer/tasks/a b/video.mp4?sig=1";

describe("history item media ids", () => {
  it.each([
    ["plain result under its id", { id: "h1", url: "https://x/a.png" }, ["h1"]],
    ["linked asset first, then the id", { id: "h1", _assetId: "a1" }, ["a1", "h1"]],
    ["two MJ pictures, linked and derived", { id: "m", mjImages: ["u0", "u1"], _mjAssetIds: ["m_mj_0", null] }, ["m", "m_mj_0", "m_mj_1"]],
    ["audio beside the result", { id: "s", url: "https://x/a.mp4", audioUrl: "https://x/a.mp3" }, ["s", "s_audio"]],
    ["Vidu video", { id: "v", type: "video", url: VIDU }, ["v", "v_vidu_videomp4sig1"]],
  ])("%s", (_, item, main) => {
    const ids = mod.historyItemAssetIds(item);
    expect(ids.filter((id) => !id.startsWith("thumb_") && !id.startsWith("preview_"))).toEqual(main);
    for (const id of main) expect(ids).toEqual(expect.arrayContaining([`thumb_${id}`, `preview_${id}`]));
  });
});

describe("deleting", () => {
  it("removes an item's MJ pictures from both stores and leaves other items alone", async () => {
    for (const id of ["m_mj_0", "m_mj_1", "other"]) expect(await store.saveBlobAsset(id, new Blob([id], { type: "image/png" }), `https://x/${id}.png`)).toBe(true);
    await vi.waitFor(() => expect(cache.hasAsset("m_mj_1")).toBe(true));
    await mod.deleteHistoryItemsAssets([{ id: "m", mjImages: ["https://x/0.png", "https://x/1.png"] }]);
    expect((await store.getAllAssetIds()).sort()).toEqual(["other"]);
    expect(cache.hasAsset("m_mj_0") || cache.hasAsset("m_mj_1")).toBe(false);
    expect(cache.hasAsset("other")).toBe(true);
  });

  it("logs a failed cache removal and still clears the asset store", async () => {
    await store.saveBlobAsset("h1", png(), "https://x/h1.png");
    const lines = recordConsole();
    vi.spyOn(cache, "removeAssets").mockRejectedValue(new Error("disk gone"));
    await mod.deleteHistoryItemAssets({ id: "h1" });
    expect(await store.hasAsset("h1")).toBe(false);
    expect(lines.some((l) => l.startsWith("error [HistoryItemAssets]") && l.includes("disk gone"))).toBe(true);
  });
});
