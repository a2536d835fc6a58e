// Turns a node's content (a content reference, a blob URL or any other text) into something an
// image or video element can show: the thumbnail, the 720-pixel preview or the full content,
// holding back distant nodes at low render quality and pausing while the canvas pans.
import { useEffect, useRef, useState } from "react";
import { sleep } from "../common/sleep";
import { useLatest } from "../common/useLatest";
import { recoverDeadBlobUrl } from "./blobRecovery";
import { contentStore, estimateSize, extractId, isContentRef } from "./contentStore";
import { priorityOf } from "./loadPriority";
import { localCacheManager } from "./localCacheManager";
import { thumbnailStore } from "./thumbnailStore";

const CACHE_BUDGET = 83_886_080;
const CACHE_ENTRIES = 384;
const DISTANCE_THRESHOLD = 1_500;
const PAN_POLL_MS = 100;
const RETRY_DELAYS_MS = [200, 400, 600];

// --- Page-wide cache of resolved contents ------------------------------------------------------

const cache = new Map<string, { text: string; bytes: number }>();
let cacheBytes = 0;

function cacheGet(key: string): string | null {
  const entry = cache.get(key);
  if (!entry) return null;
  cache.delete(key);
  cache.set(key, entry);
  return entry.text;
}

function cachePut(key: string, text: string): void {
  const bytes = estimateSize(text);
  if (bytes > CACHE_BUDGET / 2) return;
  const present = cache.get(key);
  if (present) {
    cache.delete(key);
    cache.set(key, present);
    return;
  }
  while (cache.size > 0 && (cacheBytes + bytes > CACHE_BUDGET || cache.size >= CACHE_ENTRIES)) {
    const oldest = cache.keys().next().value as string;
    cacheBytes -= cache.get(oldest)!.bytes;
    cache.delete(oldest);
  }
  cache.set(key, { text, bytes });
  cacheBytes += bytes;
}

export function clearContentCache(): void {
  cache.clear();
  cacheBytes = 0;
  console.log("[useLazyContent] Global content cache cleared");
}

/** Puts a content under its bare id (full-size mode) so pasted nodes show it at once. */
export function warmContentCacheForPaste(contentId: string, content: string): void {
  cachePut(contentId, content);
}

// --- Panning flag -----------------------------------------------------------------------------

let panning = false;

export function setCanvasPanning(flag: boolean): void {
  panning = flag;
}

export function isCanvasPanning(): boolean {
  return panning;
}

// --- Loading ------------------------------------------------------------------------------------

type Mode = "thumb" | "preview" | "full" | "default";

const suffixOf = (mode: Mode): string => (mode === "thumb" ? "_thumb" : mode === "full" ? "" : "_preview");

function modeOf(o: { useThumbnail?: boolean; usePreview?: boolean; useOriginal?: boolean }): Mode {
  if (o.useOriginal) return "full";
  if (o.usePreview) return "preview";
  if (o.useThumbnail) return "thumb";
  return "default";
}

/** Whether a node at this distance from the viewport centre waits at low render quality. */
export function isHeldBackByDistance(nodeType: string, renderQuality: string, distance: number): boolean {
  if (renderQuality !== "low") return false;
  const priority = priorityOf(nodeType);
  if (priority === "low") return distance > DISTANCE_THRESHOLD * 0.6;
  if (priority === "medium") return distance > DISTANCE_THRESHOLD;
  return false;
}

async function readThumbnailOrPreview(kind: "thumb" | "preview", id: string): Promise<string | null> {
  if (localCacheManager.isAvailable() && localCacheManager.hasThumbnail(id, kind)) {
    const fromDirectory = await localCacheManager.readThumbnail(id, kind);
    if (fromDirectory) return fromDirectory;
  }
  return kind === "thumb" ? thumbnailStore.getThumbnail(id) : thumbnailStore.getPreview(id);
}

