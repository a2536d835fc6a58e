import { groupWorkflowFileName } from "../canvas/groups";
import { describe, expect, it } from "vitest";
import type { ConnectionRecord, GroupRecord, NodeRecord } from "../common/records";
import {
  groupWorkflowFile, isInertMediaUrl, mergeCharacterEntries, mergeWorkflowFile, parseWorkflowText, pickGroup,
  pickSelection, selectionFileName, selectionIds, selectionWorkflowFile, workflowFileText,
} from "./workflowFiles";

const node = (id: string, x = 0, y = 0, extra: Partial<NodeRecord> = {}): NodeRecord =>
  ({ id, type: "text", x, y, width: 100, height: 80, content: "", prompt: "", settings: {}, nodeName: id, ...extra }) as NodeRecord;
const link = (id: string, from: string, to: string): ConnectionRecord => ({ id, from, to });
const group = (id: string, nodeIds: string[], extra: Partial<GroupRecord> = {}): GroupRecord =>
  ({ id, name: `g-${id}`, color: "#fff", nodeIds, createdAt: 1, updatedAt: 2, ...extra });

const doc = {
  nodes: ["a", "b", "c", "d", "e"].map((id, i) => node(id, i * 10, i * 5)),
  connections: [link("ab", "a", "b"), link("bc", "b", "c"), link("cd", "c", "d")],
  groups: [group("g1", ["a", "b", "c", "d", "e"], { collapsed: true }), group("g2", ["e"])],
};

describe("workflow files of a selection and of a group", () => {
  it("takes the selection, else the single node; neither gives nothing", () => {
    expect(selectionIds(new Set(["a", "b"]), "c")).toEqual(new Set(["a", "b"]));
    expect(selectionIds(new Set(), "c")).toEqual(new Set(["c"]));
    expect(selectionIds(new Set(), null)).toBeNull();
  });

  it("writes three of a group of five with only their ids, inner connections only, empty groups dropped", () => {
    const part = pickSelection(doc, new Set(["c", "a", "b"]));
    expect(part.nodes.map((n) => n.id)).toEqual(["a", "b", "c"]);
    expect(part.connections.map((c) => c.id)).toEqual(["ab", "bc"]);
    expect(part.groups).toEqual([{ ...doc.groups[0], nodeIds: ["a", "b", "c"] }]);
    const file = selectionWorkflowFile(part, new Date(2026, 0, 2, 3, 4, 5, 6));
    expect(Object.keys(file)).toEqual(["type", "version", "nodes", "connections", "groups", "exportedAt"]);
    expect([file.type, file.version]).toEqual(["workflow", "1.0"]);
    expect(file.exportedAt).toMatch(/^2026-01-02T03:04:05\.006[+-]\d\d:\d\d$/);
  });

  it("writes a group file in its member order with the group's six members and its stats", () => {
    const picked = pickGroup(doc, "g1")!;
    const file = groupWorkflowFile(picked.group, picked.nodes, picked.connections, 4, new Date(Date.UTC(2026, 4, 6, 7, 8, 9, 10)));
    expect(Object.keys(file)).toEqual(["version", "type", "exportedAt", "groups", "nodes", "connections", "stats"]);
    expect(file.exportedAt).toBe("2026-05-06T07:08:09.010Z");
    expect(Object.keys(file.groups[0])).toEqual(["id", "name", "color", "nodeIds", "createdAt", "updatedAt"]);
    expect(file.stats).toEqual({ nodeCount: 5, connectionCount: 3, mediaCount: 4 });
    expect(pickGroup(doc, "missing")).toBeNull();
  });

  it.each([
    [() => selectionFileName(new Date(2026, 10, 3, 4, 5, 59)), "工作流_20261103_0405.json"],
    [() => groupWorkflowFileName("a/b:c*?", new Date(Date.UTC(2026, 0, 9, 8, 7, 6, 543))), "workflow_a/b:c*?_2026-01-09T08-07-06.json"],
  ])("names the file %#", (name, expected) => expect(name()).toBe(expected));

  it("leaves credentials and the run trigger out of the text", () => {
    const secret = node("s", 0, 0, { settings: { apiKey: "sk-1", _executeTrigger: 5, model: "m" } });
    const text = workflowFileText(selectionWorkflowFile({ nodes: [secret], connections: [], groups: [] }));
    expect(JSON.parse(text).nodes[0].settings).toEqual({ model: "m" });
    expect(text).toContain('\n  "version": "1.0"');
  });
});

