import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../canvas/storageKeys";
import { createEditorStore, type EditorStoreOptions } from "../editor/store";
import { BUILT_IN_PROMPTS } from "../nodes/story/promptLibrary";
import { mergeStoredCharacters, useFrameLibraries } from "./libraries";

const stored = (key: string): unknown => JSON.parse(localStorage.getItem(key) ?? "null");
const store = (key: string, value: unknown) => localStorage.setItem(key, JSON.stringify(value));
// A store of its own per test, made after the test has put its stored lists in place.
const mount = (options?: EditorStoreOptions) => {
  const editor = createEditorStore(options);
  return renderHook(() => useFrameLibraries(editor));
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("character library", () => {
  it("is never written before its read at 7 s, then keeps the stored list", () => {
    store(STORAGE_KEYS.CHARACTERS, [{ id: "c1" }]);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const { result } = mount();
    expect(result.current.characterLibrary).toEqual([]);
    act(() => vi.advanceTimersByTime(6999));
    expect(result.current.characterLibrary).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.characterLibrary).toEqual([{ id: "c1" }]);
    act(() => vi.advanceTimersByTime(5000));
    expect(setItem).not.toHaveBeenCalledWith(STORAGE_KEYS.CHARACTERS, expect.anything());
    expect(stored(STORAGE_KEYS.CHARACTERS)).toEqual([{ id: "c1" }]);
  });

  it("holds a change made before the read until the read, then stores both", () => {
    store(STORAGE_KEYS.CHARACTERS, [{ id: "c1" }]);
    const { result } = mount();
    act(() => result.current.setCharacterLibrary([{ id: "early" }]));
    act(() => vi.advanceTimersByTime(6000));
    expect(stored(STORAGE_KEYS.CHARACTERS)).toEqual([{ id: "c1" }]);
    act(() => vi.advanceTimersByTime(1000));
    act(() => vi.advanceTimersByTime(500));
    expect(stored(STORAGE_KEYS.CHARACTERS)).toEqual([{ id: "c1" }, { id: "early" }]);
  });

  it("merges by id, stored entries first", () => {
    expect(mergeStoredCharacters([{ id: "a" }], [{ id: "a", n: 2 }, { id: "b" }])).toEqual([{ id: "a" }, { id: "b" }]);
    expect(mergeStoredCharacters([{ id: "a" }], [])).toEqual([{ id: "a" }]);
  });
});

describe("debounced libraries", () => {
  it.each([
    ["klingSubjectLibrary", "setKlingSubjectLibrary", STORAGE_KEYS.KLING_SUBJECTS],
    ["seedanceRoleLibrary", "setSeedanceRoleLibrary", STORAGE_KEYS.SEEDANCE_ROLES],
    ["rhAppLibrary", "setRhAppLibrary", STORAGE_KEYS.RH_APP_LIBRARY],
  ] as const)("%s is read at the first render and written once, 500 ms after the last change", (name, setter, key) => {
    store(key, [{ id: "old" }]);
    const { result } = mount();
    expect(result.current[name]).toEqual([{ id: "old" }]);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const set = result.current[setter] as (v: unknown[]) => void;
    act(() => set([{ id: "a" }]));
    act(() => vi.advanceTimersByTime(400));
    act(() => set([{ id: "a" }, { id: "b" }]));
    act(() => vi.advanceTimersByTime(499));
    expect(setItem).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(stored(key)).toEqual([{ id: "a" }, { id: "b" }]);
  });

  it("keeps the list in memory when the storage is full", () => {
    const { result } = mount();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    act(() => result.current.setKlingSubjectLibrary([{ id: "k" }]));
    expect(() => act(() => vi.advanceTimersByTime(500))).not.toThrow();
    expect(result.current.klingSubjectLibrary).toEqual([{ id: "k" }]);
    expect(console.warn).toHaveBeenCalled();
  });

  it("starts empty from an unparsable or non-list stored value", () => {
    localStorage.setItem(STORAGE_KEYS.KLING_SUBJECTS, "{oops");
    store(STORAGE_KEYS.SEEDANCE_ROLES, { id: "x" });
    const { result } = mount();
    expect(result.current.klingSubjectLibrary).toEqual([]);
    expect(result.current.seedanceRoleLibrary).toEqual([]);
    act(() => vi.advanceTimersByTime(10_000));
    // An unreadable stored value is left for the user to recover, not overwritten by the empty start.
    expect(localStorage.getItem(STORAGE_KEYS.KLING_SUBJECTS)).toBe("{oops");
  });

  it("drops entries that are not records, so a stray null cannot break a reader", () => {
    store(STORAGE_KEYS.RH_APP_LIBRARY, [null, 3, [], { id: "a", type: "app", webappId: "w" }]);
    const { result } = mount();
    expect(result.current.rhAppLibrary).toEqual([{ id: "a", type: "app", webappId: "w" }]);
  });
});

describe("prompt library", () => {
  const mine = { id: "u1", name: "我的", prompt: "q" };
  const ids = (list: readonly { id: string }[]) => list.map((t) => t.id);

  it("is loaded with the built-ins when the frame starts and written back once; the other lists are not written", () => {
    store(STORAGE_KEYS.PROMPT_LIBRARY, [mine]);
    localStorage.setItem(STORAGE_KEYS.RH_APP_LIBRARY, "not json");
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const { result, rerender } = mount();
    rerender();
    act(() => vi.advanceTimersByTime(10_000));
    const expected = [...ids(BUILT_IN_PROMPTS).reverse(), "u1"];
    expect(ids(result.current.promptLibrary)).toEqual(expected);
    expect(setItem.mock.calls.map(([key]) => key)).toEqual([STORAGE_KEYS.PROMPT_LIBRARY]);
    expect(ids(stored(STORAGE_KEYS.PROMPT_LIBRARY) as { id: string }[])).toEqual(expected);
  });

  it("is written at once on every change", () => {
    const { result } = mount();
    act(() => result.current.setPromptLibrary([mine]));
    expect(stored(STORAGE_KEYS.PROMPT_LIBRARY)).toEqual([mine]);
  });

  it("takes a JSON list written by another window and ignores anything else", () => {
    const { result } = mount();
    const fromOther = (newValue: string) =>
      act(() => window.dispatchEvent(new StorageEvent("storage", { key: STORAGE_KEYS.PROMPT_LIBRARY, newValue })));
    fromOther(JSON.stringify([mine, null, { name: "no id" }]));
    expect(result.current.promptLibrary).toEqual([mine]);
    fromOther(JSON.stringify({ id: "not-a-list" }));
    fromOther("{broken");
    expect(result.current.promptLibrary).toEqual([mine]);
    act(() => window.dispatchEvent(new StorageEvent("storage", { key: STORAGE_KEYS.CHARACTERS, newValue: "[]" })));
    expect(result.current.promptLibrary).toEqual([mine]);
  });
});
