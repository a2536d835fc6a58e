// The window events by which the engine and the asset store report a finished Kling O1 video:
// the history item is forced to completed and the preview nodes receive the video.
import { useEffect, useRef, type RefObject } from "react";
import type { NodeRecord } from "../canvas/types";
import { onFrameEvent, type FrameEventDetails } from "../editor/events";
import type { HistoryItem, HistoryUpdate } from "./generationHistory";
import { isKlingO1Model } from "../generation/modelFamilies";

export type NodesUpdate = (update: (nodes: NodeRecord[]) => NodeRecord[]) => void;

const LOGGED_URL_CHARS = 50;

type VideoComplete = FrameEventDetails["klingO1VideoComplete"];

// A detail without an address or a time leaves the item's own in place rather than blanking it.
export function completeVideoItem(items: HistoryItem[], d: VideoComplete): HistoryItem[] {
  return items.map((i) =>
    i.id === d.taskId ? { ...i, status: "completed", url: d.videoUrl ?? i.url, progress: 100, generationTime: d.generationTime ?? i.generationTime } : i,
  );
}

/** Puts the video into the named preview nodes and ends the source node's generating state. */
export function applyVideoToNodes(nodes: NodeRecord[], d: VideoComplete): NodeRecord[] {
  const previews = new Set(d.videoUrl ? (d.previewNodeIds ?? []) : []);
  const { videoUrl, previewSourceModel, sourceNodeId } = d;
  if (!previews.size && !sourceNodeId) return nodes;
  return nodes.map((n) => {
    let next = n;
    if (videoUrl && previews.has(n.id) && n.type === "preview") {
      next = { ...next, content: videoUrl, previewType: "video" };
      if (previewSourceModel) next.settings = { ...next.settings, previewSourceModel };
    }
    if (sourceNodeId && n.id === sourceNodeId) next = { ...next, isGenerating: false };
    return next;
  });
}

const markCompleted = (items: HistoryItem[], id: string): HistoryItem[] =>
  items.map((i) => (i.id === id ? { ...i, status: "completed", progress: 100 } : i));

export interface KlingO1EventDeps {
  historyRef: RefObject<readonly HistoryItem[]>;
  setHistory: (update: HistoryUpdate) => void;
  setNodes: NodesUpdate;
}

export function useKlingO1Events(deps: KlingO1EventDeps): void {
  const depsRef = useRef(deps);
  depsRef.current = deps;

  useEffect(() => {
    const onVideoComplete = (d: VideoComplete | undefined) => {
      if (!d) return console.warn("[App] klingO1VideoComplete 事件缺少内容");
      const { setHistory, setNodes } = depsRef.current;
      console.log("[App] 收到 klingO1VideoComplete 事件:", { ...d, videoUrl: d.videoUrl?.slice(0, LOGGED_URL_CHARS) });
      // Without a task id no history item can be named, but the nodes still get their video.
      if (d.taskId) {
        console.log("[App] 可灵 O1 视频完成，强制更新状态:", d.taskId);
        setHistory((items) => completeVideoItem(items, d));
      }
      if (d.previewNodeIds?.length && d.videoUrl) {
        console.log("[App] 更新预览节点:", d.previewNodeIds);
        console.log("[App] 更新预览节点内容:", d.videoUrl.slice(0, LOGGED_URL_CHARS));
      }
      if (d.sourceNodeId) console.log("[App] 停止源节点生成状态:", d.sourceNodeId);
      setNodes((nodes) => applyVideoToNodes(nodes, d));
    };

    // Both download events end a Kling O1 item whose id they name; anything else is not ours.
    const completeDownloaded = (id: string | undefined, seen: string, updated: string) => {
      const item = id ? depsRef.current.historyRef.current?.find((i) => i.id === id) : undefined;
      if (!id || !item || !isKlingO1Model(item.apiConfig?.modelId)) return;
      console.log(seen, item.status);
      console.log("[App] 强制更新状态为 completed:", id);
      depsRef.current.setHistory((items) => markCompleted(items, id));
      console.log(updated, id);
    };

    const stops = [
      onFrameEvent("klingO1VideoComplete", onVideoComplete),
      onFrameEvent("assetDownloadComplete", (d) => {
        console.log("[App] 收到 assetDownloadComplete 事件:", d);
        completeDownloaded(d?.assetId, "[App] 可灵 O1 资源下载完成，当前状态:", "[App] 更新历史项状态:");
      }),
      onFrameEvent("allAssetsDownloadComplete", (d) => {
        console.log("[App] 收到 allAssetsDownloadComplete 事件:", d);
        completeDownloaded(d?.taskId, "[App] 可灵 O1 所有资源下载完成，当前状态:", "[App] 更新历史项状态 (all complete):");
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
}
