import { describe, expect, it, vi } from "vitest";
import {
  addNodesToGroup, collectionCardPosition, executeGroup, expandCollectionNodes, findDropGroup, groupWorkflowFileName,
  groupToolbarTop, isSelectionInCollection, makeCollection, makeGroup, nextCollectionName, nextGroupName, resizeGroupMembers,
} from "./groups";
import type { GroupRecord, NodeRecord } from "./types";

const node = (id: string, x: number, y: number, width = 100, height = 100, type = "text-node"): NodeRecord => ({
  id, type, x, y, width, height, content: "", prompt: "", settings: {}, nodeName: id,
});
const group = (name: string, extra: Partial<GroupRecord> = {}): GroupRecord => ({ id: name, name, color: "#ffffff", nodeIds: [], createdAt: 0, updatedAt: 0, ...extra });

describe("names", () => {
  it("numbers groups after the largest, blank-separated", () => {
    const groups: GroupRecord[] = [];
    for (let i = 0; i < 3; i++) groups.push(makeGroup(["a"], groups, undefined, 1)!);
    expect(groups.map((g) => g.name)).toEqual(["新建组", "新建组 2", "新建组 3"]);
    groups[1] = { ...groups[1]!, name: "角色" };
    expect(nextGroupName(groups)).toBe("新建组 4");
  });

  it("numbers collections among collapsed groups only and keeps a given name", () => {
    const groups: GroupRecord[] = [group("收纳 7")];
    const first = makeCollection(["a"], groups)!;
    expect(first.name).toBe("收纳 1");
    groups.push(first);
    expect(nextCollectionName(groups)).toBe("收纳 2");
    expect(makeCollection(["a"], groups, "素材", { x: 5, y: 6 })).toMatchObject({ name: "素材", collapsed: true, collapsedX: 5, collapsedY: 6 });
  });

  it("refuses an empty selection", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    expect(makeGroup([], [])).toBeNull();
    expect(makeCollection([], [])).toBeNull();
    expect(log).toHaveBeenCalledWith("[createGroup] 没有选中任何节点");
    expect(log).toHaveBeenCalledWith("[createCollection] 没有选中任何节点");
    log.mockRestore();
  });

  it("makes ids of the group form and copies the member list", () => {
    const ids = ["a", "b"];
    const g = makeGroup(ids, [], "#22c55e", 1700000000000)!;
    expect(g.id).toMatch(/^group-1700000000000-[0-9a-z]{1,9}$/);
    expect(g).toMatchObject({ color: "#22c55e", createdAt: 1700000000000, updatedAt: 1700000000000 });
    ids.push("c");
    expect(g.nodeIds).toEqual(["a", "b"]);
  });

  it("formats the workflow file name", () => {
    expect(groupWorkflowFileName("新建组", new Date("2026-12-15T05:25:36.789Z"))).toBe("workflow_新建组_2026-12-15T05-25-36.json");
  });
});

describe("membership", () => {
  it("appends only new ids, in order", () => {
    const gs = addNodesToGroup([group("g", { nodeIds: ["a"] })], "g", ["b", "a", "c", "b"], 9);
    expect(gs[0]).toMatchObject({ nodeIds: ["a", "b", "c"], updatedAt: 9 });
  });

  it("knows a selection wholly inside collections", () => {
    const gs = [group("c", { collapsed: true, nodeIds: ["a", "b"] }), group("g", { nodeIds: ["x"] })];
    expect(isSelectionInCollection(["a", "b"], gs)).toBe(true);
    expect(isSelectionInCollection(["a", "x"], gs)).toBe(false);
    expect(isSelectionInCollection([], gs)).toBe(false);
  });

  it.each<[string, number, number, string | null]>([
    ["79 right of a card", 579, 300, "card"],
    ["81 right of a card", 581, 300, null],
    ["45 below a card", 500, 345, "card"],
    ["inside an expanded frame", 50, 50, "frame"],
    ["inside the frame's 20 padding", -15, 50, "frame"],
    ["where frame and top frame overlap, the later one", 150, 150, "top"],
  ])("a drop %s lands in %s", (_n, x, y, expected) => {
    const nodes = new Map([["a", node("a", 0, 0)], ["b", node("b", 140, 140)]]);
    const groups = [
      group("frame", { nodeIds: ["a", "b"] }),
      group("top", { nodeIds: ["b"] }),
      group("card", { collapsed: true, collapsedX: 500, collapsedY: 300, nodeIds: [] }),
    ];
    expect(findDropGroup(groups, nodes, x, y)?.id ?? null).toBe(expected);
  });
});

