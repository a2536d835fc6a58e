import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { extractionFor, novelCounter } from "./novelExtraction";
import { uniqueNodeId } from "./storyIds";

const novel: NodeRecord = { id: "n", type: "novel-input", x: 100, y: 50, width: 400, height: 500, content: "", prompt: "", nodeName: "小说", settings: {} };

describe("story ids", () => {
  it("adds -2, -3… to an id already taken in the same millisecond", () => {
    expect(uniqueNodeId("node-", new Set(), 7)).toBe("node-7");
    expect(uniqueNodeId("node-", new Set(["node-7"]), 7)).toBe("node-7-2");
    expect(uniqueNodeId("node-", new Set(["node-7", "node-7-2"]), 7)).toBe("node-7-3");
  });
});

describe("the extraction node beside a novel", () => {
  it("stands centred 100 px right of the novel's edge, with its settings and connection", () => {
    const { node, connection } = extractionFor(novel, "从前", "chat-1", [novel], [], 42);
    expect(node).toMatchObject({ id: "node-42", type: "extract-characters-scenes", x: 400, y: 100, width: 400, height: 500, settings: { model: "chat-1", content: "从前" } });
    expect(node.x + node.width / 2).toBe(novel.x + novel.width + 100);
    expect(connection).toEqual({ id: "conn-42", from: "n", to: "node-42" });
  });

  it("a second add in the same millisecond gets ids of its own", () => {
    const first = extractionFor(novel, "t", "", [novel], [], 42);
    const second = extractionFor(novel, "t", "", [novel, first.node], [first.connection], 42);
    expect([second.node.id, second.connection.id]).toEqual(["node-42-2", "conn-42-2"]);
    expect([second.node.x, second.node.y]).toEqual([first.node.x, first.node.y]);
  });

  it.each([[0, "0/10,000"], [9999, "9,999/10,000"], [10000, "10,000/10,000"]])("counter for %i", (n, text) => {
    expect(novelCounter(n)).toBe(text);
  });
});