function makeThumbnails(id: string, full: string, disableWrites: boolean): void {
  if (disableWrites || !full.startsWith("data:image")) return;
  void thumbnailStore.storeWithThumbnails(id, full);
}

async function loadOnce(id: string, mode: Mode, disableWrites: boolean): Promise<string | null> {
  if (mode === "full") return contentStore.get(id);
  if (mode === "thumb" || mode === "preview") {
    const small = await readThumbnailOrPreview(mode, id);
    if (small) return small;
    const full = await contentStore.get(id);
    if (full) makeThumbnails(id, full, disableWrites);
    return full;
  }
  const preview = await readThumbnailOrPreview("preview", id);
  if (preview) return preview;
  const full = await contentStore.get(id);
  if (!full) return null;
  makeThumbnails(id, full, disableWrites);
  return (await readThumbnailOrPreview("preview", id)) ?? full;
}

async function retryRead(id: string, mode: Mode): Promise<string | null> {
  if (mode !== "full") {
    const preview = await readThumbnailOrPreview("preview", id);
    if (preview) return preview;
  }
  return contentStore.get(id);
}

async function waitWhilePanning(live: () => boolean): Promise<void> {
  while (panning && live()) await sleep(PAN_POLL_MS);
}

// --- useLazyContent -------------------------------------------------------------------------------

export interface LazyContentOptions {
  enabled?: boolean;
  placeholder?: string;
  useThumbnail?: boolean;
  usePreview?: boolean;
  useOriginal?: boolean;
  renderQuality?: "high" | "medium" | "low" | string;
  distanceToViewportCenter?: number;
  shouldLoadContent?: boolean;
  nodeType?: string;
  preferConstantDisplay?: boolean;
  disableThumbnailStoreWrites?: boolean;
  blobRecoveryAssetIds?: readonly string[];
  onBlobUrlRecovered?: (url: string) => void;
}

export interface LazyContentResult {
  content: string | null;
  isLoading: boolean;
  hasError: boolean;
  isFromStore: boolean;
}

type Value = string | null | undefined;

function shownFromCache(id: string, mode: Mode): string | null {
  const own = cacheGet(id + suffixOf(mode)) ?? (mode === "full" ? contentStore.getFromCacheSync(id) : null);
  if (own !== null || mode === "full") return own;
  return cacheGet(`${id}_thumb`) ?? cacheGet(`${id}_preview`);
}

function initialState(value: Value, mode: Mode, placeholder: string | undefined): LazyContentResult {
  if (!isContentRef(value)) return { content: value ?? null, isLoading: false, hasError: false, isFromStore: false };
  const id = extractId(value);
  const found =
    cacheGet(id + suffixOf(mode)) ??
    contentStore.getFromCacheSync(id) ??
    (mode === "full" ? null : (cacheGet(`${id}_thumb`) ?? cacheGet(`${id}_preview`)));
  if (found !== null) return { content: found, isLoading: false, hasError: false, isFromStore: true };
  return { content: placeholder ?? null, isLoading: true, hasError: false, isFromStore: false };
}

