// What is connected into a node: the queries node bodies and the generation engine read.
import { useMemo } from "react";
import type { ConnectionRecord, NodeRecord } from "./types";
import { portOf } from "./connections";
import { isDirectorType, suppliesText } from "./nodeTypes";
import { isVideoUrl } from "../media/mediaHelpers";

export type MediaKind = "image" | "video" | "audio";

export interface InputItem {
  url: string;
  type: MediaKind;
  assetId?: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

export { isVideoUrl };

function guessMediaKind(url: string): MediaKind {
  const lower = url.toLowerCase();
  if (lower.startsWith("data:video/")) return "video";
  if (lower.startsWith("data:")) return lower.startsWith("data:audio/") ? "audio" : "image";
  if ([".mp4", ".webm", ".mov", "/v1/videos/"].some((s) => lower.includes(s))) return "video";
  if ([".mp3", ".wav", ".ogg", ".m4a", ".aac"].some((s) => lower.includes(s))) return "audio";
  return "image";
}

function previewImage(n: NodeRecord): string {
  return n.selectedPreviewImage || n.previewMjImages?.[0] || n.content;
}

/** The media URLs one source node supplies on a default port. */
export function mediaOf(n: NodeRecord): string[] {
  const s = n.settings;
  switch (n.type) {
    case "preview":
      return [previewImage(n)];
    case "canvas-node":
      return [n.content || (s.canvasData ? `canvas-node:${n.id}` : "")];
    case "rh-app": {
      const generated = Array.isArray(s.generatedImages) ? s.generatedImages : [];
      const urls = generated.map((g: unknown) => str((g as { fullUrl?: unknown } | null)?.fullUrl)).filter(nonEmpty);
      return urls.length ? urls : [n.content];
    }
    case "gen-music":
      return [str(s.audioUrl)];
    default:
      return [n.content];
  }
}

function itemsOf(n: NodeRecord): InputItem[] {
  const s = n.settings;
  switch (n.type) {
    case "preview": {
      const url = previewImage(n);
      if (!url) return [];
      const index = n.previewMjImages?.indexOf(url) ?? -1;
      const assetId = n.selectedPreviewImage === url ? n._selectedImageAssetId : index >= 0 ? n._previewMjAssetIds?.[index] : n._contentAssetId;
      return [{ url, type: n.previewType === "video" ? "video" : "image", assetId }];
    }
    case "canvas-node": {
      const url = mediaOf(n)[0] ?? "";
      return url ? [{ url, type: "image", assetId: nonEmpty(s._assetId) ? s._assetId : undefined }] : [];
    }
    case "rh-app": {
      const generated = Array.isArray(s.generatedImages) ? (s.generatedImages as Array<{ fullUrl?: unknown; assetId?: unknown }>) : [];
      const items = generated.filter((g) => nonEmpty(g?.fullUrl)).map((g) => ({ url: String(g.fullUrl), type: "image" as const, assetId: nonEmpty(g.assetId) ? g.assetId : undefined }));
      return items.length ? items : n.content ? [{ url: n.content, type: guessMediaKind(n.content) }] : [];
    }
    case "gen-music": {
      const url = str(s.audioUrl);
      return url ? [{ url, type: "audio", assetId: nonEmpty(s._audioAssetId) ? s._audioAssetId : undefined }] : [];
    }
    case "video-input":
      return n.content ? [{ url: n.content, type: "video" }] : [];
    default: {
      if (!n.content) return [];
      const declared = s.mediaType;
      const type: MediaKind = declared === "image" || declared === "video" || declared === "audio" ? declared : guessMediaKind(n.content);
      return [{ url: n.content, type, assetId: nonEmpty(s._assetId) ? s._assetId : undefined }];
    }
  }
}

export interface InputQueries {
  getConnectedInputImages(nodeId: string): string[];
  getConnectedInputItems(nodeId: string): InputItem[];
  hasMultiImageSource(nodeId: string): boolean;
  getConnectedImageForInput(nodeId: string, port: string): string | null;
  getConnectedTextForInput(nodeId: string, port: string): string | null;
  getConnectedVideoInputNode(nodeId: string): NodeRecord | null;
  getConnectedVideoAnalyzeNode(nodeId: string): NodeRecord | null;
  getConnectedDirectorNodes(nodeId: string): NodeRecord[];
  getConnectedTextNodes(nodeId: string): NodeRecord[];
  getConnectedAgentNodes(nodeId: string): NodeRecord[];
}

export function createInputQueries(connections: readonly ConnectionRecord[], nodesById: ReadonlyMap<string, NodeRecord>): InputQueries {
  // Connections whose source is gone count for nothing.
  const into = (nodeId: string, port?: string): Array<{ c: ConnectionRecord; source: NodeRecord }> => {
    const out: Array<{ c: ConnectionRecord; source: NodeRecord }> = [];
    for (const c of connections) {
      if (c.to !== nodeId || !nodesById.has(nodeId)) continue;
      if (port !== undefined && portOf(c) !== port) continue;
      const source = nodesById.get(c.from);
      if (source) out.push({ c, source });
    }
    return out;
  };
  const defaultSources = (nodeId: string): NodeRecord[] => into(nodeId, "default").map((e) => e.source);

  return {
    getConnectedInputImages: (nodeId) =>
      defaultSources(nodeId)
        .filter((n) => !isDirectorType(n.type))
        .flatMap(mediaOf)
        .filter(nonEmpty),
    getConnectedInputItems: (nodeId) =>
      defaultSources(nodeId)
        .filter((n) => !isDirectorType(n.type))
        .flatMap(itemsOf),
    hasMultiImageSource: (nodeId) => defaultSources(nodeId).some((n) => n.type === "preview" && (n.previewMjImages?.length ?? 0) > 1 && !n.selectedPreviewImage),
    getConnectedImageForInput: (nodeId, port) => {
      const first = into(nodeId, port || "default")[0]?.source;
      if (!first) return null;
      return (first.type === "preview" ? previewImage(first) : first.content) || null;
    },
    getConnectedTextForInput: (nodeId, port) => {
      const first = into(nodeId, port || "default").find((e) => suppliesText(e.source.type))?.source;
      if (!first) return null;
      const s = first.settings;
      const text = [s.text, first.prompt, first.content, s.outputContent, s.novelContent].find(nonEmpty);
      return text?.trim() || null;
    },
    getConnectedVideoInputNode: (nodeId) => {
      for (const { source } of into(nodeId)) {
        if (source.type === "video-input") return source;
        if (source.type === "input-image" && source.content) {
          if (source.settings.mediaType === "video") {
            console.log("[getConnectedVideoInputNode] 通过 mediaType 识别为视频节点");
            return source;
          }
          if (isVideoUrl(source.content)) {
            console.log("[getConnectedVideoInputNode] 通过 URL 格式识别为视频节点");
            return source;
          }
        }
      }
      return null;
    },
    getConnectedVideoAnalyzeNode: (nodeId) => into(nodeId).find((e) => e.source.type === "video-analyze")?.source ?? null,
    getConnectedDirectorNodes: (nodeId) => defaultSources(nodeId).filter((n) => isDirectorType(n.type)),
    getConnectedTextNodes: (nodeId) => defaultSources(nodeId).filter((n) => n.type === "text-node"),
    getConnectedAgentNodes: (nodeId) => defaultSources(nodeId).filter((n) => n.type === "custom-agent"),
  };
}

export function useNodeInputs(connections: readonly ConnectionRecord[], nodesById: ReadonlyMap<string, NodeRecord>, dataVersion: number): InputQueries {
  // dataVersion re-derives the queries after in-place edits of the node map's contents.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- dataVersion is the signal, not an input
  return useMemo(() => createInputQueries(connections, nodesById), [connections, nodesById, dataVersion]);
}

/** Keyframes sorted by time, cut where one lies at least `gap` after its group's first. */
export function groupKeyframesByTime<T extends { time: number }>(keyframes: readonly T[], gap: number): T[][] {
  const sorted = [...keyframes].sort((a, b) => a.time - b.time);
  const groups: T[][] = [];
  let current: T[] = [];
  for (const k of sorted) {
    const first = current[0];
    if (first !== undefined && k.time - first.time >= gap) {
      groups.push(current);
      current = [];
    }
    current.push(k);
  }
  if (current.length) groups.push(current);
  return groups;
}
