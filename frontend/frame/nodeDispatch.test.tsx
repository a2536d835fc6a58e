import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import type { LightboxItem } from "../editor/types";
import { registerNodeBody, resolveRenderQuality } from "./nodeDispatch";
import { withPromptLibraryEditorOpen } from "./promptLibraryEditor";
import { renderBodies, renderCanvas, seededStore, testNode as node, testServices } from "./test-support-dispatch";

let unregister: Array<() => void> = [];
afterEach(() => {
  unregister.forEach((stop) => stop());
  unregister = [];
  vi.restoreAllMocks();
});

const register = (...defs: Parameters<typeof registerNodeBody>[0][]) => unregister.push(...defs.map(registerNodeBody));

describe("resolveRenderQuality", () => {
  it.each<[string, "high" | "medium" | "low" | undefined, boolean, boolean, string]>([
    ["text-node", "low", true, false, "low"],
    ["text-node", "low", true, true, "high"],
    ["preview", "low", true, false, "high"],
    ["preview", "medium", true, false, "medium"],
    ["text-node", "low", false, false, "high"],
    ["text-node", undefined, true, false, "high"],
  ])("%s at %s (reduction %s, generating %s) → %s", (type, q, reduce, generating, out) => {
    expect(resolveRenderQuality(q, reduce, { type, isGenerating: generating })).toBe(out);
  });
});

describe("what a body is handed", () => {
  it("hands a registered body only the members it declares", () => {
    register({ type: "text-node", props: ["nodes", "globalApiKey"], Body: (p) => <pre data-testid="body">{Object.keys(p).sort().join(",")}</pre> });
    renderBodies(seededStore([node("t", "text-node")]));
    expect(screen.getByTestId("body")).toHaveTextContent("globalApiKey,isDark,node,nodes,updateNode");
  });

  it("draws nothing for an unknown type", () => {
    const { container } = renderBodies(seededStore([node("u", "no-such-type")]));
    expect(container).toBeEmptyDOMElement();
  });

  it("hands the store's records and operations, the node's queries and the services", () => {
    const seen: Record<string, unknown>[] = [];
    register({
      type: "gen-image",
      props: ["nodes", "viewZoom", "updateNode", "setHistory", "getConnectedInputImages", "globalApiKey", "renderQuality", "isCompactMode"],
      Body: (p) => (seen.push(p), null),
    });
    const store = seededStore([node("src", "input-image", { content: "a.png" }), node("g", "gen-image")], [{ id: "c", from: "src", to: "g" }]);
    renderBodies(store, testServices({ compactModeIds: new Set(["g"]) }));
    const p = seen.at(-1)!;
    expect(p).toMatchObject({ nodes: store.getState().nodes, viewZoom: 1, globalApiKey: "k1", renderQuality: "high", isCompactMode: true });
    expect(p.updateNode).toBe(store.getState().updateNode);
    expect(p.setHistory).toBe(store.getState().setHistory);
    expect((p.getConnectedInputImages as (id: string) => string[])("g")).toEqual(["a.png"]);
  });
});

describe("hand-offs made by the dispatch", () => {
  function mount(type: string, extra: Parameters<typeof testServices>[0], n: NodeRecord = node("n1", type, { prompt: "一只猫" })) {
    const seen: Record<string, unknown>[] = [];
    register({ type, Body: (p) => (seen.push(p), null) });
    renderBodies(seededStore([n]), testServices(extra));
    return seen.at(-1)!;
  }

  it.each<[string, unknown, LightboxItem | null, string]>([
    ["an item with a url", { url: "a.png", type: "image", title: "图" }, { id: "n1", type: "image", url: "a.png", prompt: "一只猫", title: "图" }, ""],
    ["an item without a url", { type: "image" }, null, "[NodeContent] Invalid lightbox item:"],
    ["no item at all", undefined, null, "[NodeContent] Invalid lightbox item:"],
  ])("image input lightbox: %s", (_name, reported, expected, logged) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const setLightboxItem = vi.fn();
    const body = mount("input-image", { setLightboxItem });
    (body.setLightboxItem as (item: unknown) => void)(reported);
    expect(setLightboxItem).toHaveBeenCalledWith(expected);
    if (logged) expect(warn).toHaveBeenCalledWith(logged, reported);
    else expect(warn).not.toHaveBeenCalled();
  });

  it("logs a lightbox setter that throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const body = mount("input-image", { setLightboxItem: () => { throw new Error("boom"); } });
    expect(() => (body.setLightboxItem as (item: unknown) => void)({ url: "a.png" })).not.toThrow();
    expect(error).toHaveBeenCalledWith("[NodeContent] Error calling props.setLightboxItem:", expect.any(Error));
  });

  it("reports the drawing doodle board by id, and leaves the member out without a listener", () => {
    const onDoodleDrawingChange = vi.fn();
    const body = mount("doodle-canvas", { onDoodleDrawingChange });
    const onDrawingChange = body.onDrawingChange as (drawing: boolean) => void;
    onDrawingChange(true);
    onDrawingChange(false);
    expect(onDoodleDrawingChange.mock.calls).toEqual([["n1"], [null]]);
    unregister.pop()?.();
    expect(mount("doodle-canvas", {})).not.toHaveProperty("onDrawingChange");
  });

  it("hands a preview the download function as onDownload and a regeneration callback", () => {
    const onDownloadFile = vi.fn();
    const body = mount("preview", { onDownloadFile });
    expect(body.onDownload).toBe(onDownloadFile);
    expect(typeof body.onGenerateFromUpstream).toBe("function");
  });
});

