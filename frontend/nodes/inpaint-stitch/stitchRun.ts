// One press of "拼回原图": the checks on what is connected, both pictures loaded at full quality
// (local cache, asset store, content store, then the reference itself), and the stitch.
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { assetStore } from "../../media/assetStore";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { localCacheManager } from "../../media/localCacheManager";
import { resolveMediaBlob } from "../../media/mediaReferences";
import type { CropRecord } from "../inpaint-crop/geometry";
import { findStitchInputs, mediaRefOf, sameReference, type MediaRef } from "./geometry";
import type { Stitched } from "./stitch";

export interface StitchSources {
  /** The local cache's blob of the asset, or null when it is not there. */
  cached(id: string): Promise<Blob | null>;
  stored(id: string): Promise<Blob | null>;
  content(id: string): Promise<string | null>;
  /** A reference's bytes as they are (no re-encoding for an API). */
  resolve(reference: string): Promise<Blob>;
}

export const APP_SOURCES: StitchSources = {
  cached: async (id) => {
    if (!localCacheManager.isAvailable() || !localCacheManager.hasAsset(id)) return null;
    return (await localCacheManager.readAsset(id))?.blob ?? null;
  },
  stored: (id) => assetStore.getAssetBlob(id),
  content: (id) => contentStore.get(id),
  resolve: (reference) => resolveMediaBlob(reference, { compressForApi: false }),
};

const usable = (b: Blob | null | undefined): Blob | null => (b && b.size > 0 ? b : null);

/** The picture behind a reference, or null when nothing can be read. */
export async function loadReference(ref: MediaRef, sources: StitchSources): Promise<Blob | null> {
  if (ref.assetId) {
    try {
      const got = usable(await sources.cached(ref.assetId)) ?? usable(await sources.stored(ref.assetId));
      if (got) return got;
    } catch (e) {
      console.warn("[InpaintStitch] 从 assetId 读取失败，降级为 URL:", e);
    }
  }
  if (!ref.url) return null;
  try {
    let reference: string | null = ref.url;
    if (isContentRef(reference)) reference = await sources.content(extractId(reference));
    return reference ? usable(await sources.resolve(reference)) : null;
  } catch (e) {
    console.warn("[InpaintStitch] 读取图片失败:", e);
    return null;
  }
}

export interface StitchPlan {
  record: CropRecord;
  source: MediaRef;
  result: MediaRef;
}

/** What the button works on, or the text that says what is missing. */
export function planStitch(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): StitchPlan | { error: string } {
  const inputs = findStitchInputs(id, nodes, connections);
  if (!inputs.record) return { error: "请连接 Inpaint Crop 节点" };
  const source = inputs.source ? mediaRefOf(inputs.source) : null;
  if (!source || (!source.url && !source.assetId)) return { error: "请确保 Crop 节点已连接原图" };
  const result = inputs.result ? mediaRefOf(inputs.result) : null;
  if (!result || (!result.url && !result.assetId)) return { error: "请连接重绘结果（gen-image / 预览 / RH 应用）" };
  if (sameReference(source, result)) return { error: "重绘结果不能与原图相同，请连接生成图片/重绘结果节点" };
  return { record: inputs.record, source, result };
}

export type StitchPictures = (source: Blob, result: Blob, record: CropRecord) => Promise<Stitched>;

/** Loads both pictures at once and stitches them; throws the node's texts. */
export async function runStitch(plan: StitchPlan, sources: StitchSources, stitch: StitchPictures): Promise<Stitched> {
  const [source, result] = await Promise.all([loadReference(plan.source, sources), loadReference(plan.result, sources)]);
  if (!source) throw new Error("无法加载原图，请检查本地缓存或连接");
  if (!result) throw new Error("无法加载重绘图，请检查预览节点的图片是否已缓存");
  return stitch(source, result, plan.record);
}
