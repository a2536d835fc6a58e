import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../../shell/fake-shell";
import { POSE_KEYS } from "./poseLibrary";
import { usePoseReferenceLibrary } from "./usePoseReferenceLibrary";

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
});

it("lists the stored folder at start in the desktop app, with the favourites read", async () => {
  localStorage.setItem(POSE_KEYS.folders, JSON.stringify(["/poses"]));
  localStorage.setItem(POSE_KEYS.favorites, JSON.stringify(["/poses/a.png"]));
  installFakeShell((cmd, args) => {
    if (cmd === "plugin:fs|read_dir") return [{ name: "a.png", isDirectory: false, isFile: true, isSymlink: false }];
    if (cmd === "plugin:path|join") return (args?.paths as string[]).join("/");
    throw `unexpected ${cmd}`;
  });
  const { result } = renderHook(() => usePoseReferenceLibrary());
  await waitFor(() => expect(result.current.items.map((i) => i.id)).toEqual(["/poses/a.png"]));
  expect(result.current).toMatchObject({ isVelmik: true, folderPath: "/poses", currentPath: "/poses", folderPaths: ["/poses"] });
  expect([...result.current.favoritedIds]).toEqual(["/poses/a.png"]);
});

it("never reads folders in a plain browser; picked files become items of 本地", async () => {
  localStorage.setItem(POSE_KEYS.folders, JSON.stringify(["/poses"]));
  const { result } = renderHook(() => usePoseReferenceLibrary());
  expect(result.current).toMatchObject({ isVelmik: false, folderPaths: [], items: [] });
  result.current.setItemsFromFiles([new File(["x"], "站姿.v2.png", { type: "image/png" })]);
  await waitFor(() => expect(result.current.items).toHaveLength(1));
  const [item] = result.current.items;
  expect(item).toMatchObject({ title: "站姿.v2", category: "本地" });
  expect(item?.id).toMatch(/^pose-file-0-\d+$/);
  expect(await result.current.getPreviewUrl(item as never)).toBe(item?.imageUrl);
});
