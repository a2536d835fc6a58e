import { act, renderHook } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EMPTY_HISTORY, pushSnapshot, stepBack, stepForward, takeSnapshot, useHistoryRecording, type Snapshot } from "./history";
import type { NodeRecord } from "./types";

const node = (id: string, x = 0): NodeRecord => ({ id, type: "text-node", x, y: 0, width: 100, height: 100, content: "", prompt: "", settings: { a: { deep: 1 } }, nodeName: id });
const snap = (tag: number): Snapshot => ({ nodes: [node(`n${tag}`)], connections: [] });
const tags = (s: { snapshots: Snapshot[] }) => s.snapshots.map((x) => x.nodes[0]?.id);

describe("history limits", () => {
  it("keeps the newest 60 of 61 edits; one undo goes to the state before the last edit", () => {
    let h = EMPTY_HISTORY;
    for (let i = 1; i <= 61; i++) h = pushSnapshot(h, snap(i), 60);
    expect(h.snapshots).toHaveLength(60);
    expect(h.index).toBe(59);
    expect(tags(h)[0]).toBe("n2");
    expect(stepBack(h).snapshot?.nodes[0]?.id).toBe("n60");
  });

  it.each<[string, number[], number]>([
    ["an empty history", [], -1],
    ["a single snapshot", [1], 0],
  ])("undo on %s gives nothing", (_n, pushed, index) => {
    let h = EMPTY_HISTORY;
    for (const t of pushed) h = pushSnapshot(h, snap(t), 50);
    const r = stepBack(h);
    expect(r.snapshot).toBeNull();
    expect(r.state.index).toBe(index);
  });

  it("a new edit after undo drops the redo chain; redo stops at the end", () => {
    let h = EMPTY_HISTORY;
    for (const t of [1, 2, 3]) h = pushSnapshot(h, snap(t), 50);
    h = stepBack(stepBack(h).state).state;
    expect(h.index).toBe(0);
    expect(stepForward(h).snapshot?.nodes[0]?.id).toBe("n2");
    h = pushSnapshot(h, snap(9), 50);
    expect(tags(h)).toEqual(["n1", "n9"]);
    expect(stepForward(h).snapshot).toBeNull();
  });

  it("snapshots copy settings and lists one level, so later edits do not reach them", () => {
    const n = { ...node("a"), shots: [{ id: 1 }], previewMjImages: ["u"] };
    const s = takeSnapshot([n], [{ id: "c", from: "a", to: "b" }]);
    n.settings.x = 1;
    n.shots.push({ id: 2 });
    expect(s.nodes[0]?.settings).not.toHaveProperty("x");
    expect(s.nodes[0]?.shots).toHaveLength(1);
    expect(s.nodes[0]?.settings.a).toBe(n.settings.a); // one level only
  });
});

describe("recording in a page", () => {
  afterEach(() => vi.useRealTimers());

  function setup() {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => {});
    return renderHook(() => {
      const [nodes, setNodes] = useState<NodeRecord[]>([]);
      const [connections, setConnections] = useState<Snapshot["connections"]>([]);
      const h = useHistoryRecording(nodes, connections, (s) => {
        setNodes(s.nodes);
        setConnections(s.connections);
      });
      return { nodes, setNodes, h };
    });
  }
  const edit = (r: ReturnType<typeof setup>["result"], x: number) => {
    act(() => r.current.setNodes([node("a", x)]));
    act(() => void vi.advanceTimersByTime(500));
  };
  const xs = (r: ReturnType<typeof setup>["result"]) => r.current.nodes[0]?.x;

  it("undo twice across a pause, then redo once, and applying never records", () => {
    const { result } = setup();
    expect(result.current.h.historySize).toBe(0); // the empty start is no document
    for (const x of [1, 2, 3]) edit(result, x);
    expect(result.current.h.historySize).toBe(3);
    act(() => result.current.h.undo());
    expect(xs(result)).toBe(2);
    act(() => void vi.advanceTimersByTime(1000));
    expect(result.current.h.historySize).toBe(3);
    act(() => result.current.h.undo());
    expect(xs(result)).toBe(1);
    act(() => void vi.advanceTimersByTime(600));
    act(() => result.current.h.redo());
    expect(xs(result)).toBe(2);
    act(() => void vi.advanceTimersByTime(600));
    expect(result.current.h.canRedo).toBe(true);
    expect(result.current.h.historySize).toBe(3);
  });

  it("records an edit made right after an undo", () => {
    const { result } = setup();
    for (const x of [1, 2]) edit(result, x);
    act(() => result.current.h.undo());
    edit(result, 7);
    expect(result.current.h.historySize).toBe(2);
    expect(result.current.h.canRedo).toBe(false);
    act(() => result.current.h.undo());
    expect(xs(result)).toBe(1);
  });

  it("waits 500 ms after the last change", () => {
    const { result } = setup();
    act(() => result.current.setNodes([node("a", 1)]));
    act(() => void vi.advanceTimersByTime(300));
    act(() => result.current.setNodes([node("a", 2)]));
    act(() => void vi.advanceTimersByTime(499));
    expect(result.current.h.historySize).toBe(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.h.historySize).toBe(1);
  });
});
