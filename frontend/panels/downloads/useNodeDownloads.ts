// Downloads of the selected nodes and of listed files, and the double-click that opens a
// node's media in the lightbox.
import { useCallback, useRef } from "react";
import type { NodeRecord } from "../../common/records";
import type { LightboxItem } from "../../editor/types";
import { getFullBlobUrlForDisplayUrl } from "../../media/mediaFetch";
import { runDownloadBatch, type DownloadCancellationToken } from "./batch";
import { collectDownloadItems, downloadTargets, NO_SELECTION, NOTHING_TO_DOWNLOAD, type DownloadItem } from "./collect";
import { encodeBlobToMp3 } from "./mp3";
import { withExtension } from "./naming";
import { obtainListedFile, obtainSelectedFile } from "./obtain";
import { createBatchSaver } from "./saving";
import type { DownloadProgress } from "./useDownload";

export const NO_FILES = "没有可下载的文件";

export interface NodeDownloadCallbacks {
  onDownloadStart(count: number): void;
  onDownloadProgress(done: number, total: number, fileName: string): void;
  /** `folder`: the folder the batch wrote to, empty when the files were offered one by one. */
  onDownloadComplete(succeeded: number, failed: number, folder: string): void;
  onDownloadError(message: string): void;
}

export interface NodeDownloadsInput extends NodeDownloadCallbacks {
  nodes: readonly NodeRecord[];
  selectedNodeId: string | null;
  selectedNodeIds: ReadonlySet<string>;
  setIsDownloading(v: boolean): void;
  setDownloadProgress(p: DownloadProgress): void;
  setLightboxItem(item: LightboxItem | null): void;
  setLightboxOpen(open: boolean): void;
  getCancellationToken(): DownloadCancellationToken | null;
  startDownload(total: number): DownloadCancellationToken;
  /** The download-folder setting, read when a batch starts. */
  downloadFolder(): string | null;
}

const VIDEO_EXT = new Set(["mp4", "webm", "ogg", "mov"]);
const AUDIO_EXT = new Set(["mp3", "wav", "ogg", "m4a", "aac", "flac"]);

export function doubleClickKind(content: string, mediaType: unknown): "image" | "video" | "audio" {
  const ext = (content.slice(content.lastIndexOf(".") + 1).split("?")[0] ?? "").toLowerCase();
  if (mediaType === "video" || content.startsWith("data:video") || content.includes("force_video_display=true") || (!content.startsWith("data:") && VIDEO_EXT.has(ext))) return "video";
  if (mediaType === "audio" || content.startsWith("data:audio") || (!content.startsWith("data:") && AUDIO_EXT.has(ext))) return "audio";
  return "image";
}

/** Audio is saved as MP3 under its own base name; audio that cannot be decoded is saved as it came. */
export async function obtainWithMp3(item: DownloadItem): Promise<{ blob: Blob; name: string }> {
  const blob = await obtainSelectedFile(item);
  if (item.type !== "audio") return { blob, name: item.name };
  const mp3 = await encodeBlobToMp3(blob);
  return mp3 ? { blob: mp3, name: withExtension(item.name, "mp3") } : { blob, name: item.name };
}

export function useNodeDownloads(input: NodeDownloadsInput) {
  const ref = useRef(input);
  ref.current = input;

  const runBatch = useCallback(async <T extends { name: string }>(items: readonly T[], obtain: (item: T) => Promise<{ blob: Blob; name: string }>) => {
    const p = ref.current;
    const token = p.startDownload(items.length);
    p.setDownloadProgress({ current: 0, total: items.length });
    p.onDownloadStart(items.length);
    const result = await runDownloadBatch(items, {
      token,
      obtain,
      save: createBatchSaver(p.downloadFolder()),
      onProgress: (done, total, name) => {
        ref.current.setDownloadProgress({ current: done, total });
        ref.current.onDownloadProgress(done, total, name);
      },
    });
    ref.current.setIsDownloading(false);
    ref.current.setDownloadProgress({ current: 0, total: 0 });
    ref.current.onDownloadComplete(result.succeeded, result.failed, result.folder);
  }, []);

  const handleDownloadSelected = useCallback(async () => {
    const p = ref.current;
    const targets = downloadTargets(p.nodes, p.selectedNodeId, p.selectedNodeIds);
    if (!targets.length) return p.onDownloadError(NO_SELECTION);
    const items = collectDownloadItems(targets);
    if (!items.length) return p.onDownloadError(NOTHING_TO_DOWNLOAD);
    await runBatch(items, obtainWithMp3);
  }, [runBatch]);

  const handleDownloadUrlList = useCallback(
    async (files: Array<{ url: string; name: string }>) => {
      if (!files.length) return ref.current.onDownloadError(NO_FILES);
      await runBatch(files, async (f) => ({ blob: await obtainListedFile(f), name: f.name }));
    },
    [runBatch],
  );

  const handleNodeDoubleClick = useCallback(async (node: { id: string; content?: string }) => {
    const p = ref.current;
    const canvasNode = p.nodes.find((n) => n.id === node.id);
    const content = node.content || canvasNode?.content;
    if (!content) {
      console.warn("[download] 节点没有可显示的内容:", node.id);
      return;
    }
    const type = doubleClickKind(content, canvasNode?.settings.mediaType);
    let url = content;
    if (type === "image" && content.startsWith("blob:")) url = (await getFullBlobUrlForDisplayUrl(content, canvasNode?._contentAssetId)) ?? content;
    p.setLightboxItem({ url, type });
    p.setLightboxOpen(true);
  }, []);

  return { handleDownloadSelected, handleDownloadUrlList, handleNodeDoubleClick };
}