describe("collapse geometry", () => {
  it("expanding moves the members' centre onto a dragged card", () => {
    const nodes = [node("a", 0, 0), node("b", 200, 0), node("other", 1000, 1000)];
    const byId = new Map(nodes.map((n) => [n.id, n]));
    const g = group("c", { collapsed: true, nodeIds: ["a", "b", "gone"] });
    const start = collectionCardPosition(g, byId);
    expect(start).toEqual({ x: 150, y: 50 });
    const moved = expandCollectionNodes({ ...g, collapsedX: start.x + 300, collapsedY: start.y }, nodes);
    expect(moved.map((n) => [n.x, n.y])).toEqual([[300, 0], [500, 0], [1000, 1000]]);
  });

  it("leaves members in place without a card position or within half a unit", () => {
    const nodes = [node("a", 0, 0)];
    expect(expandCollectionNodes(group("c", { collapsed: true, nodeIds: ["a"] }), nodes)).toBe(nodes);
    expect(expandCollectionNodes(group("c", { collapsed: true, nodeIds: ["a"], collapsedX: 50.4, collapsedY: 49.6 }), nodes)).toBe(nodes);
  });

  it("a card without position or members stands at 200/200", () => {
    expect(collectionCardPosition(group("c", { collapsed: true, nodeIds: ["gone"] }), new Map())).toEqual({ x: 200, y: 200 });
  });

  it("scaling a frame to half its width halves members but never below 40", () => {
    const nodes = [node("a", 20, 20, 400, 100), node("b", 460, 20, 60, 100)];
    const g = group("g", { nodeIds: ["a", "b"] });
    // bounds: x 0..540, y 0..140
    const out = resizeGroupMembers(g, nodes, { x: 0, y: 0, width: 270, height: 140 });
    expect(out.map((n) => [n.x, n.width])).toEqual([[10, 200], [230, 40]]);
    expect(resizeGroupMembers(group("e", { nodeIds: ["gone"] }), nodes, { x: 0, y: 0, width: 9, height: 9 })).toBe(nodes);
  });
});

describe("running a group", () => {
  it("runs existing members in order with one pause between runs, past a failure", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const events: string[] = [];
    const nodes = [node("a", 0, 0), node("c", 0, 0), node("d", 0, 0)];
    const g = group("g", { nodeIds: ["a", "deleted", "c", "d"] });
    await executeGroup(g, "g", nodes, {
      executeNode: async (id) => {
        events.push(`run ${id}`);
        if (id === "c") throw new Error("boom");
      },
      sleep: async (ms) => {
        events.push(`sleep ${ms}`);
      },
    });
    expect(events).toEqual(["run a", "sleep 50", "run c", "sleep 50", "run d"]);
    expect(log).toHaveBeenCalledWith("[executeGroup] 节点不存在:", "deleted");
    expect(err).toHaveBeenCalledWith("[executeGroup] 节点执行失败:", expect.any(Error));
    expect(log).toHaveBeenCalledWith("[executeGroup] 分组执行完成:", "g");
    log.mockRestore();
    err.mockRestore();
  });

  it("does nothing for a missing group or runner", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await executeGroup(undefined, "nope", [], { executeNode: vi.fn() });
    await executeGroup(group("g"), "g", [], {});
    expect(log).toHaveBeenCalledWith("[executeGroup] 分组不存在:", "nope");
    expect(log).toHaveBeenCalledWith("[executeGroup] executeNode 函数未提供");
    log.mockRestore();
  });
});

describe("the group tool bar", () => {
  // Group at canvas y 100, 400 high; the bar's screen y is viewY + top * zoom.
  it.each([
    ["well below the top bar: 45 px above the group", 1, 200, 55],
    ["under the top bar otherwise: slides down to stay visible", 1, 0, 64],
    ["zoomed in, same rule in screen pixels", 2, -100, 82],
    ["group nearly scrolled away: stops over its lower part", 1, -600, 455],
  ])("%s", (_name, zoom, viewY, top) => {
    expect(groupToolbarTop(100, 400, zoom, viewY)).toBeCloseTo(top);
  });
});
