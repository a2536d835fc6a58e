// Workflow files: a selection (version "1.0") or one group ("2.0") of a canvas as one JSON file
// with its media inlined, and the merge of such a file into the current canvas. Pure functions
// over a document snapshot; reading, converting and saving are the caller's.
import { getLocalISOString, getLocalTimestamp } from "../common/dates";
import type { ConnectionRecord, GroupRecord, NodeRecord } from "../common/records";
import { sanitizeSensitiveData } from "../common/sanitize";
import type { LibraryEntry } from "../editor/types";
import { isConvertibleUrl } from "../media/urlConversion";

export const WORKFLOW_FILE_FILTER = { name: "JSON 工作流文件", mimeType: "application/json", extension: ".json" } as const;
export const IMPORT_OFFSET = 20;

/** Members the selection file inlines without re-encoding. */
export const PRESERVED_MEDIA_FIELDS = [
  "content", "previewMjImages", "previewMjVideos", "selectedPreviewImage", "selectedPreviewVideo",
  "_contentAssetId", "_previewMjAssetIds", "_selectedImageAssetId",
] as const;

export interface WorkflowDocument {
  nodes: readonly NodeRecord[];
  connections: readonly ConnectionRecord[];
  groups: readonly GroupRecord[];
}

export interface WorkflowPart {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
}

export interface SelectionWorkflowFile {
  type: "workflow";
  version: "1.0";
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  exportedAt: string;
}

export type GroupFileEntry = Pick<GroupRecord, "id" | "name" | "color" | "nodeIds" | "createdAt" | "updatedAt">;

export interface GroupWorkflowFile {
  version: "2.0";
  type: "workflow";
  exportedAt: string;
  groups: [GroupFileEntry];
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  stats: { nodeCount: number; connectionCount: number; mediaCount: number };
}

/** The multiple selection when there is one, else the single selected node; null with neither. */
export function selectionIds(selectedNodeIds: ReadonlySet<string>, selectedNodeId: string | null): ReadonlySet<string> | null {
  if (selectedNodeIds.size > 0) return selectedNodeIds;
  return selectedNodeId ? new Set([selectedNodeId]) : null;
}

/** The selected nodes in canvas order, their inner connections, and their groups cut down to them. */
export function pickSelection(doc: WorkflowDocument, ids: ReadonlySet<string>): WorkflowPart {
  const nodes = doc.nodes.filter((n) => ids.has(n.id));
  const connections = doc.connections.filter((c) => ids.has(c.from) && ids.has(c.to));
  const groups = doc.groups
    .map((g) => ({ ...g, nodeIds: g.nodeIds.filter((id) => ids.has(id)) }))
    .filter((g) => g.nodeIds.length > 0);
  return { nodes, connections, groups };
}

export function selectionWorkflowFile(part: WorkflowPart, now: Date = new Date()): SelectionWorkflowFile {
  return { type: "workflow", version: "1.0", nodes: part.nodes, connections: part.connections, groups: part.groups, exportedAt: getLocalISOString(now) };
}

/** The group and its members in canvas order with their inner connections; null for an unknown id. */
export function pickGroup(doc: WorkflowDocument, groupId: string): { group: GroupRecord; nodes: NodeRecord[]; connections: ConnectionRecord[] } | null {
  const group = doc.groups.find((g) => g.id === groupId);
  if (!group) return null;
  const members = new Set(group.nodeIds);
  return {
    group,
    nodes: doc.nodes.filter((n) => members.has(n.id)),
    connections: doc.connections.filter((c) => members.has(c.from) && members.has(c.to)),
  };
}

export function groupWorkflowFile(
  group: GroupRecord,
  nodes: NodeRecord[],
  connections: ConnectionRecord[],
  mediaCount: number,
  now: Date = new Date(),
): GroupWorkflowFile {
  const { id, name, color, nodeIds, createdAt, updatedAt } = group;
  return {
    version: "2.0",
    type: "workflow",
    exportedAt: now.toISOString(),
    groups: [{ id, name, color, nodeIds, createdAt, updatedAt }],
    nodes,
    connections,
    stats: { nodeCount: nodes.length, connectionCount: connections.length, mediaCount },
  };
}

/** "工作流_" + local YYYYMMDD_HHMM + ".json". */
export function selectionFileName(now: Date = new Date()): string {
  return `工作流_${getLocalTimestamp("compact", now).slice(0, 13)}.json`;
}

/**
 * The file's text without credentials or run triggers: two-space indented, or compact when the
 * indented text would be longer than a string may be.
 */
export function workflowFileText(file: SelectionWorkflowFile | GroupWorkflowFile): string {
  const clean = sanitizeSensitiveData(file);
  try {
    return JSON.stringify(clean, null, 2);
  } catch (e) {
    if (!(e instanceof RangeError)) throw e;
    console.warn("[Workflow] 格式化文本过长，改用紧凑格式");
    return JSON.stringify(clean);
  }
}

// ---- import -------------------------------------------------------------------------------

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function ipv4Parts(host: string): number[] | null {
  const parts = host.split(".");
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p))) return null;
  const nums = parts.map(Number);
  return nums.every((n) => n <= 255) ? nums : null;
}

function isLocalIpv4([a, b]: number[]): boolean {
  return (
    a === 0 || a === 10 || a === 127 || (a === 169 && b === 254) || (a === 172 && b! >= 16 && b! <= 31) ||
    (a === 192 && b === 168) || (a === 100 && b! >= 64 && b! <= 127)
  );
}

