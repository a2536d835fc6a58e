// The Eagle half over a stand-in client: the real client comes later, the library's rules are here.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../../shell/fake-shell";
import { PoseReferenceLibrary } from "./poseLibrary";

const client = vi.hoisted(() => ({
  available: true,
  folders: (): Promise<unknown[]> => Promise.resolve([{ id: "f1", name: "道具", children: [{ id: "f2", name: "杯子" }] }]),
  files: { i1: "/eagle/images/i1.info/cup.png", i3: "/eagle/images/i3.info/run.sh" } as Record<string, string>,
}));

vi.mock("../../eagle", async (actual) => ({
  ...(await actual<typeof import("../../eagle")>()),
  checkEagleAvailable: () => Promise.resolve(client.available),
  getEagleFolders: () => client.folders(),
  getEagleItems: () => Promise.resolve([
    { id: "i1", name: "cup.png", ext: "png" },
    { id: "i2", name: "clip", ext: "mp4" },
    { id: "i3", name: "run", ext: "JPG" },
  ]),
  getEagleItemThumbnailPath: (id: string) => Promise.resolve(`/eagle/images/${id}.info/${id}_thumbnail.png`),
  getEagleItemFilePath: (id: string) => Promise.resolve(client.files[id]),
}));

let shell: ReturnType<typeof installFakeShell>;
beforeEach(() => {
  shell = installFakeShell((cmd, args) => {
    if (cmd !== "read_file_as_base64") throw `refused ${cmd}`;
    return `data:image/png;base64,${btoa(String(args?.filePath))}`;
  });
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("Eagle", () => {
  it("lists the first folder's pictures under its name and reads only named picture paths", async () => {
    const lib = new PoseReferenceLibrary();
    await lib.connectEagle();
    const { items, dataSource, currentEagleFolderId } = lib.getState();
    expect([dataSource, currentEagleFolderId]).toEqual(["eagle", "f1"]);
    expect(items.map((i) => [i.id, i.title, i.category])).toEqual([["eagle:i1", "cup", "道具"], ["eagle:i3", "run", "道具"]]);
    await lib.getInsertUrl(items[0] as never);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    // The item's file path is no picture: the thumbnail is read instead.
    await lib.getInsertUrl(items[1] as never);
    expect(warn).toHaveBeenCalledWith("[usePoseReferenceLibrary] Eagle 原图路径读取失败，尝试缩略图:", expect.anything());
    expect(shell.calls.map((c) => [c.cmd, c.args?.filePath])).toEqual([
      ["read_file_as_base64", "/eagle/images/i1.info/cup.png"],
      ["read_file_as_base64", "/eagle/images/i3.info/i3_thumbnail.png"],
    ]);
  });

  it.each([
    ["a plain failure is wrapped", "boom", "连接 Eagle 失败：boom（请确保已打开 Eagle 应用；若使用代理请先启动「Eagle 素材库代理」）"],
    ["a failure without message gets the generic one", { code: 1 }, "连接 Eagle 失败：连接 Eagle 失败（请确保已打开 Eagle 应用；若使用代理请先启动「Eagle 素材库代理」）"],
    ["an open-Eagle hint stays as it is", new Error("请先打开 Eagle"), "请先打开 Eagle"],
  ])("connect failure: %s", async (_name, reason, text) => {
    client.folders = () => Promise.reject(reason);
    const lib = new PoseReferenceLibrary();
    await lib.connectEagle();
    expect(lib.getState()).toMatchObject({ eagleAvailable: false, error: text, items: [] });
  });
});
