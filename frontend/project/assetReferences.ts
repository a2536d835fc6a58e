// "@asset:" references of an opened project: which ones get a preview, and what each one becomes.

export const ASSET_REF_PREFIX = "@asset:";

type Json = unknown;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The id behind a reference text, or null for any other value. */
export function assetRefId(value: unknown): string | null {
  return typeof value === "string" && value.startsWith(ASSET_REF_PREFIX) ? value.slice(ASSET_REF_PREFIX.length) : null;
}

function markIn(value: Json, loaded: ReadonlySet<string>, marked: Set<string>): void {
  if (Array.isArray(value)) {
    for (const item of value) markIn(item, loaded, marked);
    return;
  }
  if (!isRecord(value)) return;
  const media = value.content ?? value.url;
  const id = assetRefId(media);
  if (id !== null && loaded.has(id) && assetRefId(value.thumbnailUrl) === id) marked.add(id);
  for (const member of Object.values(value)) markIn(member, loaded, marked);
}

/**
 * Loaded ids that an object shows both as its media (`content`, else `url`) and as its
 * `thumbnailUrl`, at any depth of the nodes, the history and the categories' node lists.
 */
export function idsNeedingThumbnails(project: Record<string, unknown>, loaded: ReadonlySet<string>): Set<string> {
  const marked = new Set<string>();
  markIn(project.nodes, loaded, marked);
  markIn(project.history, loaded, marked);
  if (isRecord(project.categories)) {
    for (const category of Object.values(project.categories)) if (isRecord(category)) markIn(category.nodes, loaded, marked);
  }
  return marked;
}

export interface ResolvedUrls {
  /** Display URL per loaded asset id. */
  display: ReadonlyMap<string, string>;
  /** Preview URL per id whose preview was written. */
  thumbnails: ReadonlyMap<string, string>;
}

function resolveIn(value: Json, member: string | null, urls: ResolvedUrls): Json {
  const id = assetRefId(value);
  if (id !== null) {
    const thumb = member === "thumbnailUrl" ? urls.thumbnails.get(id) : undefined;
    // Ids that did not load keep their reference text.
    return thumb ?? urls.display.get(id) ?? value;
  }
  if (Array.isArray(value)) return value.map((item) => resolveIn(item, null, urls));
  if (!isRecord(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) out[k] = resolveIn(v, k, urls);
  return out;
}

/** A copy of the project with every loaded reference replaced by its URL. */
export function resolveAssetReferences<T>(project: T, urls: ResolvedUrls): T {
  return resolveIn(project, null, urls) as T;
}
