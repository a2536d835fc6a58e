// What a paste needs from the media stores: the pasted file kept in the asset store, so the node
// finds it again after a reload, and copied content references resolved before the copies draw.
import { assetStore } from "./assetStore";
import { contentStore, extractId, isContentRef } from "./contentStore";
import { warmContentCacheForPaste } from "./useLazyContent";

function pastedFileName(file: File): string {
  if (file.name) return file.name;
  return file.type.startsWith("video/") ? "pasted-video.mp4" : "pasted.png";
}

/** Saves a file pasted into a node as "local_clip_<node id>_<ms>"; answers the id, or null when it could not be stored. */
export async function cachePastedMediaAsset(nodeId: string, file: File, now: number = Date.now()): Promise<string | null> {
  const assetId = `local_clip_${nodeId}_${now}`;
  await assetStore.init();
  const stored = await assetStore.saveBlobAsset(assetId, file, `file://clipboard-paste/${encodeURIComponent(pastedFileName(file))}`, "local");
  if (!stored) {
    // The store has logged its reason; the node keeps its blob address for this session.
    console.error("[usePasteHandler] local cache for paste failed:", assetId);
    return null;
  }
  return assetId;
}

/** Resolves the content references among `contents` into the lazy-content cache; a miss is logged and skipped. */
export async function warmContentsForPaste(contents: readonly string[]): Promise<void> {
  await Promise.all(
    contents.filter(isContentRef).map(async (ref) => {
      const id = extractId(ref);
      try {
        const content = await contentStore.get(id);
        if (content) warmContentCacheForPaste(id, content);
        else console.warn("Failed to resolve content_ref for paste:", ref, "not stored");
      } catch (e) {
        console.warn("Failed to resolve content_ref for paste:", ref, e);
      }
    }),
  );
}
