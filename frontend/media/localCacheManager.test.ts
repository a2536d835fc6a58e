// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { fakeCanvasKit, freshIndexedDb, installFakeDesktop, quietConsole, type FakeDesktop } from "./test-support";

vi.mock("./canvasKit", () => fakeCanvasKit);

const DIR = "/home/u/Documents/cache";
type Manager = typeof import("./localCacheManager");

let desktop: FakeDesktop;
let m: Manager;
let manager: Manager["localCacheManager"];

async function fresh(keepFiles?: Map<string, Uint8Array>): Promise<void> {
  vi.resetModules();
  freshIndexedDb();
  quietConsole();
  desktop = installFakeDesktop();
  for (const [path, content] of keepFiles ?? []) desktop.files.set(path, content);
  m = await import("./localCacheManager");
  manager = m.localCacheManager;
  await manager.setDirectoryPathVelmik(DIR);
}

function bytes(n: number, fill: (i: number) => number = (i) => i % 251): Blob {
  return new Blob([Uint8Array.from({ length: n }, (_, i) => fill(i))]);
}

function manifestOnDisk(): { version: string; assets: Record<string, { fileName: string; remoteUrl?: string }> } {
  return JSON.parse(desktop.text(`${DIR}/manifest.json`) ?? "null");
}

beforeEach(() => fresh());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("saving into the folder", () => {
  it("names files by date and id, sorts them by type and lists them in a 1.0 manifest", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 5, 12, 0, 0));
    const jpeg = new Blob(["jpeg bytes"], { type: "image/jpeg" });
    expect(await manager.saveAsset("abcdefghijklmnopqrstuvwxyz", jpeg, "image/jpeg", "https://x.test/a.jpg")).toBe(true);
    expect(await manager.saveAsset("clip", new Blob(["v"]), "video/webm")).toBe(true);
    expect(await manager.saveAsset("song", new Blob(["a"]), "audio/")).toBe(true);
    expect(await manager.saveAsset("doc", new Blob(["d"]), "application/pdf")).toBe(true);
    expect(await manager.saveAsset("a.b/c", new Blob(["p"]), "image/png", undefined, "local")).toBe(true);
    await manager.flushManifest();

    expect(desktop.text(`${DIR}/images/20250305_abcdefgh_stuvwxyz.jpg`)).toBe("jpeg bytes");
    const onDisk = manifestOnDisk();
    expect(onDisk.version).toBe("1.0");
    expect(Object.fromEntries(Object.entries(onDisk.assets).map(([id, e]) => [id, e.fileName]))).toEqual({
      abcdefghijklmnopqrstuvwxyz: "images/20250305_abcdefgh_stuvwxyz.jpg",
      clip: "videos/20250305_clip.webm",
      song: "audio/20250305_song.mp3",
      doc: "other/20250305_doc.bin",
      "a.b/c": "local/20250305_a_b_c.png",
    });
    expect(onDisk.assets.abcdefghijklmnopqrstuvwxyz).toMatchObject({ mimeType: "image/jpeg", size: 10, remoteUrl: "https://x.test/a.jpg" });
    expect(onDisk.assets.abcdefghijklmnopqrstuvwxyz).toHaveProperty("contentHash", expect.stringMatching(/^[0-9a-f]{64}$/));
    expect(onDisk.assets.clip).not.toHaveProperty("remoteUrl");

    const read = await manager.readAsset("abcdefghijklmnopqrstuvwxyz");
    expect(read?.mimeType).toBe("image/jpeg");
    expect(read?.blob.type).toBe("image/jpeg");
    expect(await read?.blob.text()).toBe("jpeg bytes");
  });

  it("writes the manifest once for twenty saves within a second", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    for (let i = 0; i < 20; i++) expect(await manager.saveAsset(`id${i}`, new Blob([`c${i}`]), "image/png")).toBe(true);
    expect(desktop.calls("plugin:fs|write_text_file")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1_000);
    await manager.flushManifest();
    expect(desktop.calls("plugin:fs|write_text_file")).toHaveLength(1);
    expect(Object.keys(manifestOnDisk().assets)).toHaveLength(20);
  });

  it("drops a pending manifest write on reset", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await manager.saveAsset("a", new Blob(["x"]), "image/png");
    await manager.reset();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(desktop.calls("plugin:fs|write_text_file")).toHaveLength(0);
    expect(manager.isAvailable()).toBe(false);
  });

  it("reuses the file of an equal http URL under a second id", async () => {
    await manager.saveAsset("first", new Blob(["one"]), "image/png", "https://cdn.test/r.png");
    const filesBefore = desktop.files.size;
    expect(await manager.saveAsset("second", new Blob(["other bytes"]), "image/png", "https://cdn.test/r.png")).toBe(true);
    expect(desktop.files.size).toBe(filesBefore);
    expect(manager.getManifest()!.assets.second!.fileName).toBe(manager.getManifest()!.assets.first!.fileName);
    expect(manager.getStats()).toMatchObject({ count: 1, totalSize: 3 });
  });

  it("reuses the file of equal content, and keeps the user's originals among originals", async () => {
    await manager.saveAsset("gen", bytes(1000), "image/png");
    expect(await manager.saveAsset("copy", bytes(1000), "image/png")).toBe(true);
    expect(manager.getManifest()!.assets.copy!.fileName).toBe(manager.getManifest()!.assets.gen!.fileName);
    expect(await manager.saveAsset("mine", bytes(1000), "image/png", undefined, "local")).toBe(true);
    expect(manager.getManifest()!.assets.mine!.fileName).toMatch(/^local\//);
  });

  it("refuses a second save of one id while the first runs", async () => {
    const [a, b] = await Promise.all([
      manager.saveAsset("same", new Blob(["1"]), "image/png"),
      manager.saveAsset("same", new Blob(["2"]), "image/png"),
    ]);
    expect([a, b]).toEqual([true, false]);
  });

  it("lists a preview thumbnail as preview_<id> in the thumbnails folder", async () => {
    const preview = `data:image/jpeg;base64,${Buffer.from("small jpeg").toString("base64")}`;
    expect(await manager.saveThumbnail("x", preview, "preview")).toBe(true);
    expect(manager.hasThumbnail("x", "preview")).toBe(true);
    expect(manager.getManifest()!.assets.preview_x!.fileName).toMatch(/^thumbnails\/\d{8}_preview_x\.jpg$/);
    expect(await manager.readThumbnail("x", "preview")).toBe(preview);
    expect(await manager.saveThumbnail("y", "not a data url", "preview")).toBe(false);
  });

  it("answers false without a folder and for failed writes, leaving the manifest unchanged", async () => {
    desktop.failing.add(`${DIR}/images`);
    expect(await manager.saveAsset("a", new Blob(["x"]), "image/png")).toBe(false);
    expect(manager.hasAsset("a")).toBe(false);
    await manager.setDirectoryPathVelmik("");
    expect(await manager.saveAsset("b", new Blob(["x"]), "image/png")).toBe(false);
  });

  it("keeps history.json beside the manifest", async () => {
    await manager.syncHistory([{ id: "h1" }]);
    expect(desktop.text(`${DIR}/history.json`)).toBe(JSON.stringify([{ id: "h1" }], null, 2));
    expect(await manager.loadHistory()).toEqual([{ id: "h1" }]);
  });
});

