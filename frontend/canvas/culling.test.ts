import { describe, expect, it } from "vitest";
import { cullConnections, needsRecull, OVERSCAN, previewFoldedIds, visibleNodes, type CullConnectionsInput } from "./culling";
import { collectionEndpoints } from "./groups";
import type { ConnectionRecord, GroupRecord, NodeRecord } from "./types";
import { upstreamNodeNames } from "./upstreamNames";

const node = (id: string, x: number, y: number, type = "text-node", nodeName = id): NodeRecord => ({
  id, type, x, y, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName,
});
const group = (id: string, nodeIds: string[], extra: Partial<GroupRecord> = {}): GroupRecord => ({
  id, name: id, color: "#ffffff", nodeIds, createdAt: 0, updatedAt: 0, ...extra,
});
const view = { x: 0, y: 0, zoom: 1 };
const viewport = { width: 1000, height: 800 };
const ids = (ns: readonly { id: string }[]) => ns.map((n) => n.id);

describe("visible nodes", () => {
  const nodes = [node("in", 10, 10), node("near", 1500, 0), node("far", 5000, 0), node("kept", 1200, 0, "input-image"), node("text", 20, 20)];

  it.each([
    ["idle overscan reaches 1000 units past the edge", { overscan: OVERSCAN.idle }, ["in", "near", "kept", "text"]],
    ["a moving canvas draws 300 units past the edge", { overscan: OVERSCAN.moving }, ["in", "kept", "text"]],
    ["forced nodes are drawn wherever they are", { overscan: OVERSCAN.moving, forceInclude: new Set(["far"]) }, ["in", "far", "kept", "text"]],
    ["compact mode keeps its nodes of compact types only", { overscan: OVERSCAN.idle, compactModeIds: new Set(["kept", "text"]) }, ["in", "near", "kept"]],
    ["an empty compact set hides nothing", { overscan: OVERSCAN.idle, compactModeIds: new Set<string>() }, ["in", "near", "kept", "text"]],
  ])("%s", (_, extra, expected) => {
    expect(ids(visibleNodes({ nodes, groups: [], view, viewport, ...extra }))).toEqual(expected);
  });

  it("overscan is in canvas units at any zoom", () => {
    // At zoom 0.5 the viewport shows 0..2000; 1000 more reaches 3000.
    const v = { x: 0, y: 0, zoom: 0.5 };
    const ns = [node("a", 2950, 0), node("b", 3050, 0)];
    expect(ids(visibleNodes({ nodes: ns, groups: [], view: v, viewport, overscan: OVERSCAN.idle }))).toEqual(["a"]);
  });

  it("removes members of collapsed collections, even forced ones", () => {
    const groups = [group("c", ["in", "far"], { collapsed: true, collapsedX: 0, collapsedY: 0 }), group("open", ["near"])];
    expect(ids(visibleNodes({ nodes, groups, view, viewport, overscan: OVERSCAN.idle, forceInclude: new Set(["far"]) }))).toEqual(["near", "kept", "text"]);
  });
});

