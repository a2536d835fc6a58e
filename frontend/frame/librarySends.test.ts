import { describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import type { LibraryEntry } from "../editor/types";
import { roleNodePosition, sendKlingSubjectToNode, sendSeedanceRoleToCanvas, sendTarget, isKlingO1Node } from "./librarySends";

const node = (id: string, type: string, settings: Record<string, unknown> = {}): NodeRecord =>
  ({ id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings, nodeName: id }) as NodeRecord;
const o1 = (id: string, subjects?: string[]) => node(id, "gen-video", { model: "kling-o1", ...(subjects ? { klingSubjects: subjects } : {}) });
const none = new Set<string>();

describe("the send target", () => {
  const nodes = [node("t", "text-node"), node("v", "gen-video", { model: "veo" }), o1("k1"), o1("k2")];
  it.each([
    ["a selected Kling O1 node", "k2", none, "k2"],
    ["a selected text node is not traded for one elsewhere", "t", none, null],
    ["no selection: the first Kling O1 node", null, none, "k1"],
    ["a multiple selection counts as selected", null, new Set(["v"]), null],
  ])("%s", (_name, selectedNodeId, selectedNodeIds, expected) =>
    expect(sendTarget({ nodes, selectedNodeId, selectedNodeIds }, isKlingO1Node)?.id ?? null).toBe(expected));
});

describe("sending a Kling subject", () => {
  const library = [{ id: "s1", name: "小猫" }];
  const run = (nodes: NodeRecord[], selectedNodeId: string | null = null) => {
    const d = { nodes, selectedNodeId, selectedNodeIds: none, library, updateNode: vi.fn(), success: vi.fn(), error: vi.fn() };
    sendKlingSubjectToNode("s1", d);
    return d;
  };
  it("appends the id to the node's list, keeping its other settings", () => {
    const d = run([o1("k", ["a"])]);
    expect(d.updateNode).toHaveBeenCalledWith("k", { settings: { model: "kling-o1", klingSubjects: ["a", "s1"] } });
    expect(d.success).toHaveBeenCalledWith('已将主体 "小猫" 添加到节点');
  });
  it.each([
    ["no Kling O1 node", [node("t", "text-node")], "t", "请先选择一个 Kling O1 视频生成节点"],
    ["already there", [o1("k", ["s1"])], null, "该主体已添加到节点"],
    ["an eighth subject", [o1("k", ["1", "2", "3", "4", "5", "6", "7"])], null, "最多只能添加 7 个主体"],
  ])("%s is refused", (_name, nodes, selected, message) => {
    const d = run(nodes, selected);
    expect(d.error).toHaveBeenCalledWith(message);
    expect(d.updateNode).not.toHaveBeenCalled();
  });
});

describe("sending a Seedance role", () => {
  const role = { id: "r1", name: "阿青", previewImageUrl: "https://p/1.png", assetUrl: "asset://a1", _assetId: "seedance_role_r1" };
  const run = async (nodes: NodeRecord[], selectedNodeId: string | null, roles: LibraryEntry[] = [role], stored: string | null = "blob:stored") => {
    let connections: ConnectionRecord[] = [];
    const added: NodeRecord[] = [];
    const d = {
      nodes, selectedNodeId, selectedNodeIds: none, roles, view: { x: 100, y: 50, zoom: 2 }, canvasSize: () => ({ width: 800, height: 600 }),
      storedPicture: vi.fn(() => Promise.resolve(stored)), generateId: vi.fn(() => `id${added.length + connections.length}`),
      appendNodes: (ns: readonly NodeRecord[]) => void added.push(...ns), setConnections: (u: (cs: ConnectionRecord[]) => ConnectionRecord[]) => void (connections = u(connections)),
      success: vi.fn(), error: vi.fn(),
    };
    await sendSeedanceRoleToCanvas("r1", d);
    return { d, added, connections };
  };

  it("makes a 280 px picture node at the visible centre, wired to the first video node", async () => {
    const { d, added, connections } = await run([node("img", "input-image"), node("gv", "gen-video")], null);
    expect(added).toHaveLength(1);
    expect(added[0]).toMatchObject({
      type: "input-image", nodeName: "阿青", width: 280, height: 280, x: 150 - 140, y: 125 - 140, content: "blob:stored",
      settings: { mediaType: "image", seedanceAssetUrl: "asset://a1", _assetId: "seedance_role_r1" },
    });
    expect(connections).toEqual([{ id: expect.any(String), from: added[0]!.id, to: "gv", inputType: "default" }]);
    expect(d.success).toHaveBeenCalledWith('已发送角色 "阿青" 到画布并连接到视频节点');
  });

  it("with a selected image node it creates the node without a connection", async () => {
    const { d, added, connections } = await run([node("img", "input-image"), node("gv", "gen-video")], "img", [role], null);
    expect(added[0]?.content).toBe("https://p/1.png");
    expect(connections).toEqual([]);
    expect(d.success).toHaveBeenCalledWith('已发送角色 "阿青" 到画布');
  });

  it.each([
    ["no preview", { ...role, previewImageUrl: "" }, "角色预览图缺失"],
    ["no asset address", { ...role, assetUrl: "" }, "角色未通过审核（缺少 Asset://）"],
  ])("%s is refused", async (_name, r, message) => {
    const { d, added } = await run([node("gv", "gen-video")], null, [r]);
    expect(d.error).toHaveBeenCalledWith(message);
    expect(added).toEqual([]);
  });

  it("places at (200, 200) when the canvas cannot be measured", () => {
    expect(roleNodePosition({ x: 0, y: 0, zoom: 1 }, null)).toEqual({ x: 200, y: 200 });
  });
});