describe("merging a workflow file", () => {
  let n = 0;
  const ids = () => `new${++n}`;
  const file = {
    type: "workflow", version: "1.0",
    nodes: [
      node("a", 10, 20, { settings: { _executeTrigger: 1, keep: true } }),
      { ...node("b", 30, 40, { type: "custom-agent", isGenerating: true }), generationProgress: 50 },
      null, 7,
    ],
    connections: [link("ab", "a", "b"), link("ax", "a", "outside")],
    groups: [group("g", ["a", "b", "gone"])],
  };

  it("twice gives two independent copies moved by (20, 20) with fresh ids and remapped ends", () => {
    const parsed = parseWorkflowText(JSON.stringify(file));
    const first = mergeWorkflowFile(parsed, ids, 99);
    const second = mergeWorkflowFile(parsed, ids, 99);
    for (const m of [first, second]) {
      expect(m.nodes.map((x) => [x.x, x.y])).toEqual([[30, 40], [50, 60]]);
      expect(m.skipped).toBe(2);
      const [a, b] = m.nodes.map((x) => x.id);
      expect(m.connections.map((c) => [c.from, c.to])).toEqual([[a, b], [a, "outside"]]);
      expect(m.groups!.map((g) => [g.nodeIds, g.updatedAt])).toEqual([[[a, b, "gone"], 99]]);
      expect(m.nodes[0]!.settings).toEqual({ keep: true });
      expect(m.nodes[1]).not.toHaveProperty("isGenerating");
      expect(m.nodes[1]).not.toHaveProperty("generationProgress");
    }
    const all = [first, second].flatMap((m) => [...m.nodes.map((x) => x.id), ...m.connections.map((c) => c.id), ...m.groups!.map((g) => g.id)]);
    expect(new Set(all).size).toBe(all.length);
  });

  it("leaves the canvas groups alone without a groups list and refuses a file without nodes", () => {
    expect(mergeWorkflowFile(parseWorkflowText('{"nodes":[]}'), ids).groups).toBeNull();
    for (const bad of ['{"type":"workflow"}', "[]", '{"nodes":{}}']) expect(() => parseWorkflowText(bad)).toThrow("缺少 nodes");
    expect(() => parseWorkflowText("{")).toThrow(SyntaxError);
  });

  it("adds only characters whose ids are new", () => {
    expect(mergeCharacterEntries([{ id: "1" }], [{ id: "1", name: "x" }, { id: "2" }, { name: "no id" }])).toEqual([{ id: "1" }, { id: "2" }]);
  });
});

describe("media of a file from elsewhere", () => {
  it.each([
    ["file:///etc/passwd", true],
    ["/home/u/picture.png", true],
    ["C:\\Users\\u\\a.jpg", true],
    ["http://127.0.0.1:9527/x.png", true],
    ["http://localhost/x.png", true],
    ["https://2130706433/x.png", true],
    ["http://0x7f.1/x.png", true],
    ["http://[::1]/x.png", true],
    ["http://[::ffff:127.0.0.1]/x.png", true],
    ["http://[fe80::1]/x.png", true],
    ["http://[fd00::1]/x.png", true],
    ["http://10.1.2.3/x.png", true],
    ["http://172.20.0.1/x.png", true],
    ["http://192.168.1.1/x.png", true],
    ["http://169.254.169.254/latest/meta-data", true],
    ["http://printer.local/x.png", true],
    ["https://cdn.example.com/x.png", false],
    ["http://172.32.0.1/x.png", false],
    ["data:image/png;base64,AAAA", false],
    ["blob:corvalendix://localhost/1", false],
    ["just a prompt", false],
  ])("%s inert: %s", (url, inert) => expect(isInertMediaUrl(url)).toBe(inert));
});
