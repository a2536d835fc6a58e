import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { buildNodeInputQueries, inputQueriesOf } from "./inputQueries";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});

const sources = [node("a", "input-image", { content: "a.png" }), node("b", "input-image", { content: "b.png" }), node("c", "input-image", { content: "c.png" })];
const links: ConnectionRecord[] = sources.map((s) => ({ id: `l-${s.id}`, from: s.id, to: "t" }));

describe("ordered input queries", () => {
  it.each<[string, unknown, string[]]>([
    ["no saved order keeps the connection order", undefined, ["a.png", "b.png", "c.png"]],
    ["a saved order of the same images wins", ["c.png", "a.png", "b.png"], ["c.png", "a.png", "b.png"]],
    ["a shorter saved order is ignored", ["c.png", "a.png"], ["a.png", "b.png", "c.png"]],
    ["a saved order with a disconnected image is ignored", ["c.png", "a.png", "z.png"], ["a.png", "b.png", "c.png"]],
    ["a repeated entry does not stand in for a missing one", ["c.png", "c.png", "a.png"], ["a.png", "b.png", "c.png"]],
  ])("images: %s", (_name, order, expected) => {
    const target = node("t", "gen-image", { settings: { inputImageOrder: order } });
    expect(buildNodeInputQueries([...sources, target], links).getConnectedInputImages("t")).toEqual(expected);
  });

  it.each<[string, unknown, string[]]>([
    ["items follow a saved list of urls", ["b.png", "c.png", "a.png"], ["b.png", "c.png", "a.png"]],
    ["items follow a saved list of items, matched by url", [{ url: "c.png" }, { url: "b.png" }, { url: "a.png", type: "image" }], ["c.png", "b.png", "a.png"]],
    ["a stale item list falls back", [{ url: "c.png" }, { url: "x.png" }, { url: "a.png" }], ["a.png", "b.png", "c.png"]],
  ])("items: %s", (_name, order, expected) => {
    const target = node("t", "custom-agent", { settings: { inputItemOrder: order } });
    const items = buildNodeInputQueries([...sources, target], links).getOrderedInputItems("t");
    expect(items.map((i) => i.url)).toEqual(expected);
    expect(items.every((i) => i.type === "image")).toBe(true);
  });
});

describe("input queries", () => {
  it("answer the inputs of a node, and are built once per pair of lists", () => {
    const nodes = [...sources, node("t", "local-save")];
    const q = inputQueriesOf(nodes, links);
    expect(q.getConnectedInputItems("t")).toHaveLength(3);
    expect(q.getConnectedImageForInput("t", "")).toBe("a.png");
    expect(q.hasMultiImageSource("t")).toBe(false);
    expect(inputQueriesOf(nodes, links)).toBe(q);
    expect(inputQueriesOf([...nodes], links)).not.toBe(q);
  });
});
