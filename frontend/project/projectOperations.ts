// Save, open, insert and delete of the multi-project store, over an editor store snapshot.
// The hook `useProjectManager` adds the React state around these.
import type { EditorStore } from "../editor/store";
import { UNTITLED_PROJECT } from "../editor/store";
import { generateId } from "../common/ids";
import { sanitizeSensitiveData } from "../common/sanitize";
import { base64ToBlobUrl, containsBase64Media, hydrateProjectData } from "../media/blobSerialization";
import { contentStore } from "../media/contentStore";
import { convertUrlsToDataURLs, countUrls } from "../media/urlConversion";
import { deleteProjectRecords, newProjectId, readProjectAssets, readProjectPayload, writeProject, type ProjectAsset } from "./projectDb";
import {
  extractLargeMedia, findPlaceholders, isStringLengthError, normalizeSnapshot, omitLargeTexts, prepareInsert, replaceContentRefs,
  collectContentRefIds, settleLoadedNode, stripVideoMedia, stripWorkflowMedia, type ProjectSnapshot,
} from "./projectSnapshot";

export type SaveMode = "workflow+assets" | "workflow-only";
export type ProgressReport = (percent: number, message: string) => void;

export const PROJECT_TOO_LARGE = "项目过大，请减少画布中的图片/视频数量后重试";
export const PROJECT_MISSING = "项目数据不存在";
export const OPEN_TOO_LARGE = "项目数据过大，无法加载。请尝试用较少的画布素材重新保存后再打开。";
export const INSERT_TOO_LARGE = "项目数据过大，无法加载。请尝试用较少的画布素材重新保存后再插入。";
const PRESERVED_FIELDS = ["content", "previewMjImages", "previewMjVideos", "selectedPreviewImage", "selectedPreviewVideo"] as const;
const CONVERT_TIMEOUT_MS = 30_000;

export interface SaveContext {
  store: EditorStore;
  report: ProgressReport;
  /** Told when oversized texts had to be left out of the save. */
  onStripped?: () => void;
}

export function snapshotOf(store: EditorStore): ProjectSnapshot {
  const s = store.getState();
  return { nodes: s.nodes, connections: s.connections, view: s.view, groups: s.groups, canvasTextBoxes: s.canvasTextBoxes, canvasDoodleStrokes: s.canvasDoodleStrokes };
}

async function inlineContentRefs(snapshot: ProjectSnapshot, report: ProgressReport): Promise<ProjectSnapshot> {
  const ids = collectContentRefIds(snapshot);
  if (ids.length === 0) return snapshot;
  report(8, `正在解析 ${ids.length} 个素材引用...`);
  const contents = await Promise.all(ids.map((id) => contentStore.get(id)));
  const found = new Map<string, string>();
  contents.forEach((c, i) => {
    if (typeof c === "string") found.set(ids[i]!, c);
  });
  return replaceContentRefs(snapshot, found);
}

/** The compact text of the snapshot, with the oversize fallback of the store. */
function serialize(snapshot: ProjectSnapshot, report: ProgressReport, onStripped?: () => void): string {
  try {
    return JSON.stringify(snapshot);
  } catch (e) {
    if (!isStringLengthError(e)) throw e;
  }
  report(50, "数据过大，正在压缩...");
  let text: string;
  try {
    text = JSON.stringify(omitLargeTexts(snapshot));
  } catch (e) {
    console.error("[ProjectManager] 压缩后仍无法序列化:", e);
    throw new Error(PROJECT_TOO_LARGE, { cause: e });
  }
  onStripped?.();
  return text;
}