function isLocalIpv6(host: string): boolean {
  const h = host.toLowerCase();
  if (h === "::1" || h === "::") return true;
  // Unique local fc00::/7 and link-local fe80::/10.
  if (/^f[cd][0-9a-f]{0,2}:/.test(h) || /^fe[89ab][0-9a-f]?:/.test(h)) return true;
  // An IPv4 address mapped into IPv6; the URL parser writes it as two hex groups.
  const mapped = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(h);
  if (mapped) {
    const hi = parseInt(mapped[1]!, 16);
    const lo = parseInt(mapped[2]!, 16);
    return isLocalIpv4([hi >> 8, hi & 255, lo >> 8, lo & 255]);
  }
  const dotted = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(h);
  const v4 = dotted ? ipv4Parts(dotted[1]!) : null;
  return v4 ? isLocalIpv4(v4) : false;
}

/**
 * Whether a media address in a file from elsewhere points into this machine or its network:
 * file://, an absolute path, or http(s) to a loopback, private or link-local host. Such a file
 * must not make the page read local files or reach local services.
 */
export function isInertMediaUrl(text: string): boolean {
  const t = text.trim();
  if (!isConvertibleUrl(t) || t.startsWith("blob:")) return false;
  if (!t.startsWith("http://") && !t.startsWith("https://")) return true;
  let host: string;
  try {
    host = new URL(t).hostname.toLowerCase();
  } catch {
    return true;
  }
  if (host.startsWith("[") && host.endsWith("]")) return isLocalIpv6(host.slice(1, -1));
  if (host === "localhost" || host.endsWith(".localhost") || host.endsWith(".local") || host === "") return true;
  const v4 = ipv4Parts(host);
  return v4 ? isLocalIpv4(v4) : false;
}

const MAX_DEPTH = 10;

/** A copy with every inert media address blanked; `count` says how many were. */
export function blankInertMedia<T>(value: T): { value: T; count: number } {
  let count = 0;
  const visit = (v: unknown, depth: number): unknown => {
    if (depth > MAX_DEPTH) return v;
    if (typeof v === "string") {
      if (!isInertMediaUrl(v)) return v;
      count++;
      return "";
    }
    if (Array.isArray(v)) return v.map((x) => visit(x, depth + 1));
    if (isRecord(v)) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, visit(x, depth + 1)]));
    return v;
  };
  return { value: visit(value, 0) as T, count };
}

export interface WorkflowMerge {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  /** Null when the file has no `groups` list: the canvas groups stay as they are. */
  groups: GroupRecord[] | null;
  characters: LibraryEntry[] | null;
  /** Entries of the file's lists that were not objects. */
  skipped: number;
}

export class WorkflowFileError extends Error {}

/** Parses a workflow file's text; any JSON object with a `nodes` list is accepted. */
export function parseWorkflowText(text: string): Record<string, unknown> & { nodes: unknown[] } {
  const data: unknown = JSON.parse(text);
  if (!isRecord(data) || !Array.isArray(data.nodes)) throw new WorkflowFileError("无效的工作流文件：缺少 nodes");
  return data as Record<string, unknown> & { nodes: unknown[] };
}

function importedNode(raw: Record<string, unknown>, id: string): NodeRecord {
  const node: Record<string, unknown> = { ...raw, id };
  node.x = (typeof raw.x === "number" ? raw.x : 0) + IMPORT_OFFSET;
  node.y = (typeof raw.y === "number" ? raw.y : 0) + IMPORT_OFFSET;
  const settings: Record<string, unknown> = isRecord(raw.settings) ? { ...raw.settings } : {};
  // Opening a file must never start an agent run, nor show one as running.
  delete settings._executeTrigger;
  if (raw.type === "custom-agent") {
    delete node.isGenerating;
    delete node.generationProgress;
    delete settings.isGenerating;
    delete settings.generationProgress;
  }
  node.settings = settings;
  return node as unknown as NodeRecord;
}

/**
 * The file's nodes, connections and groups with new ids: nodes moved by (+20, +20), connection
 * ends and group members remapped (ids the file does not hold stay as they are).
 */
export function mergeWorkflowFile(file: Record<string, unknown> & { nodes: unknown[] }, generateId: () => string, now: number = Date.now()): WorkflowMerge {
  let skipped = 0;
  const records = (list: unknown[]): Record<string, unknown>[] =>
    list.filter((v): v is Record<string, unknown> => {
      if (isRecord(v)) return true;
      skipped++;
      return false;
    });
  const idMap = new Map<string, string>();
  const nodes = records(file.nodes).map((raw) => {
    const id = generateId();
    if (typeof raw.id === "string") idMap.set(raw.id, id);
    return importedNode(raw, id);
  });
  const remap = (id: unknown): unknown => (typeof id === "string" ? (idMap.get(id) ?? id) : id);
  const connections = records(Array.isArray(file.connections) ? file.connections : []).map(
    (c) => ({ ...c, id: generateId(), from: remap(c.from), to: remap(c.to) }) as unknown as ConnectionRecord,
  );
  const groups = Array.isArray(file.groups)
    ? records(file.groups).map(
        (g) => ({ ...g, id: generateId(), nodeIds: Array.isArray(g.nodeIds) ? g.nodeIds.map(remap) : [], updatedAt: now }) as unknown as GroupRecord,
      )
    : null;
  const characters = Array.isArray(file.characterLibrary) ? records(file.characterLibrary) : null;
  return { nodes, connections, groups, characters, skipped };
}

/** The library with the imported characters whose ids it does not hold yet appended. */
export function mergeCharacterEntries(library: readonly LibraryEntry[], imported: readonly LibraryEntry[]): LibraryEntry[] {
  const known = new Set(library.map((c) => c.id));
  const added: LibraryEntry[] = [];
  for (const c of imported) {
    if (typeof c.id !== "string" || known.has(c.id)) continue;
    known.add(c.id);
    added.push(c);
  }
  return [...library, ...added];
}
