import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { readCredential, removeCredential, writeCredential } from "./credentials";
import { CREDENTIAL_NAMES, STORAGE_KEYS } from "./storageKeys";
import { useLocalStorage, useLocalStorageBoolean } from "./useLocalStorage";

afterEach(() => {
  localStorage.clear();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("storage keys", () => {
  it("are 20 frozen names, each the prefix and the lower-case name", () => {
    const entries = Object.entries(STORAGE_KEYS);
    expect(entries).toHaveLength(20);
    for (const [name, key] of entries) expect(key).toBe(`corvalendix_${name.toLowerCase()}`);
    expect(Object.isFrozen(STORAGE_KEYS)).toBe(true);
    expect(STORAGE_KEYS.CANVAS_BG_COLOR_DARK).toBe("corvalendix_canvas_bg_color_dark");
  });

  it("send the two credentials to the credential store, never to browser storage", async () => {
    const store = new Map<string, string>();
    const fake = installFakeShell((cmd, args) => {
      const account = String(args?.account);
      if (cmd === "plugin:keyring|set") return void store.set(account, String(args?.secret));
      if (cmd === "plugin:keyring|get") return store.get(account) ?? null;
      if (cmd === "plugin:keyring|delete") return store.delete(account);
      return Promise.reject(`unexpected ${cmd}`);
    });
    expect(CREDENTIAL_NAMES).toEqual(["RH_API_KEY", "JIMENG_SESSION_ID"]);
    await writeCredential("RH_API_KEY", "rh-secret");
    expect(await readCredential("RH_API_KEY")).toBe("rh-secret");
    expect(await removeCredential("RH_API_KEY")).toBe(true);
    expect(await readCredential("JIMENG_SESSION_ID")).toBeNull();
    expect(fake.calls.map((c) => c.args?.account)).toEqual(["RH_API_KEY", "RH_API_KEY", "RH_API_KEY", "JIMENG_SESSION_ID"]);
    expect(localStorage.length).toBe(0);
  });
});

describe("storage-backed state", () => {
  it("starts from the defaults on a fresh profile", () => {
    const { result } = renderHook(() => ({
      theme: useLocalStorage(STORAGE_KEYS.THEME, "dark")[0],
      grid: useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_GRID, true)[0],
      snap: useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_SNAP, false)[0],
      dark: useLocalStorage(STORAGE_KEYS.CANVAS_BG_COLOR_DARK, "#09090b")[0],
    }));
    expect(result.current).toEqual({ theme: "dark", grid: true, snap: false, dark: "#09090b" });
  });

  it.each<[string, string, string]>([
    ["a JSON string", '"light"', "light"],
    ["bare text", "light", "dark"],
    ["an empty text", "", "dark"],
  ])("reads the theme stored as %s", (_n, stored, expected) => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem(STORAGE_KEYS.THEME, stored);
    const { result } = renderHook(() => useLocalStorage(STORAGE_KEYS.THEME, "dark"));
    expect(result.current[0]).toBe(expected);
    if (stored === "light") expect(err).toHaveBeenCalledWith('Error reading localStorage key "corvalendix_theme":', expect.anything());
  });

  it.each([["true", true], ["false", false], ["yes", false], ["TRUE", false]])("a boolean stored as %j reads %s", (stored, v) => {
    localStorage.setItem(STORAGE_KEYS.SHOW_CANVAS_MINIMAP, stored);
    expect(renderHook(() => useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_MINIMAP, true)).result.current[0]).toBe(v);
  });

  it("writes through, follows other windows for JSON keys only, and keeps the state when a write fails", () => {
    const { result } = renderHook(() => ({ theme: useLocalStorage("k", "dark"), grid: useLocalStorageBoolean("g", true) }));
    act(() => result.current.theme[1]((t) => (t === "dark" ? "light" : "dark")));
    act(() => result.current.grid[1](false));
    expect(localStorage.getItem("k")).toBe('"light"');
    expect(localStorage.getItem("g")).toBe("false");

    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "k", newValue: '"dark"' })));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "g", newValue: "true" })));
    expect(result.current.theme[0]).toBe("dark");
    expect(result.current.grid[0]).toBe(false);

    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "k", newValue: "{bad" })));
    expect(result.current.theme[0]).toBe("dark");
    expect(err).toHaveBeenCalledWith('Error parsing localStorage change for key "k":', expect.anything());

    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    act(() => result.current.theme[1]("light"));
    expect(result.current.theme[0]).toBe("light");
    expect(err).toHaveBeenCalledWith('Error setting localStorage key "k":', expect.anything());
  });
});