describe("fingerprints", () => {
  const middleDiffers = async (size: number): Promise<boolean> => {
    const a = await m.computeBlobFingerprint(bytes(size, () => 1));
    const b = await m.computeBlobFingerprint(bytes(size, (i) => (i === size >> 1 ? 2 : 1)));
    return a === b;
  };
  it.each([
    [30 * 1024, false],
    [40 * 1024, true],
    [10 * 1024 * 1024, true],
  ])("a %i-byte blob differing only in the middle counts as equal: %s", async (size, equal) => {
    expect(await middleDiffers(size)).toBe(equal);
  });

  it("sees a change of size even when the edges match", async () => {
    const a = await m.computeBlobFingerprint(bytes(50_000, () => 7));
    const b = await m.computeBlobFingerprint(bytes(50_001, () => 7));
    expect(a).not.toBe(b);
  });
});

describe("reading", () => {
  it("forgets a file deleted outside the application on its first read", async () => {
    await manager.saveAsset("gone", new Blob(["x"]), "image/png");
    const { fileName } = manager.getManifest()!.assets.gone!;
    desktop.files.delete(`${DIR}/${fileName}`);
    expect(await manager.readAsset("gone")).toBeNull();
    expect(manager.hasAsset("gone")).toBe(false);
    await manager.flushManifest();
    expect(manifestOnDisk().assets).not.toHaveProperty("gone");
  });

  it("loads an existing manifest and starts a new one when it is missing or broken", async () => {
    await manager.saveAsset("kept", new Blob(["x"]), "image/png");
    await manager.flushManifest();
    await fresh(desktop.files);
    expect(manager.hasAsset("kept")).toBe(true);
    desktop.files.set(`${DIR}/manifest.json`, new TextEncoder().encode("{not json"));
    await manager.ensureManifestLoaded();
    expect(manager.getManifest()).toMatchObject({ version: "1.0", assets: {} });
  });
});

