// @vitest-environment node
// Sending results to the fake Eagle through a stand-in of the built-in proxy, as the shell's page
// reaches it; stored media come from the real asset store over fake-indexeddb.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeEagle, startProxyStandIn, type FakeEagle } from "../../../e2e/fakes/providers.mjs";
import type { HistoryItem } from "../../editor/types";
import { closedPort, reply, startServer, type TestServer } from "../../media/test-http";
import { ensureWindow } from "../../media/test-support";
import { installFakeShell, removeFakeShell } from "../../shell/fake-shell";

let eagle: FakeEagle;
let proxy: Awaited<ReturnType<typeof startProxyStandIn>>;
let pictures: TestServer;
let send: typeof import("./eagleSend");
let assets: typeof import("../../media/assetStore");
let closed: string;
const endpoints = () => globalThis.__corvalendixFakeScope!.endpoints;

/** Loads the client afresh, since it reads Eagle's addresses when it loads. */
async function loadWith(eagleBase: string) {
  endpoints().EAGLE_BASE_URL = eagleBase;
  endpoints().EAGLE_FALLBACK_BASE_URL = eagleBase;
  vi.resetModules();
  send = await import("./eagleSend");
  assets = await import("../../media/assetStore");
}

beforeAll(async () => {
  eagle = await startFakeEagle({ ports: [0] });
  proxy = await startProxyStandIn();
  pictures = await startServer((_hit, res) => reply(res, 200, Buffer.from([137, 80, 78, 71]), "image/png"));
  closed = `http://127.0.0.1:${await closedPort()}`;
  endpoints().BUILTIN_PROXY_URL = proxy.url.replace(/\/proxy$/, "");
});
afterAll(async () => {
  await Promise.all([eagle.close(), proxy.close(), pictures.close()]);
});
beforeEach(() => {
  ensureWindow();
  installFakeShell(() => null);
  eagle.requests.length = 0;
  eagle.added.length = 0;
  pictures.hits.length = 0;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const toasts = () => {
  const seen: string[] = [];
  return { seen, toastSuccess: (m: string) => void seen.push(`ok:${m}`), toastError: (m: string) => void seen.push(`error:${m}`) };
};

describe("sending history results to Eagle", () => {
  it("sends each stored image of a four-image result, numbered, as data Eagle can read", async () => {
    await loadWith(eagle.origins[0]!);
    const ids = ["mj_0", "mj_1", "mj_2", "mj_3"];
    await assets.assetStore.init();
    for (const [i, id] of ids.entries()) await assets.assetStore.saveBlobAsset(id, new Blob([new Uint8Array([i])], { type: "image/png" }), "");
    const item: HistoryItem = { id: "h1", type: "image", prompt: "  一只猫 ", url: `${pictures.url}/grid.png`, mjImages: ids.map((i) => `${pictures.url}/${i}.png`), _mjAssetIds: ids };
    const t = toasts();
    await send.sendHistoryToEagle(item, t);
    expect(t.seen).toEqual(["ok:已发送 4 个素材到 Eagle"]);
    const body = eagle.added[0] as { items: Array<{ url: string; name: string; annotation?: string }> };
    expect(body.items.map((i) => i.name)).toEqual(["Generated-h1-1.png", "Generated-h1-2.png", "Generated-h1-3.png", "Generated-h1-4.png"]);
    expect(body.items.every((i) => i.url.startsWith("data:image/png;base64,") && i.annotation === "一只猫")).toBe(true);
    // Stored media are used as they are: the picture host is never asked.
    expect(pictures.hits).toEqual([]);
  });

  it("names a single audio result with its extension and no counter", async () => {
    await loadWith(eagle.origins[0]!);
    const t = toasts();
    await send.sendHistoryToEagle({ id: "a9", type: "audio", url: `${pictures.url}/song.mp3` }, t);
    expect((eagle.added[0] as { items: Array<{ name: string; url: string }> }).items).toEqual([{ name: "Generated-a9.mp3", url: `${pictures.url}/song.mp3` }]);
  });

  it("sends nothing while Eagle is closed", async () => {
    await loadWith(closed);
    const t = toasts();
    await send.sendHistoryToEagle({ id: "h2", type: "image", url: `${pictures.url}/p.png` }, t);
    expect(t.seen).toEqual(["error:请先启动 Eagle 应用"]);
    expect(pictures.hits).toEqual([]);
    expect(eagle.requests).toEqual([]);
  });

  it("reports Eagle's refusal", async () => {
    await loadWith(eagle.origins[0]!);
    eagle.set({ addStatus: "error" });
    const t = toasts();
    await send.sendHistoryToEagle({ id: "h3", type: "image", url: `${pictures.url}/p.png` }, t);
    eagle.set({ addStatus: "success" });
    expect(t.seen).toEqual(["error:Eagle 添加失败"]);
  });
});

describe("sending preview results to Eagle", () => {
  it("fetches selected results into data URLs named Preview-<ms>-<k>, annotated with the producing prompt", async () => {
    await loadWith(eagle.origins[0]!);
    const urls = [`${pictures.url}/a.png`, `${pictures.url}/b.png`];
    const history: HistoryItem[] = [{ id: "g", url: urls[0], prompt: " 日落 " }];
    const t = toasts();
    await send.sendPreviewToEagle({ url: urls[0]!, type: "image", selectedUrls: urls, selectedIndices: [0, 1] }, null, history, t, 42);
    const body = eagle.added[0] as { items: Array<{ url: string; name: string; annotation?: string }> };
    expect(body.items.map((i) => [i.name, i.annotation, i.url.slice(0, 15)])).toEqual([
      ["Preview-42-1.png", "日落", "data:image/png;"],
      ["Preview-42-2.png", "日落", "data:image/png;"],
    ]);
    expect(pictures.hits.map((h) => h.url)).toEqual(["/a.png", "/b.png"]);
  });
});
