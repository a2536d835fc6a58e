// Groups and collections over records: naming, membership, collapse geometry, scaling and the
// ordered run of a group's members.
import { randomBase36 } from "../common/ids";
import { computeNodesBounds, rectCenter, rectContains, type Box } from "./geometry";
import type { GroupRecord, NodeRecord, Rect } from "./types";

export const GROUP_COLORS = ["#ffffff", "#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4", "#3b82f6", "#8b5cf6"] as const;
export const DEFAULT_GROUP_COLOR = GROUP_COLORS[0];

/** In the light theme white frames are drawn grey. */
export function groupDisplayColor(color: string, isDark: boolean): string {
  return !isDark && color.toLowerCase() === "#ffffff" ? "#a3a3a3" : color;
}

// Collection card: hit box around its position, and where member connections attach.
export const COLLECTION_HIT = { x: 80, y: 45 } as const;
export const COLLECTION_PORT_OFFSET = 80;
export const GROUP_MIN_MEMBER_SIZE = 40;

/** The group tool bar floats this far above the group, screen pixels. */
const GROUP_TOOLBAR_GAP_PX = 45;
/** Screen rows the top bar covers (56 px and a small margin). */
export const TOP_BAR_CLEARANCE_PX = 64;

/**
 * Canvas y of a group's tool bar: above the group, but never under the top bar while the group is
 * still on screen; it slides down over the group's inside and stops at the group's lower part.
 */
export function groupToolbarTop(groupTop: number, groupHeight: number, zoom: number, viewY: number): number {
  const wanted = groupTop - GROUP_TOOLBAR_GAP_PX / zoom;
  const firstVisible = (TOP_BAR_CLEARANCE_PX - viewY) / zoom;
  const lowest = groupTop + Math.max(0, groupHeight - GROUP_TOOLBAR_GAP_PX / zoom);
  return Math.min(Math.max(wanted, firstVisible), Math.max(wanted, lowest));
}

function largestNumbered(names: Iterable<string>, base: string): number | null {
  const re = new RegExp(`^${base}(?:\\s+(\\d+))?$`);
  let largest: number | null = null;
  for (const name of names) {
    const m = re.exec(name);
    if (!m) continue;
    const n = m[1] === undefined ? 1 : Number(m[1]);
    largest = largest === null ? n : Math.max(largest, n);
  }
  return largest;
}

export function nextGroupName(groups: readonly GroupRecord[]): string {
  const largest = largestNumbered(groups.map((g) => g.name), "新建组");
  return largest === null ? "新建组" : `新建组 ${largest + 1}`;
}

export function nextCollectionName(groups: readonly GroupRecord[]): string {
  const largest = largestNumbered(groups.filter((g) => g.collapsed).map((g) => g.name), "收纳");
  return `收纳 ${largest === null ? 1 : largest + 1}`;
}

export function newGroupId(now = Date.now()): string {
  return `group-${now}-${randomBase36(9)}`;
}

export function makeGroup(nodeIds: readonly string[], groups: readonly GroupRecord[], color: string = DEFAULT_GROUP_COLOR, now = Date.now()): GroupRecord | null {
  if (nodeIds.length === 0) {
    console.log("[createGroup] 没有选中任何节点");
    return null;
  }
  return { id: newGroupId(now), name: nextGroupName(groups), color, nodeIds: [...nodeIds], createdAt: now, updatedAt: now };
}

export function makeCollection(
  nodeIds: readonly string[],
  groups: readonly GroupRecord[],
  name?: string,
  position?: { x: number; y: number },
  now = Date.now(),
): GroupRecord | null {
  if (nodeIds.length === 0) {
    console.log("[createCollection] 没有选中任何节点");
    return null;
  }
  const record: GroupRecord = {
    id: newGroupId(now),
    name: name || nextCollectionName(groups),
    color: DEFAULT_GROUP_COLOR,
    nodeIds: [...nodeIds],
    createdAt: now,
    updatedAt: now,
    collapsed: true,
  };
  if (position) {
    record.collapsedX = position.x;
    record.collapsedY = position.y;
  }
  return record;
}

export function isSelectionInCollection(ids: readonly string[], groups: readonly GroupRecord[]): boolean {
  if (ids.length === 0) return false;
  const collected = new Set(groups.filter((g) => g.collapsed).flatMap((g) => g.nodeIds));
  return ids.every((id) => collected.has(id));
}

export function updateGroup(groups: readonly GroupRecord[], id: string, patch: Partial<GroupRecord>, now = Date.now()): GroupRecord[] {
  return groups.map((g) => (g.id === id ? { ...g, ...patch, updatedAt: now } : g));
}

/** Appends the ids not yet in the group, keeping their order. */
export function addNodesToGroup(groups: readonly GroupRecord[], id: string, nodeIds: readonly string[], now = Date.now()): GroupRecord[] {
  return groups.map((g) => {
    if (g.id !== id) return g;
    const fresh = nodeIds.filter((n, i) => !g.nodeIds.includes(n) && nodeIds.indexOf(n) === i);
    return fresh.length ? { ...g, nodeIds: [...g.nodeIds, ...fresh], updatedAt: now } : g;
  });
}

/** Where a collection's card stands: its stored position, else its members' centre, else 200/200. */
export function collectionCardPosition(group: GroupRecord, nodesById: ReadonlyMap<string, Box>): { x: number; y: number } {
  if (typeof group.collapsedX === "number" && typeof group.collapsedY === "number") return { x: group.collapsedX, y: group.collapsedY };
  const bounds = computeNodesBounds(group.nodeIds, nodesById);
  return bounds.width === 0 && bounds.height === 0 ? { x: 200, y: 200 } : rectCenter(bounds);
}

