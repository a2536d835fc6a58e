// Running nodes on behalf of group execution. Generation nodes go to the engine, agents start
// through their trigger setting; other types cannot run and are skipped.
import { executeGroup } from "../canvas/groups";
import { getNodeTypeDefinition } from "../canvas/nodeTypes";
import type { GroupRecord, NodeRecord } from "../canvas/types";

export interface NodeExecutionDeps {
  getNodes(): readonly NodeRecord[];
  updateNodeSettings(id: string, patch: Record<string, unknown>): void;
  /** The generation engine; absent until it exists, and then generation nodes are skipped. */
  generate?(node: NodeRecord): Promise<void>;
  now?(): number;
}

export function createNodeExecutor(deps: NodeExecutionDeps): (id: string) => Promise<void> {
  return async (id) => {
    const node = deps.getNodes().find((n) => n.id === id);
    if (!node) {
      console.log("[handleExecuteNode] 节点不存在:", id);
      return;
    }
    console.log("[handleExecuteNode] 执行节点:", id, node.type);
    const executable = getNodeTypeDefinition(node.type)?.executable;
    if (executable === "engine") {
      if (!deps.generate) {
        console.warn("[handleExecuteNode] 生成引擎尚未接入，跳过:", node.type);
        return;
      }
      console.log("[handleExecuteNode] 清除 _autoCreatedPreviewId，让节点创建自己的预览窗口");
      const { _autoCreatedPreviewId: _dropped, ...settings } = node.settings;
      await deps.generate({ ...node, settings });
      return;
    }
    if (executable === "trigger") {
      deps.updateNodeSettings(id, { _executeTrigger: (deps.now ?? Date.now)() });
      return;
    }
    console.log("[handleExecuteNode] 节点类型不支持执行:", node.type);
  };
}

export const VIDEO_RESUME_DELAY_MS = 500;

export interface CanvasVideoControl {
  /** Pauses what plays now; the answer plays exactly those again, so overlapping runs keep apart. */
  pause(): () => void;
}

/** Runs a group with the canvas videos paused, resuming them 500 ms after it ends, failed or not. */
export async function runWithVideosPaused(run: () => Promise<void>, videos: CanvasVideoControl | undefined): Promise<void> {
  const resume = videos?.pause();
  try {
    await run();
  } finally {
    if (resume) setTimeout(resume, VIDEO_RESUME_DELAY_MS);
  }
}

/** The videos playing on the canvas: paused for a group run, and only those played again. */
export function canvasVideoControl(root: () => ParentNode | null): CanvasVideoControl {
  return {
    pause() {
      const paused = Array.from(root()?.querySelectorAll("video") ?? []).filter((v) => !v.paused);
      for (const v of paused) v.pause();
      return () => {
        for (const v of paused) v.play().catch((e: unknown) => console.warn("[App] 恢复视频播放失败:", e));
      };
    },
  };
}

export interface GroupExecutionDeps extends NodeExecutionDeps {
  getGroups(): readonly GroupRecord[];
  videos?: CanvasVideoControl;
}

/** The frame's group run: the group's nodes in order, with the canvas videos paused meanwhile. */
export function createGroupExecutor(deps: GroupExecutionDeps): (groupId: string) => Promise<void> {
  const executeNode = createNodeExecutor(deps);
  return (groupId) =>
    runWithVideosPaused(
      () => executeGroup(deps.getGroups().find((g) => g.id === groupId), groupId, deps.getNodes(), { executeNode }),
      deps.videos,
    ).catch((e: unknown) => console.error("[executeGroup] 分组执行失败:", e));
}
