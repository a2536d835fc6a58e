import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { registerBlobUrlHolder } from "../media/nodeCleanup";
import { dispatchFrameEvent } from "./events";
import { requestedConnectionId, useFrameDocument } from "./useFrameDocument";

beforeEach(() => vi.spyOn(console, "log").mockImplementation(() => {}));
afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("addConnection event", () => {
  it("connects once per port, stores a missing port as default and needs both ends", () => {
    const { result } = renderHook(() => useFrameDocument());
    const send = (detail: { from?: string; to?: string; inputType?: string }) => act(() => dispatchFrameEvent("addConnection", detail));
    send({ from: "a", to: "b" });
    send({ from: "a", to: "b" });
    send({ from: "a", to: "b", inputType: "image" });
    send({ from: "a", to: "b", inputType: "image" });
    send({ from: "a" });
    const cs = result.current.canvas.connections;
    expect(cs.map((c) => [c.from, c.to, c.inputType])).toEqual([["a", "b", "default"], ["a", "b", "image"]]);
    expect(cs.every((c) => /^conn-\d+(-\d+)?$/.test(c.id))).toBe(true);
    expect(new Set(cs.map((c) => c.id)).size).toBe(2);
  });

  it("keeps ids apart within one millisecond", () => {
    expect(requestedConnectionId([], 5)).toBe("conn-5");
    expect(requestedConnectionId([{ id: "conn-5", from: "a", to: "b" }, { id: "conn-5-1", from: "a", to: "c" }], 5)).toBe("conn-5-2");
  });
});

describe("addNode", () => {
  it("gives a new generation node the model catalog's settings, and none when reading fails", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = false;
    const getCurrentModelSettings = (kind: string) => {
      if (fail) throw new Error("broken");
      return kind === "Video" ? { model: "veo-3", ratio: "9:16" } : null;
    };
    const { result } = renderHook(() => useFrameDocument({ getCurrentModelSettings }));
    let id = "";
    act(() => void (id = result.current.canvas.addNode({ type: "gen-video" })));
    expect(result.current.canvas.nodes.find((n) => n.id === id)?.settings).toMatchObject({ model: "veo-3", ratio: "9:16" });
    fail = true;
    act(() => void (id = result.current.canvas.addNode({ type: "gen-video" })));
    expect(result.current.canvas.nodes.find((n) => n.id === id)?.settings.model).toBe("sora-2");
    expect(error).toHaveBeenCalledWith("Failed to load global defaults:", expect.any(Error));
  });

  it("connects several sources and a target", () => {
    const { result } = renderHook(() => useFrameDocument());
    act(() => void result.current.canvas.addNode({ type: "text-node", sourceNodeIds: ["s1", "s2", "s3"], targetNodeId: "t" }));
    expect(result.current.canvas.connections).toHaveLength(4);
  });
});

describe("deleteNode", () => {
  const node = (id: string, content: string): NodeRecord => ({ id, type: "input-image", x: 0, y: 0, width: 1, height: 1, content, prompt: "", settings: {}, nodeName: id });

  it("keeps blobs that another node or a registered holder still shows", () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const { result } = renderHook(() => useFrameDocument());
    act(() => result.current.canvas.setNodes([node("a", "blob:shared"), node("b", "blob:shared"), node("c", "blob:held"), node("d", "blob:own")]));
    const stop = registerBlobUrlHolder(() => ["blob:held"]);
    try {
      act(() => result.current.canvas.deleteNode("a"));
      act(() => result.current.canvas.deleteNode("c"));
      act(() => result.current.canvas.deleteNode("d"));
    } finally {
      stop();
    }
    expect(revoke.mock.calls.map((c) => c[0])).toEqual(["blob:own"]);
    expect(result.current.canvas.nodes.map((n) => n.id)).toEqual(["b"]);
  });
});
