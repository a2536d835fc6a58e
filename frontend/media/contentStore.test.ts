// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { ensureWindow, fakeCanvasKit, fakeImage, freshIndexedDb, installFakeDesktop, quietConsole, until, type FakeDesktop } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

type Mod = typeof import("./contentStore");
let mod: Mod;
let store: Mod["contentStore"];
let thumbs: typeof import("./thumbnailStore")["thumbnailStore"];
let desktop: FakeDesktop;

async function load(): Promise<void> {
  vi.resetModules();
  mod = await import("./contentStore");
  store = mod.contentStore;
  thumbs = (await import("./thumbnailStore")).thumbnailStore;
}

/** An image data URL whose size estimate (length × 2) is about `kib` KiB. */
const imageOfEstimate = (kib: number): string => fakeImage(400, 300, { length: (kib * 1024) / 2 });

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  freshIndexedDb();
  desktop = installFakeDesktop();
  await load();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeFakeShell();
});

describe("helpers", () => {
  it.each<[string, unknown, boolean]>([
    ["a 60 KiB data URL", `data:image/png;base64,${"A".repeat(30 * 1024)}`, true],
    ["a 40 KiB data URL", `data:image/png;base64,${"A".repeat(20 * 1024)}`, false],
    ["a long http URL", `https://x.test/${"a".repeat(60 * 1024)}`, false],
    ["no text", 42, false],
  ])("shouldStore: %s → %s", (_n, text, expected) => {
    expect(mod.shouldStore(text)).toBe(expected);
  });

  it.each([
    ["data:image/png;base64,x", "image"],
    ["data:video/mp4;base64,x", "video"],
    ["data:audio/wav;base64,x", "audio"],
    ["https://x.test/A.JPEG", "image"],
    ["https://x.test/clip.ogg", "video"],
    ["https://x.test/song.m4a", "audio"],
    ["https://x.test/page", "unknown"],
  ])("detectType(%s) is %s", (text, type) => {
    expect(mod.detectType(text)).toBe(type);
  });

  it("takes only the leading prefix off a reference", () => {
    expect(mod.extractId("content_ref:content_1_abc")).toBe("content_1_abc");
    expect(mod.extractId("content_ref:content_ref:x")).toBe("content_ref:x");
    expect(mod.createRef("id")).toBe("content_ref:id");
    expect(mod.isContentRef("content_ref:id")).toBe(true);
    expect(mod.isContentRef({})).toBe(false);
    expect(mod.generateId()).toMatch(/^content_\d+_[0-9a-z]{1,9}$/);
  });
});

describe("store and get", () => {
  it("makes thumbnails for images over 100 KiB and mirrors only those over 500 KiB", async () => {
    const spy = vi.spyOn(thumbs, "storeWithThumbnails").mockResolvedValue();
    const medium = await store.store(imageOfEstimate(120));
    const large = await store.store(imageOfEstimate(600));
    await store.store(imageOfEstimate(60));
    expect(spy.mock.calls.map((c) => c[0])).toEqual([medium, large]);
    await until(() => desktop.kelv.size > 0);
    expect([...desktop.kelv.keys()]).toEqual([large]);
  });

  it("answers from the backend mirror after a reload that lost the database", async () => {
    const content = imageOfEstimate(600);
    const id = await store.store(content);
    await until(() => desktop.kelv.has(id));
    freshIndexedDb();
    await load();
    expect(await store.get(id)).toBe(content);
  });

  it("shares one lookup between simultaneous gets", async () => {
    const content = imageOfEstimate(60);
    const id = await store.store(content);
    await load(); // empty memory, same database
    const reads = vi.spyOn(IDBObjectStore.prototype, "get");
    const [a, b] = await Promise.all([store.get(id), store.get(id)]);
    expect([a, b]).toEqual([content, content]);
    expect(desktop.calls("kelv_cache_get")).toHaveLength(1);
    expect(reads).toHaveBeenCalledTimes(1);
    expect(store.getFromCacheSync(id)).toBe(content);
  });

  it("forgets a deleted content everywhere", async () => {
    const id = await store.store(imageOfEstimate(600));
    await until(() => desktop.kelv.has(id));
    await store.delete(id);
    expect(await store.get(id)).toBeNull();
    expect(desktop.kelv.has(id)).toBe(false);
  });

  it("keeps cleared contents from coming back through the mirror", async () => {
    const id = await store.store(imageOfEstimate(600));
    await until(() => desktop.kelv.has(id));
    await store.clear();
    expect(await store.get(id)).toBeNull();
    expect(await store.getStats()).toEqual({ count: 0, totalSize: 0, memoryCacheSize: 0 });
  });

  it("turns blob URLs into references and leaves other texts alone", async () => {
    const url = URL.createObjectURL(new Blob(["img"], { type: "image/png" }));
    const ref = await store.storeImageUrlAsRef(url);
    expect(mod.isContentRef(ref)).toBe(true);
    expect(await store.get(mod.extractId(ref))).toBe(`data:image/png;base64,${btoa("img")}`);
    expect(await store.storeImageUrlAsRef(ref)).toBe(ref);
    expect(await store.storeImageUrlAsRef("plain text")).toBe("plain text");
    await expect(fetch(url)).rejects.toThrow();
  });

  it("counts stored records", async () => {
    await store.store("data:text/plain;base64,AAAA");
    await store.store("data:text/plain;base64,BBBBBBBB");
    expect(await store.getStats()).toMatchObject({ count: 2, totalSize: (27 + 31) * 2 });
  });
});

describe("memory only", () => {
  beforeEach(async () => {
    vi.stubGlobal("indexedDB", undefined);
    vi.stubGlobal("navigator", { platform: "MacIntel", userAgent: "Macintosh" });
    await load();
  });

  it("still stores and answers when there is no database", async () => {
    const id = await store.store("data:image/png;base64,AAAA");
    expect(await store.get(id)).toBe("data:image/png;base64,AAAA");
  });

  it("keeps 45 MiB contents in the large tier and drops the oldest beyond 96 on macOS", async () => {
    expect(mod.LARGE_TIER_ENTRIES).toBe(96);
    const huge = "x".repeat((45 * 1024 * 1024) / 2);
    const small = await store.store("small");
    const ids: string[] = [];
    for (let i = 0; i < 97; i++) ids.push(await store.store(huge));
    expect(store.getFromCacheSync(ids[0]!)).toBeNull();
    expect(store.getFromCacheSync(ids[1]!)).toBe(huge);
    expect(store.getFromCacheSync(small)).toBe("small");
    expect((await store.getStats()).memoryCacheSize).toBe(10);
    // 97 stores of a 45 MiB text: slow on a busy machine, and not a speed check.
  }, 30_000);
});
