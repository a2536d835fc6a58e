// Releasing the blob URLs of nodes that leave the canvas. A URL is revoked only when nothing
// still shows it: the caller's keep set (the other nodes) and every registered holder (the
// history list, the undo snapshots) are asked first. A revoked URL is also dropped from the
// asset store's cache, so the store never hands that dead URL out again.
import { assetStore } from "./assetStore";

/** The node fields that may hold blob URLs; any node record fits. */
export interface CleanableNode {
  id: string;
  type?: string;
  content?: unknown;
  settings?: Record<string, unknown>;
  previewMjImages?: readonly unknown[];
  selectedPreviewImage?: unknown;
  selectedKeyframes?: readonly unknown[];
  frames?: readonly unknown[];
  shots?: readonly unknown[];
}

export type BlobUrlField = "content" | "settings" | "media";

const isBlobUrl = (v: unknown): v is string => typeof v === "string" && v.startsWith("blob:");
const fieldOf = (entry: unknown, key: string): unknown =>
  typeof entry === "object" && entry !== null ? (entry as Record<string, unknown>)[key] : undefined;

/** The node's own blob URLs, each once, with the field it came from. */
export function nodeBlobUrls(node: CleanableNode): Array<{ url: string; field: BlobUrlField }> {
  const out: Array<{ url: string; field: BlobUrlField }> = [];
  const seen = new Set<string>();
  const add = (v: unknown, field: BlobUrlField): void => {
    if (!isBlobUrl(v) || seen.has(v)) return;
    seen.add(v);
    out.push({ url: v, field });
  };
  add(node.content, "content");
  add(node.settings?._blobUrl, "settings");
  node.previewMjImages?.forEach((v) => add(v, "media"));
  add(node.selectedPreviewImage, "media");
  node.selectedKeyframes?.forEach((e) => add(fieldOf(e, "url"), "media"));
  node.frames?.forEach((e) => add(fieldOf(e, "url"), "media"));
  node.shots?.forEach((s) => {
    add(fieldOf(s, "image_url"), "media");
    add(fieldOf(s, "video_url"), "media");
  });
  return out;
}

/** Every blob URL anywhere inside the values (objects, lists, at any depth). */
export function collectBlobUrls(...values: unknown[]): Set<string> {
  const found = new Set<string>();
  const visited = new Set<object>();
  const stack: unknown[] = [...values];
  while (stack.length) {
    const v = stack.pop();
    if (isBlobUrl(v)) found.add(v);
    else if (typeof v === "object" && v !== null && !visited.has(v) && !(v instanceof Blob)) {
      visited.add(v);
      for (const child of Array.isArray(v) ? v : Object.values(v)) stack.push(child);
    }
  }
  return found;
}

/** The blob URLs of every node except those leaving, plus those inside the other values. */
export function blobUrlsStillInUse(nodes: readonly CleanableNode[], leavingIds: ReadonlySet<string>, ...others: unknown[]): Set<string> {
  return collectBlobUrls(nodes.filter((n) => !leavingIds.has(n.id)), ...others);
}

type Holder = () => unknown;
const holders = new Set<Holder>();

/**
 * Registers something that may still show blob URLs after a node left (the history list, the
 * undo snapshots); clean-ups never revoke what it holds. Returns the unregister function.
 */
export function registerBlobUrlHolder(holder: Holder): () => void {
  holders.add(holder);
  return () => {
    holders.delete(holder);
  };
}

// Null when a holder cannot say what it holds: then nothing may be revoked.
function heldByHolders(): Set<string> | null {
  const values: unknown[] = [];
  for (const holder of holders) {
    try {
      values.push(holder());
    } catch (e) {
      console.warn("[Cleanup] A blob URL holder failed, revoking nothing:", e);
      return null;
    }
  }
  return collectBlobUrls(...values);
}

/** Revokes a blob URL and makes the asset store forget it. */
export function revokeBlobUrl(url: string): void {
  URL.revokeObjectURL(url);
  assetStore.forgetBlobUrl(url);
}

export interface CleanupCount {
  released: number;
  skipped: number;
}

function release(node: CleanableNode, keep: ReadonlySet<string>, held: Set<string> | null, logSkips: boolean): CleanupCount {
  let released = 0;
  let skipped = 0;
  for (const { url, field } of nodeBlobUrls(node)) {
    if (held === null || keep.has(url) || held.has(url)) {
      skipped++;
      if (logSkips && field === "content") console.log("[Cleanup] Skipping content URL (referenced by other nodes): ", url.slice(0, 50));
      if (logSkips && field === "settings") console.log("[Cleanup] Skipping settings blob URL (referenced by other nodes): ", url.slice(0, 50));
      continue;
    }
    try {
      revokeBlobUrl(url);
      released++;
    } catch (e) {
      console.warn("[Cleanup] Failed to revoke blob URL:", url.slice(0, 50), e);
    }
  }
  return { released, skipped };
}

/** Revokes the node's blob URLs that are not in `stillUsed` nor held elsewhere. */
export function cleanupNodeSafe(node: CleanableNode, stillUsed: ReadonlySet<string> = new Set()): CleanupCount {
  const count = release(node, stillUsed, heldByHolders(), true);
  if (count.released || count.skipped) {
    console.log(`[Cleanup] Node ${node.id} (${node.type}): Released ${count.released} Blob URLs, Skipped ${count.skipped} (referenced by other nodes)`);
  }
  return count;
}

const NOTHING: ReadonlySet<string> = new Set();

function cleanupWith(node: CleanableNode, held: Set<string> | null): number {
  const { released } = release(node, NOTHING, held, false);
  console.log(`[Cleanup] Released ${released} Blob URLs for node: ${node.id} (${node.type})`);
  return released;
}

/** Revokes all the node's blob URLs except those the registered holders still show. */
export function cleanupNode(node: CleanableNode): number {
  return cleanupWith(node, heldByHolders());
}

export function cleanupNodes(nodes: readonly CleanableNode[]): number {
  console.log(`[Cleanup] Cleaning up ${nodes.length} nodes...`);
  const held = heldByHolders();
  return nodes.reduce((n, node) => n + cleanupWith(node, held), 0);
}

export function cleanupNodeById(nodes: readonly CleanableNode[], id: string): number {
  const node = nodes.find((n) => n.id === id);
  if (!node) {
    console.log(`[Cleanup] Node not found: ${id}`);
    return 0;
  }
  return cleanupNode(node);
}
