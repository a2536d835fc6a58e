import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { newNodeDefaults } from "../frame/nodeDefaults";
import { registerBlobUrlHolder } from "../media/nodeCleanup";
import { listenToFrameEvents } from "./appStore";
import { dispatchFrameEvent } from "./events";
import { createEditorStore, requestedConnectionId } from "./store";

const node = (id: string, content = ""): NodeRecord => ({ id, type: "input-image", x: 0, y: 0, width: 1, height: 1, content, prompt: "", settings: {}, nodeName: id });

beforeEach(() => vi.spyOn(console, "log").mockImplementation(() => {}));
afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("addConnection event", () => {
  it("connects once per port, stores a missing port as default and needs both ends", () => {
    const store = createEditorStore();
    const target = new EventTarget();
    const stop = listenToFrameEvents(store, target);
    const send = (detail: { from?: string; to?: string; inputType?: string }) => dispatchFrameEvent("addConnection", detail, target);
    send({ from: "a", to: "b" });
    send({ from: "a", to: "b" });
    send({ from: "a", to: "b", inputType: "image" });
    send({ from: "a", to: "b", inputType: "image" });
    send({ from: "a" });
    stop();
    send({ from: "x", to: "y" });
    const cs = store.getState().connections;
    expect(cs.map((c) => [c.from, c.to, c.inputType])).toEqual([["a", "b", "default"], ["a", "b", "image"]]);
    expect(cs.every((c) => /^conn-\d+(-\d+)?$/.test(c.id))).toBe(true);
    expect(new Set(cs.map((c) => c.id)).size).toBe(2);
  });

  it("keeps ids apart within one millisecond", () => {
    expect(requestedConnectionId([], 5)).toBe("conn-5");
    expect(requestedConnectionId([{ id: "conn-5", from: "a", to: "b" }, { id: "conn-5-1", from: "a", to: "c" }], 5)).toBe("conn-5-2");
  });

  it("follows the crop-select node from its window event", () => {
    const store = createEditorStore();
    const target = new EventTarget();
    listenToFrameEvents(store, target);
    dispatchFrameEvent("cropSelectModeChange", "img-1", target);
    expect(store.getState().cropSelectNodeId).toBe("img-1");
    dispatchFrameEvent("cropSelectModeChange", null, target);
    expect(store.getState().cropSelectNodeId).toBeNull();
  });
});

describe("addNode", () => {
  it("gives a new generation node the model catalog's settings, and none when reading fails", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = false;
    const read = (kind: string) => {
      if (fail) throw new Error("broken");
      return kind === "Video" ? { model: "veo-3", ratio: "9:16" } : null;
    };
    const store = createEditorStore({ newNodeSettings: (type) => newNodeDefaults(type, read) });
    let id = store.getState().addNode({ type: "gen-video" });
    expect(store.getState().nodes.find((n) => n.id === id)?.settings).toMatchObject({ model: "veo-3", ratio: "9:16" });
    fail = true;
    id = store.getState().addNode({ type: "gen-video" });
    expect(store.getState().nodes.find((n) => n.id === id)?.settings.model).toBe("sora-2");
    expect(error).toHaveBeenCalledWith("Failed to load global defaults:", expect.any(Error));
  });

  it("connects several sources and a target, and makes the new node the active one", () => {
    const store = createEditorStore();
    const id = store.getState().addNode({ type: "text-node", sourceNodeIds: ["s1", "s2", "s3"], targetNodeId: "t" });
    expect(store.getState().connections).toHaveLength(4);
    expect(store.getState()).toMatchObject({ selectedNodeId: id, selectedNodeIds: new Set([id]) });
  });
});

describe("deleteNode", () => {
  it("keeps blobs that another node or a registered holder still shows", () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const store = createEditorStore();
    const { setNodes, deleteNode } = store.getState();
    setNodes([node("a", "blob:shared"), node("b", "blob:shared"), node("c", "blob:held"), node("d", "blob:own")]);
    const stop = registerBlobUrlHolder(() => ["blob:held"]);
    try {
      deleteNode("a");
      deleteNode("c");
      deleteNode("d");
    } finally {
      stop();
    }
    expect(revoke.mock.calls.map((c) => c[0])).toEqual(["blob:own"]);
    expect(store.getState().nodes.map((n) => n.id)).toEqual(["b"]);
  });
});

describe("operations", () => {
  it("raise the data version by one with every change of the node list, and only then", () => {
    const store = createEditorStore();
    const s = () => store.getState();
    s().setNodes([node("a"), node("b")]);
    s().updateNode("a", { prompt: "猫" });
    s().updateNodeSettings("b", { model: "m" });
    s().setView({ x: 5, y: 5, zoom: 2 });
    s().setConnections([{ id: "c", from: "a", to: "b" }]);
    s().setNodes((ns) => ns);
    expect(s().dataVersion).toBe(3);
    expect(s().nodes.map((n) => [n.prompt, n.settings])).toEqual([["猫", {}], ["", { model: "m" }]]);
  });

  it("change nothing for an unknown node id, and say so once per id", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = createEditorStore();
    store.getState().setNodes([node("a")]);
    const before = store.getState();
    for (let i = 0; i < 3; i++) {
      store.getState().updateNode("ghost", { prompt: "x" });
      store.getState().updateNodeSettings("ghost", { model: "x" });
      store.getState().deleteNode("ghost");
    }
    store.getState().deleteNodes(new Set(["ghost", "other"]));
    expect(store.getState()).toBe(before);
    expect(warn.mock.calls.map((c) => c[1])).toEqual(["ghost", "other"]);
  });

  it("keep one history item per id and store a deletion at once", () => {
    const store = createEditorStore();
    store.getState().setHistory([{ id: "a" }, { id: "b" }, { id: "a" }]);
    expect(store.getState().history.map((i) => i.id)).toEqual(["a", "b"]);
    expect(localStorage.getItem("corvalendix_history")).toBeNull();
    store.getState().setHistory((h) => h.slice(1));
    expect(JSON.parse(localStorage.getItem("corvalendix_history")!)).toEqual([{ id: "b" }]);
  });

  it("treat an updater answering the list it was given as no change", () => {
    const store = createEditorStore();
    store.getState().setHistory([{ id: "a" }, { id: "b" }]);
    const before = store.getState();
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    const write = vi.spyOn(Storage.prototype, "setItem");
    store.getState().setHistory((h) => h);
    store.getState().setHistory(before.history);
    unsubscribe();
    expect(store.getState()).toBe(before);
    expect(listener).not.toHaveBeenCalled();
    expect(write).not.toHaveBeenCalled();
    // A copy is still a change: a caller may have edited an item in place.
    store.getState().setHistory((h) => [...h]);
    expect(store.getState().history).not.toBe(before.history);
  });
});

describe("replaceDocument", () => {
  it("changes the given parts in one update and leaves the rest", () => {
    const store = createEditorStore({ storage: null });
    store.getState().setGroups([{ id: "g", name: "g", color: "#000", nodeIds: [], createdAt: 1, updatedAt: 1 }]);
    const groups = store.getState().groups;
    const seen = vi.fn();
    store.subscribe(seen);
    store.getState().replaceDocument({ nodes: [node("a")], history: [{ id: "h" }, { id: "h" }], groups: undefined });
    const s = store.getState();
    expect(seen).toHaveBeenCalledTimes(1);
    expect([s.nodes.map((n) => n.id), s.history.map((h) => h.id), s.groups, s.dataVersion]).toEqual([["a"], ["h"], groups, 1]);
  });
});
