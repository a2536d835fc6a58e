// One eraser run on the canvas: a pending preview node beside the source, the request, then the
// result in that node and at the head of the history. The source node never changes.
import { createNode } from "../../../canvas/nodeFactory";
import type { ConnectionRecord, NodeRecord } from "../../../common/records";
import type { HistoryUpdate } from "../../../editor/types";
import { contentStore } from "../../../media/contentStore";
import { runEraserEdit, scheduleHistoryThumbnailSave, type EraserDeps, type EraserRequest } from "./eraser";

type Update<T> = (update: (value: T) => T) => void;

export interface EraserDocument {
  getNodes(): readonly NodeRecord[];
  setNodes?: Update<NodeRecord[]>;
  setConnections?: Update<ConnectionRecord[]>;
  generateId?: () => string;
  setHistory(update: HistoryUpdate): void;
}

export interface EraserRunInput extends Omit<EraserRequest, "content"> {
  sourceId: string;
  composite: Blob;
  markColorNamesZh: readonly string[];
  modelName: string;
}

export const NO_PREVIEW_TEXT = "无法创建预览节点，请刷新画布后重试";
const PREVIEW_GAP = 80;
const FALLBACK_SIDE = 300;

/** A preview side from the result's natural size: 300 when unknown, kept within 150..400. */
export const previewSide = (natural: number): number => Math.min(400, Math.max(150, natural > 0 ? natural : FALLBACK_SIDE));

type Pending = NodeRecord & { _expandPending?: boolean; _expandTaskStartTime?: number };

function withoutPending(node: Pending): NodeRecord {
  const { _expandPending: _p, _expandTaskStartTime: _t, ...rest } = node;
  return rest;
}

/** Runs the eraser; answers the failure text, or null when the preview node holds the result. */
export async function runEraser(doc: EraserDocument, input: EraserRunInput, deps: EraserDeps = {}): Promise<string | null> {
  const { setNodes, setConnections, generateId } = doc;
  if (!setNodes || !setConnections || !generateId) return NO_PREVIEW_TEXT;
  const nodes = doc.getNodes();
  const source = nodes.find((n) => n.id === input.sourceId);
  if (!source) return "没有图片内容";
  const eraserSettings = { eraserModelId: input.modelId, eraserModelName: input.modelName, eraserResolution: input.resolution };
  const previewId = generateId();
  const made = createNode(previewId, "preview", source.x + source.width + PREVIEW_GAP, source.y, "智能擦除", eraserSettings, nodes);
  const pending: Pending = { ...made, _expandPending: true, _expandTaskStartTime: Date.now() };
  setNodes((ns) => [...ns, pending]);
  setConnections((cs) => [...cs, { id: generateId(), from: source.id, to: previewId }]);
  const patchPreview = (change: (n: NodeRecord) => NodeRecord) => setNodes((ns) => ns.map((n) => (n.id === previewId ? change(n) : n)));

  try {
    const result = await runEraserEdit(input.composite, [...input.markColorNamesZh], { ...input, content: source.content }, deps);
    let content = result.url;
    try {
      content = await contentStore.storeImageUrlAsRef(result.url);
    } catch (e) {
      console.error("[Eraser] 结果写入 contentStore 失败，预览使用结果地址:", e);
    }
    const historyId = generateId();
    doc.setHistory((h) => [
      { id: historyId, type: "image", url: result.url, prompt: "智能擦除", time: new Date().toLocaleString(), status: "completed", progress: 100, modelName: input.modelName },
      ...h,
    ]);
    scheduleHistoryThumbnailSave(historyId, result.url, doc.setHistory);
    patchPreview((n) => ({
      ...withoutPending(n), content, previewType: "image", settings: { ...n.settings, ...eraserSettings },
      width: previewSide(result.width), height: previewSide(result.height),
    }));
    return null;
  } catch (e) {
    patchPreview(withoutPending);
    return e instanceof Error && e.message ? e.message : "擦除失败";
  }
}
