import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, GroupRecord, NodeRecord } from "../canvas/types";
import type { RhLibraryEntry } from "./libraries";
import type { MediaStore } from "./placement";
import {
  handleSkillToWorkflowCreate, insertPose, saveRhApp, saveRhWorkflow, sendToCanvas, type PlacementDeps,
} from "./placementActions";

// An asset store that keeps what it is given; the addresses it answers name the asset.
function memoryStore(): MediaStore & { saved: Map<string, string> } {
  const saved = new Map<string, string>();
  return {
    saved,
    saveAsset: async (id, url) => {
      const res = await fetch(url);
      if (!res.ok) return false;
      saved.set(id, url);
      return true;
    },
    saveBlobAsset: async (id, _blob, remote) => {
      saved.set(id, remote);
      return true;
    },
    getAssetUrl: async (id) => (saved.has(id) ? `blob:stored/${id}` : null),
  };
}

let server: Server;
let base = "";
beforeAll(async () => {
  server = createServer((req, res) => {
    res.writeHead(req.url === "/a.png" ? 200 : 404, { "content-type": "image/png" });
    res.end("png");
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));

function placementDeps(store: MediaStore, nodes: NodeRecord[] = []): PlacementDeps & { added: NodeRecord[]; active: string | null } {
  let n = 0;
  const d = {
    added: [] as NodeRecord[],
    active: null as string | null,
    store,
    fetchBlob: async (url: string) => {
      if (url.startsWith("blob:")) throw new Error("revoked");
      return (await fetch(url)).blob();
    },
    nodes: () => [...nodes, ...d.added],
    view: () => ({ x: 0, y: 0, zoom: 1 }),
    appendNodes: (more: readonly NodeRecord[]) => d.added.push(...more),
    setSelectedNodeId: (id: string | null) => {
      d.active = id;
    },
    generateId: () => `n${n++}`,
    now: () => 1700000000000,
  };
  return d;
}

describe("sendToCanvas", () => {
  it("stores every picture first and lays five out in three columns", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const store = memoryStore();
    const d = placementDeps(store);
    await sendToCanvas([`${base}/a.png`, `${base}/missing.png`, "data:image/png;base64,AAAA", "content_ref:x", "blob:gone"], d);
    expect(d.added.map((n) => n.content)).toEqual([
      "blob:stored/sendToCanvas_1700000000000_0",
      `${base}/missing.png`,
      "blob:stored/sendToCanvas_1700000000000_2",
      "content_ref:x",
      "blob:gone",
    ]);
    expect(d.added.map((n) => [n.x, n.y])).toEqual([[100, 100], [520, 100], [940, 100], [100, 480], [520, 480]]);
    expect(d.active).toBe("n0");
    expect(console.log).toHaveBeenCalledWith("[SendToCanvas] 创建了 5 个图片节点，布局: 2x3");
    vi.restoreAllMocks();
  });

  it("does nothing for an empty list", async () => {
    const d = placementDeps(memoryStore());
    expect(await sendToCanvas([], d)).toEqual([]);
    expect(d.added).toEqual([]);
  });
});

describe("insertPose", () => {
  it("names the node by the title and keeps a blob address as its content", async () => {
    const store = memoryStore();
    const d = placementDeps(store);
    d.fetchBlob = async () => new Blob(["x"]);
    const fromBlob = await insertPose("blob:corvalendix://localhost/1", "站姿", d);
    expect([fromBlob.nodeName, fromBlob.content, fromBlob.x, fromBlob.y, fromBlob.width, fromBlob.height]).toEqual(["站姿", "blob:corvalendix://localhost/1", 320, 100, 320, 280]);
    expect(store.saved.has("pose_1700000000000")).toBe(true);
    const fromData = await insertPose("data:image/png;base64,AAAA", "坐姿", d);
    expect(fromData.content).toBe("blob:stored/pose_1700000000000");
    expect(d.active).toBe(fromData.id);
  });

  it("keeps the address when the copy fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const d = placementDeps(memoryStore());
    expect((await insertPose("blob:gone", "T", d)).content).toBe("blob:gone");
    expect(console.warn).toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});

describe("handleSkillToWorkflowCreate", () => {
  it("chains one agent per step 520 apart near the visible top left and groups them under the workflow's name", async () => {
    const added: NodeRecord[] = [];
    let connections: ConnectionRecord[] = [];
    let groups: GroupRecord[] = [];
    const waits: number[] = [];
    const success = vi.fn();
    const closeDialog = vi.fn();
    let n = 0;
    await handleSkillToWorkflowCreate(
      { workflowName: "写作", steps: [{ name: "大纲", systemPrompt: "S1" }, { description: "D2" }, {}] },
      {
        nodes: () => added,
        view: () => ({ x: -200, y: 300, zoom: 2 }),
        appendNodes: (more) => added.push(...more),
        setConnections: (u) => (connections = u(connections)),
        setGroups: (u) => (groups = u(groups)),
        generateId: () => `id${n++}`,
        success,
        closeDialog,
        wait: async (ms) => void waits.push(ms),
      },
    );
    expect(added.map((a) => [a.type, a.x, a.y, a.nodeName, a.settings.systemPrompt])).toEqual([
      ["custom-agent", 180, -30, "大纲", "S1"],
      ["custom-agent", 700, -30, "步骤2", "D2"],
      ["custom-agent", 1220, -30, "步骤3", ""],
    ]);
    expect(connections.map((c) => [c.from, c.to])).toEqual([[added[0]?.id, added[1]?.id], [added[1]?.id, added[2]?.id]]);
    expect(groups.map((g) => [g.name, g.nodeIds])).toEqual([["写作", added.map((a) => a.id)]]);
    expect(waits).toEqual([220, 220]);
    expect(success).toHaveBeenCalledWith("已根据 Skill 创建 3 个节点，已放入分组「写作」");
    expect(closeDialog).toHaveBeenCalled();
  });

  it("logs a failure and hands it on to the dialog", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = {
      nodes: () => [],
      view: () => ({ x: 0, y: 0, zoom: 1 }),
      appendNodes: () => {
        throw new Error("full");
      },
      setConnections: () => {},
      setGroups: () => {},
      generateId: () => "x",
      success: vi.fn(),
      closeDialog: vi.fn(),
    };
    await expect(handleSkillToWorkflowCreate({ steps: [{}] }, failing)).rejects.toThrow("full");
    expect(console.error).toHaveBeenCalledWith("[handleSkillToWorkflowCreate] 创建工作流失败:", expect.any(Error));
    expect(failing.closeDialog).not.toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});

describe("the RunningHub library", () => {
  const app = (over: Partial<RhLibraryEntry>): RhLibraryEntry => ({
    id: "old", type: "app", webappId: "w1", webappName: "旧", covers: [], rhParamValues: {}, createdAt: 5, ...over,
  });

  it.each<[string, () => RhLibraryEntry[], Array<[string, string, string, number]>]>([
    ["a new app is appended", () => saveRhApp([], { webappId: "w1", webappName: "新" }, 9), [["rh_app_w1_9", "app", "新", 9]]],
    ["an app replaces any entry of its id in place", () => saveRhApp([app({ type: "workflow" }), app({ id: "b", webappId: "w2" })], { webappId: "w1", webappName: "新" }, 9),
      [["old", "app", "新", 5], ["b", "app", "旧", 5]]],
    ["a workflow does not replace an app of the same id", () => saveRhWorkflow([app({})], { workflowId: "w1" }, 9),
      [["old", "app", "旧", 5], ["rh_workflow_w1_9", "workflow", "工作流 w1", 9]]],
    ["a workflow replaces its own entry, named by its custom name", () => saveRhWorkflow([app({ type: "workflow" })], { workflowId: "w1", customName: "修图" }, 9),
      [["old", "workflow", "修图", 5]]],
  ])("%s", (_name, run, want) => {
    expect(run().map((e) => [e.id, e.type, e.webappName, e.createdAt])).toEqual(want);
  });
});