export function useLazyContent(value: Value, options: LazyContentOptions = {}): LazyContentResult {
  const {
    enabled = true,
    placeholder,
    renderQuality = "high",
    distanceToViewportCenter = 0,
    shouldLoadContent = true,
    nodeType = "unknown",
    preferConstantDisplay = false,
    disableThumbnailStoreWrites = false,
    blobRecoveryAssetIds,
  } = options;
  const mode = modeOf(options);
  const [state, setState] = useState<LazyContentResult>(() => initialState(value, mode, placeholder));
  const shown = useRef<boolean>(state.content !== null && state.content !== placeholder);
  const lastLoaded = useRef<{ value: Value; mode: Mode } | null>(null);
  const pending = useRef<{ value: Value; mode: Mode } | null>(null);
  const mounted = useRef(true);
  const onRecovered = useLatest(options.onBlobUrlRecovered);
  const recoveryIds = useLatest(blobRecoveryAssetIds);
  const recoveryKey = blobRecoveryAssetIds?.join("\u0000") ?? "";

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const show = (next: LazyContentResult): void => {
      if (!mounted.current) return;
      shown.current = next.content !== null && next.content !== placeholder;
      setState(next);
    };
    const showPlaceholder = (hasError: boolean): void =>
      show({ content: placeholder ?? null, isLoading: false, hasError, isFromStore: true });

    if (!enabled) {
      pending.current = null;
      showPlaceholder(false);
      return;
    }
    if (!isContentRef(value)) {
      pending.current = null;
      show({ content: value ?? null, isLoading: false, hasError: false, isFromStore: false });
      return;
    }
    const id = extractId(value);
    const sameAsLast = lastLoaded.current?.value === value && lastLoaded.current.mode === mode;
    const immediate = shownFromCache(id, mode);
    if (immediate !== null) {
      show({ content: immediate, isLoading: false, hasError: false, isFromStore: true });
      if (cache.has(id + suffixOf(mode)) || mode === "full") {
        lastLoaded.current = { value, mode };
        return;
      }
    }
    if (sameAsLast && shown.current && !pending.current) return;

    if (!shouldLoadContent || isHeldBackByDistance(nodeType, renderQuality, distanceToViewportCenter)) {
      if (!shown.current) showPlaceholder(false);
      return;
    }
    // One load per hook; a load for an older value is dropped when it settles.
    if (pending.current?.value === value && pending.current.mode === mode) return;
    const token = { value, mode };
    pending.current = token;
    const live = (): boolean => mounted.current && pending.current === token;

    void (async () => {
      try {
        if (!preferConstantDisplay) await waitWhilePanning(live);
        if (!live()) return;
        if (!shown.current) setState((s) => ({ ...s, isLoading: true }));
        let found = await loadOnce(id, mode, disableThumbnailStoreWrites);
        for (let i = 0; found === null && i < RETRY_DELAYS_MS.length; i++) {
          await sleep(RETRY_DELAYS_MS[i]!);
          if (!live()) return;
          found = await retryRead(id, mode);
        }
        if (!live()) return;
        pending.current = null;
        lastLoaded.current = token;
        if (found === null) {
          console.warn("[useLazyContent] Content not found in IndexedDB:", id);
          showPlaceholder(true);
          return;
        }
        cachePut(id + suffixOf(mode), found);
        show({ content: found, isLoading: false, hasError: false, isFromStore: true });
      } catch (e) {
        console.error("[useLazyContent] Failed to load content:", e);
        if (pending.current === token) pending.current = null;
        if (mounted.current) showPlaceholder(true);
      }
    })();
  }, [
    value,
    mode,
    enabled,
    placeholder,
    shouldLoadContent,
    renderQuality,
    distanceToViewportCenter,
    nodeType,
    preferConstantDisplay,
    disableThumbnailStoreWrites,
  ]);

  // A blob URL from an earlier page is dead; its bytes may still be in the asset store.
  useEffect(() => {
    const recovery = recoveryIds.current;
    if (typeof value !== "string" || !value.startsWith("blob:") || !recovery) return;
    const ids = [...recovery];
    let live = true;
    void (async () => {
      try {
        const res = await fetch(value, { cache: "no-store" });
        if (res.ok) return;
      } catch {
        // dead: repair below
      }
      const url = await recoverDeadBlobUrl(value, ids);
      if (!live || !mounted.current || !url) return;
      setState({ content: url, isLoading: false, hasError: false, isFromStore: false });
      onRecovered.current?.(url);
    })();
    return () => {
      live = false;
    };
    // The ids are compared by their joined text, not by the array's identity.
  }, [value, recoveryKey, recoveryIds, onRecovered]);

  return state;
}

// --- useLazyContents ------------------------------------------------------------------------------

export interface LazyContentsOptions {
  useThumbnail?: boolean;
  usePreview?: boolean;
  useOriginal?: boolean;
  preferConstantDisplay?: boolean;
  disableThumbnailStoreWrites?: boolean;
  enabled?: boolean;
  placeholder?: string;
}