describe("data safety", () => {
  it("replaces the cached file when an id is saved again with other content", async () => {
    await manager.saveAsset("pic", new Blob(["old"]), "image/png", "https://x.test/1.png");
    const oldName = manager.getManifest()!.assets.pic!.fileName;
    expect(await manager.saveAsset("pic", new Blob(["new!"]), "image/png", "https://x.test/2.png")).toBe(true);
    expect(await (await manager.readAsset("pic"))!.blob.text()).toBe("new!");
    expect(desktop.files.has(`${DIR}/${oldName}`)).toBe(false);
    expect(manager.getManifest()!.assets.pic!.remoteUrl).toBe("https://x.test/2.png");
    // The same content again keeps the file as it is.
    const writes = desktop.calls("plugin:fs|write_file").length;
    expect(await manager.saveAsset("pic", new Blob(["new!"]), "image/png", "https://x.test/2.png")).toBe(true);
    expect(desktop.calls("plugin:fs|write_file")).toHaveLength(writes);
  });

  it("gives colliding file names a distinguishing suffix", async () => {
    // Long ids keep only their first and last eight characters, and odd characters become "_".
    const ids = ["1700000000000-1-abcdefgh", "1700000000000-2-abcdefgh", "1700000000000_1_abcdefgh"];
    for (const [i, id] of ids.entries()) await manager.saveAsset(id, new Blob([`content ${i}`]), "image/png");
    const names = ids.map((id) => manager.getManifest()!.assets[id]!.fileName);
    expect(new Set(names).size).toBe(3);
    expect(names[1]).toMatch(/_2\.png$/);
    for (const [i, id] of ids.entries()) expect(await (await manager.readAsset(id))!.blob.text()).toBe(`content ${i}`);
  });

  it("deletes a file shared by de-duplicated entries only when the last entry goes", async () => {
    await manager.saveAsset("a", new Blob(["shared"]), "image/png", "https://x.test/s.png");
    await manager.saveAsset("b", new Blob(["shared"]), "image/png", "https://x.test/s.png");
    const path = `${DIR}/${manager.getManifest()!.assets.a!.fileName}`;
    expect(await manager.removeAsset("a")).toBe(true);
    expect(desktop.files.has(path)).toBe(true);
    expect(await (await manager.readAsset("b"))!.blob.text()).toBe("shared");
    expect(await manager.removeAssets(["b", "never-listed"])).toBe(2);
    expect(desktop.files.has(path)).toBe(false);
  });

  it.each([
    "../../.ssh/id_rsa",
    "/etc/passwd",
    "images/../../secret",
    "images/..",
    "unknown/file.png",
    "images/a/b.png",
    "C:\\Windows\\win.ini",
  ])("never reads or deletes outside the folder for a manifest entry naming %s", async (fileName) => {
    const crafted = { version: "1.0", createdAt: "", updatedAt: "", assets: { evil: { fileName, mimeType: "image/png", size: 1, cachedAt: 0 } } };
    desktop.files.set(`${DIR}/manifest.json`, new TextEncoder().encode(JSON.stringify(crafted)));
    await manager.ensureManifestLoaded();
    expect(manager.hasAsset("evil")).toBe(true);
    expect(await manager.readAsset("evil")).toBeNull();
    expect(await manager.removeAsset("evil")).toBe(true);
    expect(desktop.calls("plugin:fs|read_file")).toHaveLength(0);
    expect(desktop.calls("plugin:fs|remove")).toHaveLength(0);
  });

  it("accepts entries written with backslashes", async () => {
    await manager.saveAsset("w", new Blob(["win"]), "image/png");
    const entry = manager.getManifest()!.assets.w!;
    entry.fileName = entry.fileName.replace("/", "\\");
    expect(await (await manager.readAsset("w"))!.blob.text()).toBe("win");
  });
});

describe("browser directory handle", () => {
  class FakeDir {
    readonly entries = new Map<string, FakeDir | Blob>();
    constructor(readonly name: string) {}
    async getDirectoryHandle(name: string, o?: { create?: boolean }): Promise<FakeDir> {
      let d = this.entries.get(name);
      if (!d && o?.create) this.entries.set(name, (d = new FakeDir(name)));
      if (!(d instanceof FakeDir)) throw new DOMException("not found", "NotFoundError");
      return d;
    }
    async getFileHandle(name: string, o?: { create?: boolean }) {
      if (!this.entries.has(name)) {
        if (!o?.create) throw new DOMException("not found", "NotFoundError");
        this.entries.set(name, new Blob([]));
      }
      return {
        getFile: async () => this.entries.get(name) as Blob,
        createWritable: async () => {
          const parts: Array<Blob | string> = [];
          return { write: async (d: Blob | string) => void parts.push(d), close: async () => void this.entries.set(name, new Blob(parts)) };
        },
      };
    }
    async removeEntry(name: string): Promise<void> {
      if (!this.entries.delete(name)) throw new DOMException("not found", "NotFoundError");
    }
  }

  it("saves, lists and reads through the handle", async () => {
    removeFakeShell();
    const root = new FakeDir("缓存");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await manager.setDirectoryHandle(root);
    expect(manager.getDirectoryPathVelmik()).toBeNull();
    expect(await manager.saveAsset("v", new Blob(["video"]), "video/mp4")).toBe(true);
    await vi.advanceTimersByTimeAsync(1_000);
    await manager.flushManifest();
    const videos = root.entries.get("videos") as FakeDir;
    expect([...videos.entries.keys()]).toEqual([expect.stringMatching(/^\d{8}_v\.mp4$/)]);
    expect(JSON.parse(await (root.entries.get("manifest.json") as Blob).text()).assets.v.mimeType).toBe("video/mp4");
    expect(await (await manager.readAsset("v"))!.blob.text()).toBe("video");
    await manager.removeAsset("v");
    expect(videos.entries.size).toBe(0);
  });
});
