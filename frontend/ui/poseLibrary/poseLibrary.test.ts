import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../../shell/fake-shell";
import { EAGLE_NOT_RUNNING, POSE_KEYS, PoseReferenceLibrary, readStoredFolders, type PoseReferenceItem } from "./poseLibrary";

// The shell's file and path commands answered from the real disk.
const diskShell = () =>
  installFakeShell((cmd, args) => {
    const a = args as { path: string; paths: string[] };
    if (cmd === "plugin:fs|read_dir") {
      return readdirSync(a.path).sort().map((name) => {
        const dir = statSync(path.join(a.path, name)).isDirectory();
        return { name, isDirectory: dir, isFile: !dir, isSymlink: false };
      });
    }
    if (cmd === "plugin:path|join") return path.join(...a.paths);
    if (cmd === "plugin:fs|read_file") return new Uint8Array(readFileSync(a.path));
    throw `unexpected ${cmd}`;
  });

let root: string;
let poses: string;
let props: string;
beforeAll(() => {
  root = mkdtempSync(path.join(tmpdir(), "pose-lib-"));
  poses = path.join(root, "poses");
  props = path.join(root, "props");
  mkdirSync(path.join(poses, "站姿", "deep"), { recursive: true });
  mkdirSync(props);
  for (const f of ["a.png", "B.JPG", ".png", "notes.txt", "站姿/s1.webp", "站姿/deep/too-deep.png"]) writeFileSync(path.join(poses, f), f);
  writeFileSync(path.join(props, "cup.gif"), "cup");
});
afterAll(() => rmSync(root, { recursive: true, force: true }));
beforeEach(() => localStorage.clear());
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const brief = (items: readonly PoseReferenceItem[]) => items.map((i) => [path.relative(root, i.id), i.title, i.category]);

describe("local folders", () => {
  it("lists pictures of the folder and one level of sub-folders, any case of extension", async () => {
    diskShell();
    localStorage.setItem(POSE_KEYS.folders, JSON.stringify([poses]));
    const lib = new PoseReferenceLibrary();
    await lib.loadStored();
    expect(lib.getState().error).toBeNull();
    expect(brief(lib.getState().items)).toEqual([
      ["poses/.png", ".png", "未分类"],
      ["poses/B.JPG", "B", "未分类"],
      ["poses/a.png", "a", "未分类"],
      ["poses/站姿/s1.webp", "s1", "站姿"],
    ]);
  });

  it.each([
    ["an index picks that folder", "1", 1],
    ["a path outside the list picks the first", "/elsewhere", 0],
    ["a stored path picks itself", "@1", 1],
    ["no current picks the first", null, 0],
  ])("current folder: %s", (_name, current, expected) => {
    const folders = ["/f0", "/f1"];
    localStorage.setItem(POSE_KEYS.folders, JSON.stringify(folders));
    if (current !== null) localStorage.setItem(POSE_KEYS.current, current === "@1" ? "/f1" : current);
    expect(readStoredFolders(localStorage)).toEqual({ folders, current: folders[expected] });
  });

  it("migrates the single-folder key and reads unreadable lists as empty", () => {
    localStorage.setItem(POSE_KEYS.folders, "{not json");
    localStorage.setItem(POSE_KEYS.legacyFolder, "/old");
    expect(readStoredFolders(localStorage)).toEqual({ folders: ["/old"], current: "/old" });
    expect(localStorage.getItem(POSE_KEYS.legacyFolder)).toBeNull();
    expect(localStorage.getItem(POSE_KEYS.folders)).toBe('["/old"]');
  });

  it("switches and removes folders, clearing the keys but not the favourites with the last one", async () => {
    diskShell();
    localStorage.setItem(POSE_KEYS.folders, JSON.stringify([poses, props]));
    const lib = new PoseReferenceLibrary();
    await lib.loadStored();
    lib.toggleFavorite("x");
    await lib.switchFolder(props);
    expect(brief(lib.getState().items)).toEqual([["props/cup.gif", "cup", "未分类"]]);
    expect(localStorage.getItem(POSE_KEYS.current)).toBe(props);
    await lib.removeCurrentFolder();
    expect(lib.getState().currentPath).toBe(poses);
    await lib.removeCurrentFolder();
    expect(lib.getState()).toMatchObject({ folderPaths: [], currentPath: null, items: [] });
    expect([localStorage.getItem(POSE_KEYS.folders), localStorage.getItem(POSE_KEYS.current)]).toEqual([null, null]);
    expect(localStorage.getItem(POSE_KEYS.favorites)).toBe('["x"]');
  });

  it("shows a listing failure as the error with an empty list", async () => {
    diskShell();
    localStorage.setItem(POSE_KEYS.folders, JSON.stringify([path.join(root, "gone")]));
    const lib = new PoseReferenceLibrary();
    await lib.loadStored();
    expect(lib.getState().items).toEqual([]);
    expect(lib.getState().error).toMatch(/ENOENT|gone/);
  });
});

describe("addresses", () => {
  it("inserts a fresh blob typed by extension, and a failed read gives null", async () => {
    diskShell();
    const made = vi.spyOn(URL, "createObjectURL");
    const lib = new PoseReferenceLibrary();
    const url = await lib.getInsertUrl({ id: "j", title: "B", category: "", imageUrl: "", filePath: path.join(poses, "B.JPG") });
    const blob = made.mock.calls[0]?.[0] as Blob;
    expect([url, blob.type, blob.size]).toEqual([made.mock.results[0]?.value, "image/jpeg", "B.JPG".length]);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await lib.getInsertUrl({ id: "m", title: "m", category: "", imageUrl: "", filePath: path.join(root, "missing.png") })).toBeNull();
    expect(log).toHaveBeenCalledWith("[usePoseReferenceLibrary] readLocalFileAsBlobUrl failed:", expect.anything());
  });

  it("keeps 60 previews and revokes the first when the 61st arrives", async () => {
    installFakeShell(() => new Uint8Array([1]));
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    const lib = new PoseReferenceLibrary();
    const item = (k: number) => ({ id: `/p/${k}.png`, title: `${k}`, category: "", imageUrl: "", filePath: `/p/${k}.png` });
    const first = await lib.getPreviewUrl(item(0));
    for (let k = 1; k < 60; k++) await lib.getPreviewUrl(item(k));
    expect(await lib.getPreviewUrl(item(0))).toBe(first);
    expect(revoke).not.toHaveBeenCalled();
    await lib.getPreviewUrl(item(60));
    expect(revoke).toHaveBeenCalledWith(first);
  });
});

it("connectEagle ends with Eagle not available while the client is a slot", async () => {
  const lib = new PoseReferenceLibrary();
  await lib.connectEagle();
  expect(lib.getState()).toMatchObject({ eagleAvailable: false, error: EAGLE_NOT_RUNNING, items: [], eagleFolders: [], loading: false });
});