function itemKey(item: unknown): string {
  if (item === null || item === undefined || item === "") return "empty";
  if (typeof item !== "string") {
    try {
      return (JSON.stringify(item) ?? "object").slice(0, 100);
    } catch {
      return "object";
    }
  }
  return isContentRef(item) ? item : item.slice(0, 100);
}

// What each item shows before loading: plain values as they are, references from the caches.
function initialResults(values: readonly Value[], mode: Mode, placeholder: string | undefined): LazyContentResult[] {
  return values.map((v) => {
    if (!isContentRef(v)) return { content: v ?? null, isLoading: false, hasError: false, isFromStore: false };
    const id = extractId(v);
    const hit = mode === "full" ? (cacheGet(id) ?? contentStore.getFromCacheSync(id)) : cacheGet(id + suffixOf(mode));
    return hit !== null
      ? { content: hit, isLoading: false, hasError: false, isFromStore: true }
      : { content: placeholder ?? null, isLoading: true, hasError: false, isFromStore: false };
  });
}

export function useLazyContents(values: readonly Value[], options: LazyContentsOptions = {}): LazyContentResult[] {
  const { enabled = true, placeholder, preferConstantDisplay = false, disableThumbnailStoreWrites = false } = options;
  const mode = modeOf(options);
  const identity = values.map(itemKey).join("|");
  const current = useLatest(values);
  const [results, setResults] = useState<LazyContentResult[]>(() => initialResults(values, mode, placeholder));

  useEffect(() => {
    const items = current.current;
    let live = true;
    setResults(initialResults(items, mode, placeholder));
    if (!items.some(isContentRef)) return;
    void (async () => {
      if (!preferConstantDisplay) await waitWhilePanning(() => live);
      if (!live) return;
      const loaded = await Promise.all(
        items.map(async (item): Promise<LazyContentResult> => {
          if (!isContentRef(item)) return { content: item ?? null, isLoading: false, hasError: false, isFromStore: false };
          if (!enabled) return { content: placeholder ?? null, isLoading: false, hasError: false, isFromStore: true };
          const id = extractId(item);
          try {
            let found = await loadOnce(id, mode, disableThumbnailStoreWrites);
            if (found === null) {
              await sleep(RETRY_DELAYS_MS[0]!);
              found = await retryRead(id, mode);
            }
            if (found === null) {
              console.warn("[useLazyContents] Content not found:", id);
              return { content: placeholder ?? null, isLoading: false, hasError: true, isFromStore: true };
            }
            cachePut(id + suffixOf(mode), found);
            return { content: found, isLoading: false, hasError: false, isFromStore: true };
          } catch (e) {
            console.error("[useLazyContents] Failed to load content:", e);
            return { content: placeholder ?? null, isLoading: false, hasError: true, isFromStore: true };
          }
        }),
      );
      if (live) setResults(loaded);
    })();
    return () => {
      live = false;
    };
  }, [identity, mode, enabled, placeholder, preferConstantDisplay, disableThumbnailStoreWrites, current]);

  // The identity keeps only the head of a plain value, so two data URLs with one header look
  // alike to it: plain values are given as they stand, never from the state kept for references.
  // The answer stays the same array while nothing changes, for callers that depend on it.
  const shown = useRef<{ values: readonly Value[]; results: LazyContentResult[]; out: LazyContentResult[] } | null>(null);
  let last = shown.current;
  if (!last || last.results !== results || last.values.length !== values.length || last.values.some((v, i) => v !== values[i])) {
    last = { values: [...values], results, out: values.map((v, i) => (isContentRef(v) ? (results[i] ?? plainResult(null)) : plainResult(v))) };
    shown.current = last;
  }
  return last.out;
}

function plainResult(v: Value): LazyContentResult {
  return { content: v ?? null, isLoading: false, hasError: false, isFromStore: false };
}