/** Builds the snapshot text and its asset records; the canvas's own records are never changed. */
export async function buildProjectRecords(ctx: SaveContext, mode: SaveMode): Promise<{ payload: string; assets: ProjectAsset[]; nodeCount: number }> {
  const { report } = ctx;
  let snapshot = snapshotOf(ctx.store);
  let assets: ProjectAsset[] = [];
  if (mode === "workflow-only") {
    snapshot = { ...snapshot, nodes: stripWorkflowMedia(snapshot.nodes) };
    report(40, "正在生成数据...");
    // Keys live in the credential store; a stored project carries none.
    snapshot = sanitizeSensitiveData(snapshot);
  } else {
    snapshot = { ...snapshot, nodes: stripVideoMedia(snapshot.nodes) };
    snapshot = await inlineContentRefs(snapshot, report);
    const count = countUrls(snapshot.nodes);
    if (count > 0) {
      report(12, "正在转换画布素材（优先本地缓存）...");
      const nodes = await convertUrlsToDataURLs(
        snapshot.nodes, 0, (p) => report(12 + 0.28 * p, `转换素材 ${Math.round(p)}%`), { count, current: 0 }, undefined,
        { onFailedBehavior: "placeholder", silentFail: true, preserveOriginalFields: PRESERVED_FIELDS, timeoutMs: CONVERT_TIMEOUT_MS },
      );
      snapshot = { ...snapshot, nodes };
    }
    report(40, "正在生成数据...");
    // The copy is cleaned before placeholders exist: cleaning drops `key`, the placeholder's member.
    snapshot = sanitizeSensitiveData(snapshot);
    assets = extractLargeMedia(snapshot);
    if (assets.length > 0) report(45, `正在保存 ${assets.length} 个素材到本地...`);
  }
  const payload = serialize(snapshot, report, ctx.onStripped);
  return { payload, assets, nodeCount: snapshot.nodes.length };
}

export async function saveProjectRecords(ctx: SaveContext, name: string, id: string | undefined, mode: SaveMode): Promise<{ id: string; name: string }> {
  const projectId = id || newProjectId();
  const projectName = name.trim() || UNTITLED_PROJECT;
  ctx.report(0, "正在准备...");
  ctx.report(5, "正在生成数据...");
  const { payload, assets, nodeCount } = await buildProjectRecords(ctx, mode);
  ctx.report(80, "正在写入本地缓存...");
  await writeProject({ id: projectId, name: projectName, updatedAt: Date.now(), nodeCount }, payload, assets);
  return { id: projectId, name: projectName };
}

/** Steps shared by open and insert: the snapshot read, its placeholders restored, its media hydrated. */
export async function loadProjectSnapshot(id: string, report: ProgressReport): Promise<ProjectSnapshot> {
  report(0, "正在加载...");
  const text = await readProjectPayload(id);
  if (text === undefined) throw new Error(PROJECT_MISSING);
  let data: unknown = JSON.parse(text);
  const placeholders = findPlaceholders(data);
  if (placeholders.length > 0) {
    report(15, `正在还原 ${placeholders.length} 个素材...`);
    const found = await readProjectAssets(id, [...new Set(placeholders.map((p) => p.key))]);
    await Promise.all(
      placeholders.map(async (p) => {
        const dataUrl = found.get(p.key);
        if (dataUrl === undefined) return p.fill("");
        try {
          p.fill(await base64ToBlobUrl(dataUrl));
        } catch (e) {
          console.warn("[ProjectManager] 素材还原为 blob 失败，保留 data URL:", e);
          p.fill(dataUrl);
        }
      }),
    );
  }
  if (containsBase64Media(data)) {
    report(20, "正在还原画布素材...");
    data = (await hydrateProjectData(data)).data;
  }
  return normalizeSnapshot(data);
}

function lengthFailure(e: unknown, text: string): unknown {
  return isStringLengthError(e) ? new Error(text, { cause: e }) : e;
}

export async function openProjectRecords(store: EditorStore, id: string, report: ProgressReport): Promise<void> {
  let project: ProjectSnapshot;
  try {
    project = await loadProjectSnapshot(id, report);
    report(70, "正在应用...");
    const now = Date.now();
    store.getState().replaceDocument({ ...project, nodes: project.nodes.map((n) => settleLoadedNode(n, now)) });
  } catch (e) {
    throw lengthFailure(e, OPEN_TOO_LARGE);
  }
}

/** Adds the project's nodes beside the canvas; false when the project has none. */
export async function insertProjectRecords(store: EditorStore, id: string, report: ProgressReport, idOf: () => string = generateId): Promise<boolean> {
  try {
    const project = await loadProjectSnapshot(id, report);
    report(50, "正在插入...");
    if (project.nodes.length === 0) {
      report(100, "该项目无节点");
      return false;
    }
    const s = store.getState();
    const added = prepareInsert(project, s.nodes, idOf, Date.now());
    s.replaceDocument({ nodes: [...s.nodes, ...added.nodes], connections: [...s.connections, ...added.connections], groups: [...s.groups, ...added.groups] });
    report(100, "");
    return true;
  } catch (e) {
    throw lengthFailure(e, INSERT_TOO_LARGE);
  }
}

export { deleteProjectRecords };
