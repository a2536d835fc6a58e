// Project values in two shapes: in memory media are blob URLs (cheap, valid only in this page);
// in files they are self-contained data URLs. These walks convert between the two without
// knowing the project formats, and never throw for a bad media item.
import { sleep } from "../common/sleep";
import { blobToDataUrl, parseDataUrl } from "./blobs";

export interface WalkStats {
  converted: number;
  skipped: number;
  /** Conversions that failed; their values are left as they were. */
  failed: number;
}

export interface HydrationStats extends WalkStats {
  totalSize: number;
}

const CACHE_LIMIT = 300;
const DISPLAY_SAFE_LIMIT = 2_097_152;
const MEDIA_PREFIXES = ["data:image/", "data:video/", "data:audio/"] as const;

const conversionCache = new Map<string, string>();
const inFlight = new Map<string, Promise<Outcome>>();

interface Outcome {
  value: string;
  ok: boolean;
}

/** 32-bit FNV-1a over UTF-16 code units, lower-case hex without leading zeros. */
export function fnv1a(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16);
}

const cacheKey = (kind: "b64" | "url", trimmed: string): string => `${kind}:${trimmed.length}:${fnv1a(trimmed)}`;

function remember(key: string, value: string): void {
  conversionCache.delete(key);
  conversionCache.set(key, value);
  // Pushed-out blob URLs are not revoked: project data may still name them.
  while (conversionCache.size > CACHE_LIMIT) conversionCache.delete(conversionCache.keys().next().value as string);
}

function cached(key: string): string | undefined {
  const hit = conversionCache.get(key);
  if (hit !== undefined) remember(key, hit);
  return hit;
}

async function shared(key: string, convert: () => Promise<Outcome>): Promise<Outcome> {
  const hit = cached(key);
  if (hit !== undefined) return { value: hit, ok: true };
  const running = inFlight.get(key);
  if (running) return running;
  const job = convert().then((outcome) => {
    if (outcome.ok) remember(key, outcome.value);
    return outcome;
  });
  inFlight.set(key, job);
  try {
    return await job;
  } finally {
    inFlight.delete(key);
  }
}

export const isMediaDataUrl = (text: string): boolean => MEDIA_PREFIXES.some((p) => text.startsWith(p));

async function dataUrlToBlobUrlOutcome(dataUrl: string): Promise<Outcome> {
  const trimmed = dataUrl.trim();
  return shared(cacheKey("b64", trimmed), async () => {
    try {
      const marker = trimmed.indexOf(";base64,");
      const clean =
        marker < 0 ? trimmed : trimmed.slice(0, marker + 8) + trimmed.slice(marker + 8).replace(/^\s+/, "");
      const blob = await (await fetch(clean)).blob();
      return { value: URL.createObjectURL(blob), ok: true };
    } catch (e) {
      console.error("[Hydration] Failed to convert Base64 to Blob URL:", e);
      return { value: dataUrl, ok: false };
    }
  });
}

/** A blob URL for a data URL (shared and cached by content), or the input when it cannot be made. */
export async function base64ToBlobUrl(dataUrl: string): Promise<string> {
  return (await dataUrlToBlobUrlOutcome(dataUrl)).value;
}

async function urlToBase64Outcome(url: string): Promise<Outcome> {
  const trimmed = url.trim();
  return shared(cacheKey("url", trimmed), async () => {
    try {
      const res = await fetch(trimmed);
      if (!res.ok) throw new Error(`HTTP ${res.status}: ${res.statusText}`);
      return { value: await blobToDataUrl(await res.blob()), ok: true };
    } catch (e) {
      console.error("[Serialization] Failed to convert URL to Base64:", e);
      console.warn(`[Serialization] 保留原始URL: ${url.slice(0, 50)}...`);
      return { value: url, ok: false };
    }
  });
}

type Container = Record<string | number, unknown>;
interface Slot {
  parent: Container;
  key: string | number;
  depth: number;
}

function childSlots(value: unknown, depth: number): Slot[] {
  if (Array.isArray(value)) return value.map((_, i) => ({ parent: value as unknown as Container, key: i, depth }));
  if (value && typeof value === "object") return Object.keys(value).map((key) => ({ parent: value as Container, key, depth }));
  return [];
}

/**
 * Visits the value breadth-first (its own children at depth 0) and hands each text to `visit`;
 * values deeper than maxDepth are counted as skipped and not entered.
 */
function walk(value: unknown, maxDepth: number, stats: WalkStats, visit: (slot: Slot, text: string) => void): void {
  const queue = childSlots(value, 0);
  for (let i = 0; i < queue.length; i++) {
    const slot = queue[i]!;
    if (slot.depth > maxDepth) {
      stats.skipped++;
      continue;
    }
    const v = slot.parent[slot.key];
    if (typeof v === "string") visit(slot, v);
    else if (v && typeof v === "object") queue.push(...childSlots(v, slot.depth + 1));
  }
}

export async function serializeProjectData<T>(value: T, maxDepth = 10): Promise<{ data: T; stats: WalkStats }> {
  console.log("[Serialization] Starting Blob URL → Base64 conversion...");
  const stats: WalkStats = { converted: 0, skipped: 0, failed: 0 };
  if (value === undefined) return { data: value, stats };
  const data = JSON.parse(JSON.stringify(value)) as T;
  const jobs: Promise<void>[] = [];
  walk(data, maxDepth, stats, (slot, text) => {
    if (!(text.startsWith("blob:") || text.startsWith("http://") || text.startsWith("https://"))) return;
    jobs.push(
      urlToBase64Outcome(text).then((outcome) => {
        slot.parent[slot.key] = outcome.value;
        if (!outcome.ok) {
          stats.failed++;
          return;
        }
        stats.converted++;
        if (stats.converted % 10 === 0) console.log(`[Serialization] Converted ${stats.converted} URLs...`);
      }),
    );
  });
  await Promise.all(jobs);
  console.log("[Serialization] Conversion complete:", stats);
  return { data, stats };
}

