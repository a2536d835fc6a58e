// What panels, dialogs and RunningHub nodes put on the canvas or into the app library:
// media sent from the lightbox, a reference picture, a workflow made from a skill, saved apps.
import { useMemo, type Dispatch, type SetStateAction } from "react";
import { createNode } from "../canvas/nodeFactory";
import { makeGroup } from "../canvas/groups";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord } from "../canvas/types";
import type { RhAppToSave, RhLibraryEntry, RhWorkflowToSave, SkillWorkflow } from "../editor/types";
import { localAssetId, poseInsertPosition, secureAddress, sendToCanvasLayout, sendToCanvasNodes, type MediaStore } from "./placement";

export interface PlacementDeps {
  store: MediaStore;
  fetchBlob(url: string): Promise<Blob>;
  nodes(): readonly NodeRecord[];
  view(): CanvasView;
  appendNodes(added: readonly NodeRecord[]): void;
  setSelectedNodeId(id: string | null): void;
  generateId(): string;
  now?: () => number;
}

/** Copies every address into the asset store, then lays the pictures out as image nodes. */
export async function sendToCanvas(addresses: readonly string[], deps: PlacementDeps): Promise<NodeRecord[]> {
  if (addresses.length === 0) return [];
  console.log("[SendToCanvas] 开始处理图片:", addresses.length, "张");
  const stamp = (deps.now ?? Date.now)();
  const secured = await Promise.all(addresses.map((url, i) => secureAddress(url, `sendToCanvas_${stamp}_${i}`, deps.store, deps.fetchBlob)));
  const made = sendToCanvasNodes(secured, deps.view(), deps.nodes(), deps.generateId);
  deps.appendNodes(made);
  if (made[0]) deps.setSelectedNodeId(made[0].id);
  const { rows, columns } = sendToCanvasLayout(made.length, deps.view());
  console.log(`[SendToCanvas] 创建了 ${made.length} 个图片节点，布局: ${rows}x${columns}`);
  return made;
}

/** Keeps one address in the store under a new id; the id is answered only when the bytes were kept. */
export async function secureNewAddress(
  url: string, store: MediaStore & { hasAsset(id: string): Promise<boolean> }, fetchBlob: (url: string) => Promise<Blob>,
): Promise<{ content: string; assetId: string | null }> {
  const assetId = localAssetId();
  const content = await secureAddress(url, assetId, store, fetchBlob);
  return { content, assetId: (await store.hasAsset(assetId)) ? assetId : null };
}

/** Keeps a reference picture in the asset store; a failed copy leaves the address as it was. */
async function securePose(url: string, assetId: string, deps: PlacementDeps): Promise<string> {
  try {
    if (url.startsWith("http://") || url.startsWith("https://")) {
      return ((await deps.store.saveAsset(assetId, url)) ? await deps.store.getAssetUrl(assetId) : null) ?? url;
    }
    if (url.startsWith("data:")) {
      const blob = await deps.fetchBlob(url);
      return ((await deps.store.saveBlobAsset(assetId, blob, url)) ? await deps.store.getAssetUrl(assetId) : null) ?? url;
    }
    if (url.startsWith("blob:")) {
      // Saved so the picture outlives the blob address; the node goes on showing the address.
      await deps.store.saveBlobAsset(assetId, await deps.fetchBlob(url), "");
    }
  } catch (e) {
    console.warn("[App] 参考图保存到 assetStore 失败:", e);
  }
  return url;
}

/** A reference picture becomes an image node named by its title. */
export async function insertPose(url: string, title: string, deps: PlacementDeps): Promise<NodeRecord> {
  const content = await securePose(url, `pose_${(deps.now ?? Date.now)()}`, deps);
  const at = poseInsertPosition(deps.view());
  const base = createNode(deps.generateId(), "input-image", at.x, at.y, title, undefined, deps.nodes());
  const node: NodeRecord = { ...base, content, width: 320, height: 280 };
  deps.appendNodes([node]);
  deps.setSelectedNodeId(node.id);
  return node;
}

export type { SkillWorkflow } from "../editor/types";

export interface SkillWorkflowDeps {
  nodes(): readonly NodeRecord[];
  view(): CanvasView;
  appendNodes(added: readonly NodeRecord[]): void;
  setConnections(update: (cs: ConnectionRecord[]) => ConnectionRecord[]): void;
  setGroups(update: (gs: GroupRecord[]) => GroupRecord[]): void;
  generateId(): string;
  success(message: string): void;
  closeDialog(): void;
  wait?: (ms: number) => Promise<void>;
}

export const SKILL_STEP = { dx: 520, x: 80, y: 120, pauseMs: 220 } as const;