/** Members moved so their bounds' centre lands on the card; the group itself is then removed. */
export function expandCollectionNodes(group: GroupRecord, nodes: readonly NodeRecord[]): NodeRecord[] {
  if (typeof group.collapsedX !== "number" || typeof group.collapsedY !== "number") return nodes as NodeRecord[];
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const bounds = computeNodesBounds(group.nodeIds, byId);
  const centre = bounds.width === 0 && bounds.height === 0 ? { x: group.collapsedX, y: group.collapsedY } : rectCenter(bounds);
  const dx = group.collapsedX - centre.x;
  const dy = group.collapsedY - centre.y;
  if (Math.abs(dx) <= 0.5 && Math.abs(dy) <= 0.5) return nodes as NodeRecord[];
  const members = new Set(group.nodeIds);
  return nodes.map((n) => (members.has(n.id) ? { ...n, x: n.x + dx, y: n.y + dy } : n));
}

/** Maps every member from the group's bounds onto `rect`; members stay at least 40 wide and high. */
export function resizeGroupMembers(group: GroupRecord, nodes: readonly NodeRecord[], rect: Rect): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const b = computeNodesBounds(group.nodeIds, byId);
  if (b.width === 0 || b.height === 0) return nodes as NodeRecord[];
  const sx = rect.width / b.width;
  const sy = rect.height / b.height;
  const members = new Set(group.nodeIds);
  const min = GROUP_MIN_MEMBER_SIZE;
  return nodes.map((n) =>
    members.has(n.id)
      ? { ...n, x: rect.x + (n.x - b.x) * sx, y: rect.y + (n.y - b.y) * sy, width: Math.max(min, n.width * sx), height: Math.max(min, n.height * sy) }
      : n,
  );
}

/** The group a drop at (x, y) lands in: collection cards first, then expanded frames, last drawn wins. */
export function findDropGroup(groups: readonly GroupRecord[], nodesById: ReadonlyMap<string, Box>, x: number, y: number): GroupRecord | null {
  for (let i = groups.length - 1; i >= 0; i--) {
    const g = groups[i];
    if (!g?.collapsed || typeof g.collapsedX !== "number" || typeof g.collapsedY !== "number") continue;
    if (Math.abs(x - g.collapsedX) <= COLLECTION_HIT.x && Math.abs(y - g.collapsedY) <= COLLECTION_HIT.y) return g;
  }
  for (let i = groups.length - 1; i >= 0; i--) {
    const g = groups[i];
    if (!g || g.collapsed) continue;
    const b = computeNodesBounds(g.nodeIds, nodesById);
    if ((b.width > 0 || b.height > 0) && rectContains(b, x, y)) return g;
  }
  return null;
}

/** Ids of nodes hidden inside collapsed collections. */
export function collectedNodeIds(groups: readonly GroupRecord[]): Set<string> {
  return new Set(groups.filter((g) => g.collapsed).flatMap((g) => g.nodeIds));
}

/** For members of collapsed collections: where their connections attach to the card. */
export function collectionEndpoints(
  groups: readonly GroupRecord[],
): Map<string, { output: { x: number; y: number }; input: { x: number; y: number } }> {
  const out = new Map<string, { output: { x: number; y: number }; input: { x: number; y: number } }>();
  for (const g of groups) {
    if (!g.collapsed || typeof g.collapsedX !== "number" || typeof g.collapsedY !== "number") continue;
    for (const id of g.nodeIds) {
      out.set(id, {
        output: { x: g.collapsedX + COLLECTION_PORT_OFFSET, y: g.collapsedY },
        input: { x: g.collapsedX - COLLECTION_PORT_OFFSET, y: g.collapsedY },
      });
    }
  }
  return out;
}

export interface GroupRunDeps {
  executeNode?: (nodeId: string) => Promise<void> | void;
  sleep?: (ms: number) => Promise<void>;
}

const defaultSleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

/** Runs the members one by one in `nodeIds` order, 50 ms apart; a failing member does not stop the run. */
export async function executeGroup(group: GroupRecord | undefined, groupId: string, nodes: readonly NodeRecord[], deps: GroupRunDeps): Promise<void> {
  if (!group) {
    console.log("[executeGroup] 分组不存在:", groupId);
    return;
  }
  const { executeNode, sleep = defaultSleep } = deps;
  if (!executeNode) {
    console.log("[executeGroup] executeNode 函数未提供");
    return;
  }
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const total = group.nodeIds.length;
  console.log("[executeGroup] 开始执行分组:", group.name, `共 ${total} 个节点`);
  let ran = false;
  for (let i = 0; i < total; i++) {
    const id = group.nodeIds[i] ?? "";
    const node = byId.get(id);
    if (!node) {
      console.log("[executeGroup] 节点不存在:", id);
      continue;
    }
    if (ran) await sleep(50);
    ran = true;
    console.log(`[executeGroup] 执行节点 ${i + 1}/${total}:`, id, node.type);
    try {
      await executeNode(id);
    } catch (e) {
      console.error("[executeGroup] 节点执行失败:", e);
    }
  }
  console.log("[executeGroup] 分组执行完成:", group.name);
}

/** "workflow_<name>_<time>.json" with the ISO time made file-safe, seconds precision. */
export function groupWorkflowFileName(name: string, date = new Date()): string {
  const time = date.toISOString().replace(/[:.]/g, "-").slice(0, -5);
  return `workflow_${name}_${time}.json`;
}