function countHydrated(stats: HydrationStats, text: string): void {
  stats.converted++;
  stats.totalSize += text.length;
  if (stats.converted % 10 === 0) {
    console.log(`[Hydration] Converted ${stats.converted} images, saved ${(stats.totalSize / 1024 / 1024).toFixed(2)}MB`);
  }
}

async function hydrateSlot(slot: Slot, text: string, stats: HydrationStats): Promise<void> {
  try {
    const outcome = await dataUrlToBlobUrlOutcome(text);
    slot.parent[slot.key] = outcome.value;
    if (outcome.ok) countHydrated(stats, text);
    else stats.failed++;
  } catch (e) {
    console.error("[Hydration] Conversion failed, keeping the data URL:", e);
    slot.parent[slot.key] = text;
    stats.skipped++;
  }
}

export async function hydrateProjectData<T>(value: T, maxDepth = 10): Promise<{ data: T; stats: HydrationStats }> {
  console.log("[Hydration] Starting Base64 → Blob URL conversion...");
  const stats: HydrationStats = { converted: 0, skipped: 0, failed: 0, totalSize: 0 };
  const jobs: Promise<void>[] = [];
  walk(value, maxDepth, stats, (slot, text) => {
    if (isMediaDataUrl(text)) jobs.push(hydrateSlot(slot, text, stats));
  });
  await Promise.all(jobs);
  console.log("[Hydration] Conversion complete:", stats);
  return { data: value, stats };
}

const PRIORITY_BY_NAME: Record<string, number> = { nodes: 100, connections: 90, history: 50 };

/** Hydrates in batches of five, nodes first, reporting progress from 5 to 95 percent. */
export async function hydrateProjectDataStreaming<T>(
  value: T,
  onProgress?: (percent: number, message: string) => void,
  maxDepth = 10,
): Promise<{ data: T; stats: HydrationStats }> {
  const stats: HydrationStats = { converted: 0, skipped: 0, failed: 0, totalSize: 0 };
  const found: Array<{ slot: Slot; text: string; priority: number; order: number }> = [];
  const collect = (container: unknown, depth: number, priority: number): void => {
    for (const slot of childSlots(container, depth)) {
      if (slot.depth > maxDepth) {
        stats.skipped++;
        continue;
      }
      const own = typeof slot.key === "string" ? (PRIORITY_BY_NAME[slot.key] ?? priority) : priority;
      const v = slot.parent[slot.key];
      if (typeof v === "string") {
        if (isMediaDataUrl(v)) found.push({ slot, text: v, priority: own, order: found.length });
      } else if (v && typeof v === "object") {
        collect(v, depth + 1, own);
      }
    }
  };
  collect(value, 0, 50);
  onProgress?.(5, `发现 ${found.length} 个图片需要转换`);
  found.sort((a, b) => b.priority - a.priority || a.order - b.order);
  for (let i = 0; i < found.length; i += 5) {
    await Promise.all(found.slice(i, i + 5).map((f) => hydrateSlot(f.slot, f.text, stats)));
    const done = Math.min(i + 5, found.length);
    onProgress?.(Math.round(5 + 0.9 * (done / found.length) * 100), `已转换 ${done}/${found.length} 个图片`);
    await sleep(10);
  }
  onProgress?.(95, "图片转换完成");
  return { data: value, stats };
}

export function containsBase64Media(value: unknown): boolean {
  let text: string | undefined;
  try {
    text = typeof value === "string" ? value : JSON.stringify(value);
  } catch {
    return false;
  }
  if (!text) return false;
  const head = text.slice(0, 50_000);
  return MEDIA_PREFIXES.some((p) => head.includes(p));
}

export function estimateBase64Size(value: unknown): number {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return 0;
  }
  if (!text) return 0;
  let total = 0;
  for (let at = text.indexOf("data:image/"); at >= 0; at = text.indexOf("data:image/", at + 1)) {
    const end = text.indexOf('"', at);
    total += (end < 0 ? text.length : end) - at;
  }
  return total;
}

/** An image data URL with the whitespace taken out of its base64 part; other texts unchanged. */
export function normalizeDataUrl(text: string): string {
  if (!text.startsWith("data:image")) return text;
  const parsed = parseDataUrl(text);
  if (!parsed) return text;
  try {
    atob(parsed.base64);
    return `data:${parsed.mimeType};base64,${parsed.base64}`;
  } catch {
    return text;
  }
}

export function dataUrlToBlobUrlSync(text: string): string {
  if (!text.startsWith("data:") || !text.includes(";base64,")) return text;
  try {
    const parsed = parseDataUrl(text);
    if (!parsed) return text;
    const binary = atob(parsed.base64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return URL.createObjectURL(new Blob([bytes], { type: parsed.mimeType }));
  } catch (e) {
    console.warn("[BlobSerialization] dataUrlToBlobUrlSync failed:", e);
    return text;
  }
}

/**
 * An image data URL small enough for an image element as it is, else a blob URL (a new one on
 * every call; the caller revokes it when done). Other texts unchanged.
 */
export function getDisplaySafeImageUrlSync(text: string): string {
  if (!text.startsWith("data:image")) return text;
  const normal = normalizeDataUrl(text);
  return normal.length <= DISPLAY_SAFE_LIMIT ? normal : dataUrlToBlobUrlSync(normal);
}
