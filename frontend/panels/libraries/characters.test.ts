import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import type { LibraryEntry } from "../../editor/types";
import { assetStore } from "../../media";
import { fakeScope } from "../../test-fakes";
import { mergeImportedCharacters } from "./characters";

const KEY = "corvalendix_characters";
const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

/** A setter over a plain list, as the store's functional setter behaves. */
function library(initial: LibraryEntry[]) {
  let list = initial;
  const setter = vi.fn((update: LibraryEntry[] | ((l: LibraryEntry[]) => LibraryEntry[])) => {
    list = typeof update === "function" ? update(list) : update;
  });
  return { setter, list: () => list };
}

let scope: FakeScope;
beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  localStorage.clear();
  for (const level of ["warn", "error", "log"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  await scope.remove();
});

describe("merging a workflow file's characters", () => {
  it("leaves the library alone when every character is present", async () => {
    const mine = [{ id: "a", name: "A", imageUrl: "" }];
    localStorage.setItem(KEY, JSON.stringify(mine));
    const lib = library(mine);
    await mergeImportedCharacters([{ id: "a", name: "other", imageUrl: PNG }], lib.setter);
    expect(lib.setter).not.toHaveBeenCalled();
    expect(localStorage.getItem(KEY)).toBe(JSON.stringify(mine));
  });

  it("appends the new ones after the user's, a data URL picture saved and kept durable", async () => {
    const mine = [{ id: "a", name: "A", imageUrl: "" }];
    localStorage.setItem(KEY, JSON.stringify(mine));
    const lib = library([...mine, { id: "made-now", name: "N", imageUrl: "" }]);
    const progress = vi.fn();
    await mergeImportedCharacters([{ id: "a", name: "dup" }, { id: "b", name: "B", imageUrl: PNG }, { id: "c", name: "C", imageUrl: "file:///etc/passwd" }], lib.setter, progress);
    expect(lib.list()).toEqual([
      ...mine,
      { id: "made-now", name: "N", imageUrl: "" },
      { id: "b", name: "B", imageUrl: PNG, _assetId: "character_b" },
      { id: "c", name: "C", imageUrl: "" },
    ]);
    expect(await assetStore.getAssetRecord("character_b")).toMatchObject({ remoteUrl: PNG, mimeType: "image/png" });
    expect(JSON.parse(localStorage.getItem(KEY)!).map((c: LibraryEntry) => c.id)).toEqual(["a", "b", "c"]);
    expect(progress).toHaveBeenLastCalledWith(2, 2);
  });

  it("keeps an address answering 404, and fetches a good one into a data URL", async () => {
    await scope.script({ family: "relay", method: "GET", path: "/gone.png", answers: [{ status: 404, text: "no" }] });
    const lib = library([]);
    // The fake server is on loopback, which the import's rule never fetches: the test lifts it.
    await mergeImportedCharacters(
      [{ id: "x", imageUrl: `${scope.endpoints.DEFAULT_BASE_URL}/gone.png` }, { id: "y", imageUrl: `${scope.origin}/media/image.png` }],
      lib.setter, undefined, { isBlocked: () => false },
    );
    const [gone, good] = lib.list();
    expect(gone).toEqual({ id: "x", imageUrl: `${scope.endpoints.DEFAULT_BASE_URL}/gone.png` });
    expect(good).toMatchObject({ id: "y", _assetId: "character_y" });
    expect(String(good!.imageUrl)).toMatch(/^data:image\/png;base64,/);
  });

  it("never fetches loopback or private hosts under the import's rule", async () => {
    const lib = library([]);
    await mergeImportedCharacters([{ id: "z", imageUrl: `${scope.origin}/media/image.png` }, { id: "w", imageUrl: "http://192.168.1.5/p.png" }], lib.setter);
    expect(lib.list()).toEqual([{ id: "z", imageUrl: "" }, { id: "w", imageUrl: "" }]);
    expect(await scope.requests()).toEqual([]);
  });

  it("falls back to appending the missing entries, and keeps the user's list when that fails too", async () => {
    const mine = [{ id: "a", name: "A" }];
    let calls = 0;
    const flaky = library(mine);
    const once = vi.fn((u: Parameters<typeof flaky.setter>[0]) => {
      if (calls++ === 0) throw new Error("store refused");
      flaky.setter(u);
    });
    await mergeImportedCharacters([{ id: "b", name: "B" }], once);
    expect(flaky.list()).toEqual([...mine, { id: "b", name: "B" }]);

    const broken = vi.fn(() => {
      throw new Error("store refused");
    });
    await expect(mergeImportedCharacters([{ id: "c" }], broken)).resolves.toBeUndefined();
    expect(broken).toHaveBeenCalledTimes(2);
    expect(console.error).toHaveBeenCalledWith("降级处理也失败:", expect.any(Error));
  });
});