describe("culled connections", () => {
  const base = (over: Partial<CullConnectionsInput>): CullConnectionsInput => {
    const nodes = over.nodesById ? [...over.nodesById.values()] : [];
    return {
      connections: [],
      nodesById: new Map(nodes.map((n) => [n.id, n])),
      visibleIds: new Set(nodes.map((n) => n.id)),
      groups: [],
      endpoints: new Map(),
      view,
      viewport,
      ...over,
    };
  };
  const byId = (ns: NodeRecord[]) => new Map(ns.map((n) => [n.id, n]));

  it.each([[99, true], [100, false]])("with %i connections the off-screen one stays: %s", (count, stays) => {
    // Both far ends lie inside the idle overscan (so they are visible nodes) but well outside the
    // viewport grown by 100.
    const nodes = byId([node("a", 0, 0), node("b", 200, 0), node("far1", 1500, 600), node("far2", 1800, 600)]);
    const connections: ConnectionRecord[] = [
      { id: "far", from: "far1", to: "far2" },
      ...Array.from({ length: count - 1 }, (_, i) => ({ id: `c${i}`, from: "a", to: "b" })),
    ];
    const kept = cullConnections(base({ nodesById: nodes, connections }));
    expect(kept.some((c) => c.id === "far")).toBe(stays);
    expect(kept.filter((c) => c.id !== "far")).toHaveLength(count - 1);
  });

  it("a connection across the viewport stays though both ends are off screen", () => {
    const nodes = byId([node("a", 0, 0), node("left", -1500, 300), node("right", 2400, 300)]);
    const connections = [{ id: "across", from: "left", to: "right" }, ...Array.from({ length: 100 }, (_, i) => ({ id: `c${i}`, from: "a", to: "a" }))];
    expect(cullConnections(base({ nodesById: nodes, connections })).some((c) => c.id === "across")).toBe(true);
  });

  it("draws a connection between two collapsed collections from chip to chip", () => {
    const nodes = byId([node("a", 0, 0), node("b", 5000, 5000), node("filler", 10, 10)]);
    const groups = [
      group("g1", ["a"], { collapsed: true, collapsedX: 300, collapsedY: 200 }),
      group("g2", ["b"], { collapsed: true, collapsedX: 700, collapsedY: 200 }),
    ];
    const endpoints = collectionEndpoints(groups);
    expect(endpoints.get("a")?.output).toEqual({ x: 380, y: 200 });
    expect(endpoints.get("b")?.input).toEqual({ x: 620, y: 200 });
    const connections = [{ id: "chips", from: "a", to: "b" }, ...Array.from({ length: 100 }, (_, i) => ({ id: `c${i}`, from: "filler", to: "filler" }))];
    // Neither member is a visible node; the chips are on screen, so the rectangle rule keeps it.
    const kept = cullConnections(base({ nodesById: nodes, visibleIds: new Set(["filler"]), groups, endpoints, connections }));
    expect(kept.some((c) => c.id === "chips")).toBe(true);
    // Chips far off screen: culled by rectangle.
    const farGroups = groups.map((g) => ({ ...g, collapsedX: (g.collapsedX ?? 0) + 9000 }));
    const far = cullConnections(base({ nodesById: nodes, visibleIds: new Set(["filler"]), groups: farGroups, endpoints: collectionEndpoints(farGroups), connections }));
    expect(far.some((c) => c.id === "chips")).toBe(false);
  });

  it.each([
    ["both ends preview-folded", [group("g", ["a", "b"], { previewCollapsed: true })], undefined, false],
    ["one end folded", [group("g", ["a"], { previewCollapsed: true })], undefined, true],
    ["both ends in compact mode", [], new Set(["a", "b"]), false],
    ["collapsed ends without a chip position", [group("g", ["a", "b"], { collapsed: true })], undefined, false],
  ])("%s: kept %s", (_, groups, compactModeIds, kept) => {
    const nodes = byId([node("a", 0, 0), node("b", 300, 0)]);
    const out = cullConnections(base({ nodesById: nodes, connections: [{ id: "ab", from: "a", to: "b" }], groups, endpoints: collectionEndpoints(groups), compactModeIds }));
    expect(out.length === 1).toBe(kept);
  });

  it("keeps only connections touching a visible node and keeps those it cannot place", () => {
    const nodes = byId([node("a", 0, 0), node("b", 300, 0), node("x", 9000, 0), node("y", 9500, 0)]);
    const connections = [{ id: "ab", from: "a", to: "b" }, { id: "xy", from: "x", to: "y" }, { id: "gone", from: "a", to: "missing" }];
    expect(ids(cullConnections(base({ nodesById: nodes, visibleIds: new Set(["a", "b"]), connections })))).toEqual(["ab", "gone"]);
    const many = [...connections, ...Array.from({ length: 100 }, (_, i) => ({ id: `c${i}`, from: "a", to: "b" }))];
    expect(cullConnections(base({ nodesById: nodes, visibleIds: new Set(["a", "b"]), connections: many })).some((c) => c.id === "gone")).toBe(true);
  });

  it("preview-folded ids are group members and compact nodes", () => {
    expect([...previewFoldedIds([group("g", ["a"], { previewCollapsed: true }), group("h", ["b"])], new Set(["c"]))].sort()).toEqual(["a", "c"]);
  });
});

it("lists upstream names per target in connection order, unnamed and missing sources handled", () => {
  const nodes = new Map([["s1", node("s1", 0, 0, "text-node", "脚本")], ["s2", node("s2", 0, 0, "text-node", "")], ["t", node("t", 0, 0)]]);
  const names = upstreamNodeNames(
    [{ id: "1", from: "s2", to: "t" }, { id: "2", from: "gone", to: "t" }, { id: "3", from: "s1", to: "t" }],
    nodes,
  );
  expect(names.get("t")).toEqual(["未命名节点", "脚本"]);
  expect(names.has("s1")).toBe(false);
});

describe("when the drawn set must be rebuilt", () => {
  // Drawn at zoom 1 with 1000 units of margin: the view may run 500 units past its edges.
  it.each([
    ["a pan within half the margin", { x: -499, y: 300, zoom: 1 }, false],
    ["a pan past half the margin", { x: -501, y: 0, zoom: 1 }, true],
    ["any zoom in", { x: -300, y: -200, zoom: 2.5 }, false],
    ["a zoom out that stays inside", { x: 100, y: 80, zoom: 0.8 }, false],
    ["a zoom out that shows more than the margin allows", { x: 0, y: 0, zoom: 0.6 }, true],
  ])("%s", (_, live, expected) => {
    expect(needsRecull(view, live, viewport, OVERSCAN.idle)).toBe(expected);
  });
});
