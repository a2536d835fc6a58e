// A large picture in a small box: a JPEG copy sized to what the box needs at the current zoom,
// a stored thumbnail of the node when there is one, and a second chance for dead object URLs.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { decodeUrl, encodeJpegBlob } from "../media/imageCanvas";
import { recoverDeadBlobUrl } from "../media/blobRecovery";
import { thumbnailStore } from "../media/thumbnailStore";
import { chooseTier, scaledSize, type ImageQuality, type ImageTier } from "./adaptiveTiers";

export type { ImageQuality } from "./adaptiveTiers";

export interface AdaptiveImageViewProps {
  src: string | null | undefined;
  displayWidth: number;
  displayHeight: number;
  zoom: number;
  className?: string;
  alt?: string;
  isDark?: boolean;
  style?: CSSProperties;
  objectFit?: CSSProperties["objectFit"];
  quality?: ImageQuality;
  /** The id the node's thumbnails are stored under. */
  nodeId?: string;
  shouldLoadContent?: boolean;
  onBlobUrlRecovery?: (deadUrl: string) => Promise<string | null | undefined> | string | null | undefined;
  blobRecoveryAssetIds?: readonly string[];
}

const LOAD_TIMEOUT_MS = 30_000;
const DEFAULT_QUALITY = 0.78;

// The standard sizes are made once per node id, whatever mounts it.
const standardSizesMade = new Set<string>();

interface Copy {
  url: string;
  /** An object URL this view made and must revoke. */
  owned: boolean;
}

/** The picture scaled so its longer side fits the tier, as a JPEG object URL; the source itself on any failure. */
async function scaleToTier(src: string, tier: ImageTier): Promise<Copy> {
  try {
    const image = await decodeUrl(src, { timeoutMs: LOAD_TIMEOUT_MS });
    try {
      const { width, height } = scaledSize(image.width, image.height, tier.size);
      const blob = await encodeJpegBlob(image, width, height, tier.quality || DEFAULT_QUALITY);
      return { url: URL.createObjectURL(blob), owned: true };
    } finally {
      image.close();
    }
  } catch (e) {
    console.warn("[AdaptiveImageView] 缩放失败，显示原图:", e);
    return { url: src, owned: false };
  }
}

async function storedMatch(nodeId: string, size: number): Promise<string | null> {
  try {
    return await thumbnailStore.getBestMatchThumbnail(nodeId, size);
  } catch (e) {
    console.warn("[AdaptiveImageView] 读取缩略图失败，改为缩放:", e);
    return null;
  }
}

async function copyFor(src: string, tier: ImageTier, nodeId: string | undefined): Promise<Copy> {
  // Only a small data URL reaches here at the original size; it is shown as it is.
  if (!Number.isFinite(tier.size)) return { url: src, owned: false };
  if (!tier.usesStored || !nodeId) return scaleToTier(src, tier);
  const stored = await storedMatch(nodeId, tier.size);
  if (stored) return { url: stored, owned: false };
  const copy = await scaleToTier(src, tier);
  if (src.startsWith("data:image") && !standardSizesMade.has(nodeId)) {
    standardSizesMade.add(nodeId);
    thumbnailStore.generateAndStoreStandardSizes(nodeId, src).catch((e: unknown) => console.warn("[AdaptiveImageView] 生成标准尺寸失败:", e));
  }
  return copy;
}

export function AdaptiveImageView({
  src, displayWidth, displayHeight, zoom, className, alt = "", isDark = false, style, objectFit = "contain", quality = "auto", nodeId,
  shouldLoadContent = true, onBlobUrlRecovery, blobRecoveryAssetIds,
}: AdaptiveImageViewProps) {
  // A dead object URL answered by a recovery replaces the source until the source changes.
  const [recovered, setRecovered] = useState<{ from: string; url: string } | null>(null);
  const source = src && recovered?.from === src ? recovered.url : src;
  const [shown, setShown] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const owned = useRef<string | null>(null);

  const tier = source && shouldLoadContent ? chooseTier(quality, displayWidth, displayHeight, zoom, source) : null;
  const tierSize = tier?.size;
  const tierQuality = tier?.quality;
  const tierStored = tier?.usesStored;

  useEffect(() => {
    setFailed(false);
    if (!source || tierSize === undefined || tierQuality === undefined || tierStored === undefined) {
      setShown(null);
      return;
    }
    let live = true;
    void copyFor(source, { size: tierSize, quality: tierQuality, usesStored: tierStored }, nodeId).then((copy) => {
      if (!live) {
        // Inputs changed meanwhile: this copy is never shown.
        if (copy.owned) URL.revokeObjectURL(copy.url);
        return;
      }
      // The copy of the tier this one replaces is no longer shown anywhere.
      if (owned.current && owned.current !== copy.url) URL.revokeObjectURL(owned.current);
      owned.current = copy.owned ? copy.url : null;
      setShown(copy.url);
    });
    return () => {
      live = false;
    };
  }, [source, tierSize, tierQuality, tierStored, nodeId]);

  useEffect(
    () => () => {
      if (owned.current) URL.revokeObjectURL(owned.current);
      owned.current = null;
    },
    [],
  );

  const onError = () => {
    if (!src || !source?.startsWith("blob:") || shown !== source || recovered?.from === src) {
      setFailed(true);
      return;
    }
    const dead = source;
    const recover = onBlobUrlRecovery
      ? Promise.resolve(onBlobUrlRecovery(dead))
      : blobRecoveryAssetIds && blobRecoveryAssetIds.length > 0
        ? recoverDeadBlobUrl(dead, blobRecoveryAssetIds)
        : Promise.resolve(null);
    recover
      .then((url) => {
        if (url) setRecovered({ from: src, url });
        else setFailed(true);
      })
      .catch((e: unknown) => {
        console.warn("[AdaptiveImageView] 恢复失效的 blob URL 失败:", e);
        setFailed(true);
      });
  };

  if (failed) {
    return (
      <div className={className} style={{ ...style, display: "flex", alignItems: "center", justifyContent: "center", background: isDark ? "#27272a" : "#e4e4e7", color: "#71717a", fontSize: 12 }}>
        加载失败
      </div>
    );
  }
  if (!shown) return null;
  return (
    <img
      src={shown}
      alt={alt}
      className={className}
      style={{ width: "100%", height: "100%", objectFit, ...style }}
      loading="lazy"
      decoding="async"
      draggable={false}
      onDoubleClick={(e) => e.stopPropagation()}
      onError={onError}
      data-testid="adaptive-image"
    />
  );
}