describe("the prompt-library editor flag", () => {
  it("is each node's own setting, and its setter writes it into that node's settings", () => {
    const seen = new Map<string, Record<string, unknown>>();
    register({
      type: "gen-image",
      props: ["promptLibraryEditorOpen", "setPromptLibraryEditorOpen"],
      Body: (p) => (seen.set((p.node as NodeRecord).id, p), null),
    });
    const store = seededStore([node("a", "gen-image", { settings: { promptLibraryEditorOpen: true, model: "m" } }), node("b", "gen-image")]);
    renderBodies(store);
    expect(seen.get("a")).toMatchObject({ promptLibraryEditorOpen: true });
    expect(seen.get("b")).toMatchObject({ promptLibraryEditorOpen: false });

    act(() => (seen.get("a")!.setPromptLibraryEditorOpen as (u: (open: boolean) => boolean) => void)((open) => !open));
    act(() => (seen.get("b")!.setPromptLibraryEditorOpen as (v: boolean) => void)(true));
    expect(store.getState().nodes.map((n) => n.settings)).toEqual([{ promptLibraryEditorOpen: false, model: "m" }, { promptLibraryEditorOpen: true }]);
    expect(seen.get("b")).toMatchObject({ promptLibraryEditorOpen: true });
  });

  it.each<[string, Record<string, unknown>, boolean | ((open: boolean) => boolean), unknown]>([
    ["a value", {}, true, true],
    ["an updater of an open editor", { promptLibraryEditorOpen: true }, (open) => !open, false],
    ["an updater of a missing flag", {}, (open) => !open, true],
  ])("writes the editor flag from %s", (_name, settings, update, stored) => {
    const [a, b] = [node("a", "gen-image", { settings: { ...settings, keep: 1 } }), node("b", "gen-image")];
    const next = withPromptLibraryEditorOpen([a, b], "a", update);
    expect(next[0]!.settings).toEqual({ keep: 1, promptLibraryEditorOpen: stored });
    expect(next[1]).toBe(b);
  });
});

describe("a body that throws", () => {
  it("shows the fault in its own node while the other nodes and the canvas keep working", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    // React rethrows a caught render error to the window in development; the boundary has it.
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", quiet);
    unregister.push(() => window.removeEventListener("error", quiet));
    register(
      { type: "text-node", props: [], Body: () => { throw new Error("坏了"); } },
      { type: "image-compare", props: [], Body: () => <span data-testid="fine">ok</span> },
    );
    const store = seededStore([node("bad", "text-node"), node("good", "image-compare", { x: 300 })]);
    renderCanvas(store);
    const bad = document.querySelector<HTMLElement>('.node-wrapper[data-node-id="bad"]')!;
    expect(bad.querySelector('[data-testid="node-body-error"]')).toHaveTextContent("坏了");
    expect(screen.getByTestId("fine")).toBeInTheDocument();
    expect(error).toHaveBeenCalled();
    // The canvas still takes edits: a new node appears.
    act(() => void store.getState().addNode({ type: "image-compare", x: 600 }));
    expect(screen.getAllByTestId("fine")).toHaveLength(2);
    fireEvent.mouseDown(screen.getByTestId("canvas"), { button: 0, clientX: 900, clientY: 700 });
    fireEvent.mouseUp(window, { clientX: 900, clientY: 700 });
  });
});
