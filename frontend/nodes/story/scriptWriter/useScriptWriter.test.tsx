import { act, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelConfig } from "../../../common/modelConfig";
import { createEditorStore } from "../../../editor/store";
import { SCRIPT_CURRENT_ID_KEY, SCRIPT_CUSTOM_STYLES_KEY, SCRIPT_PROJECTS_KEY } from "./projectStore";
import { MemoryStorage, testEnv } from "./testSupport";
import { useScriptWriter } from "./useScriptWriter";

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

function mount(configs: ModelConfig[] = []) {
  const store = createEditorStore({ storage: null });
  // The page mounts twice in development: persistence must survive it.
  const hook = renderHook(() => useScriptWriter(store, configs, "sk-global", { storage, env: testEnv(), alert: () => {} }), { wrapper: StrictMode });
  return { store, hook };
}

const stored = () => JSON.parse(storage.getItem(SCRIPT_PROJECTS_KEY) ?? "null") as { id: string; outline: string; name: string }[];

describe("useScriptWriter", () => {
  it("starts with one fresh project written under all three keys, the script model and the built-in styles", () => {
    const { hook } = mount();
    const w = hook.result.current;
    expect(stored()).toEqual([expect.objectContaining({ name: "未命名剧本", id: w.currentProjectId })]);
    expect(storage.getItem(SCRIPT_CURRENT_ID_KEY)).toBe(w.currentProjectId);
    expect(storage.getItem(SCRIPT_CUSTOM_STYLES_KEY)).toBe("[]");
    expect(w.scriptModel).toBe("gemini-3-pro");
    expect(w.allStyles).toHaveLength(25);
    expect(w.isScriptWriterOpen).toBe(false);
  });

  it("opens through the panel table's flag, with no copy of its own", () => {
    const { store, hook } = mount();
    act(() => hook.result.current.setIsScriptWriterOpen((open) => !open));
    expect(store.getState().panelFlags.scriptWriterOpen).toBe(true);
    act(() => store.getState().setPanelFlag("scriptWriterOpen", false));
    expect(hook.result.current.isScriptWriterOpen).toBe(false);
  });

  it("stores the typed outline, coalescing a burst of changes into the last one", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      const { hook } = mount();
      vi.advanceTimersByTime(1000);
      act(() => hook.result.current.setOutline("一"));
      expect(stored()[0]!.outline).toBe("一");
      act(() => {
        hook.result.current.setOutline("一二");
        hook.result.current.setOutline("一二三");
      });
      expect(stored()[0]!.outline).toBe("一");
      act(() => void vi.advanceTimersByTime(250));
      expect(stored()[0]!.outline).toBe("一二三");
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps working in memory when storage refuses writes", () => {
    storage.failWrites = true;
    const { hook } = mount();
    act(() => hook.result.current.newProject());
    act(() => hook.result.current.setProjectName("第二部"));
    expect(hook.result.current.projectMetas.map((m) => m.name)).toContain("第二部");
    expect(hook.result.current.project.name).toBe("第二部");
  });

  it("adds a custom style after the built-ins and lists only Chat models", () => {
    const chat: ModelConfig = { id: "c", provider: "p", modelName: "m", type: "Chat", key: "", url: "" };
    const image: ModelConfig = { ...chat, id: "i", type: "Image" };
    const { hook } = mount([chat, image]);
    let id = "";
    act(() => void (id = hook.result.current.addCustomStyle("霓虹", "neon").id));
    expect(hook.result.current.allStyles.at(-1)).toMatchObject({ id, label: "霓虹", builtIn: false });
    expect(JSON.parse(storage.getItem(SCRIPT_CUSTOM_STYLES_KEY)!)).toHaveLength(1);
    expect(hook.result.current.chatModels.map((c) => c.id)).toEqual(["c"]);
  });
});