const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** One agent node per step, chained left to right and gathered into a named group. */
export async function handleSkillToWorkflowCreate(workflow: SkillWorkflow, deps: SkillWorkflowDeps): Promise<void> {
  try {
    const view = deps.view();
    // Near the visible top left corner, in canvas units, whatever the pan and zoom.
    const zoom = view.zoom || 1;
    const x = -view.x / zoom + SKILL_STEP.x;
    const y = -view.y / zoom + SKILL_STEP.y;
    const wait = deps.wait ?? pause;
    const made: NodeRecord[] = [];
    for (const [i, step] of workflow.steps.entries()) {
      if (i > 0) await wait(SKILL_STEP.pauseMs);
      const node = createNode(deps.generateId(), "custom-agent", x + i * SKILL_STEP.dx, y, step.name || `步骤${i + 1}`, {
        systemPrompt: step.systemPrompt || step.description || "",
      });
      made.push(node);
      deps.appendNodes([node]);
      const previous = made[i - 1];
      if (previous) {
        const link: ConnectionRecord = { id: deps.generateId(), from: previous.id, to: node.id };
        deps.setConnections((cs) => [...cs, link]);
      }
    }
    const name = workflow.workflowName || "未命名工作流";
    deps.setGroups((gs) => {
      const group = makeGroup(made.map((n) => n.id), gs);
      return group ? [...gs, { ...group, name }] : gs;
    });
    deps.success(`已根据 Skill 创建 ${made.length} 个节点，已放入分组「${name}」`);
    deps.closeDialog();
  } catch (e) {
    console.error("[handleSkillToWorkflowCreate] 创建工作流失败:", e);
    throw e;
  }
}

// ---- the RunningHub library ----

export type { RhAppToSave, RhWorkflowToSave } from "../editor/types";

function upsert(library: readonly RhLibraryEntry[], matches: (e: RhLibraryEntry) => boolean, fresh: (createdAt: number) => RhLibraryEntry, now: number): RhLibraryEntry[] {
  const at = library.findIndex(matches);
  if (at < 0) return [...library, fresh(now)];
  const old = library[at] as RhLibraryEntry;
  const next = [...library];
  next[at] = { ...fresh(old.createdAt ?? now), id: old.id };
  return next;
}

/** Saving an app replaces any entry of that id, whatever its type, keeping its id and date. */
export function saveRhApp(library: readonly RhLibraryEntry[], app: RhAppToSave, now = Date.now()): RhLibraryEntry[] {
  return upsert(library, (e) => e.webappId === app.webappId, (createdAt) => ({
    id: `rh_app_${app.webappId}_${now}`,
    type: "app",
    webappId: app.webappId,
    webappName: app.webappName,
    covers: app.covers ?? [],
    nodeInfoListTemplate: app.nodeInfoListTemplate,
    rhParamValues: app.rhParamValues ?? {},
    createdAt,
  }), now);
}

/** Saving a workflow replaces only a workflow entry of that id. */
export function saveRhWorkflow(library: readonly RhLibraryEntry[], wf: RhWorkflowToSave, now = Date.now()): RhLibraryEntry[] {
  return upsert(library, (e) => e.type === "workflow" && e.webappId === wf.workflowId, (createdAt) => ({
    id: `rh_workflow_${wf.workflowId}_${now}`,
    type: "workflow",
    webappId: wf.workflowId,
    webappName: wf.customName || `工作流 ${wf.workflowId}`,
    customName: wf.customName,
    covers: wf.covers ?? [],
    rhParamValues: wf.rhComfyParamValues ?? {},
    comfyEditableParams: wf.comfyEditableParams,
    comfyRawWorkflowJson: wf.comfyRawWorkflowJson,
    rhUseOverseas: wf.rhUseOverseas,
    rhComfyUploadPreviews: wf.rhComfyUploadPreviews,
    createdAt,
  }), now);
}

/** The RunningHub nodes' save actions over the frame's library, each confirmed by a toast. */
export function useRhLibrarySaves(setLibrary: Dispatch<SetStateAction<RhLibraryEntry[]>>, success: (message: string) => void) {
  return useMemo(
    () => ({
      onSaveToRhLibrary(app: RhAppToSave) {
        setLibrary((lib) => saveRhApp(lib, app));
        success("已保存到 RH 应用库");
      },
      onSaveWorkflowToLibrary(workflow: RhWorkflowToSave) {
        setLibrary((lib) => saveRhWorkflow(lib, workflow));
        success("工作流已保存到 RH AI 应用库");
      },
    }),
    [setLibrary, success],
  );
}
