// What an opened project puts on the canvas: its lists gathered from the top level and the
// categories, broken entries skipped and counted, repeats dropped, run states cleared.
import type { ConnectionRecord, GroupRecord, NodeRecord } from "../common/records";
import type { CanvasTextBox, ChatSession, DoodleStroke, HistoryItem } from "../editor/types";

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";

export interface ImportedProject {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  history: HistoryItem[];
  groups: GroupRecord[];
  canvasTextBoxes: CanvasTextBox[];
  canvasDoodleStrokes: DoodleStroke[];
  chatSessions: ChatSession[];
  /** The `projectName` text, when the project has one. */
  projectName?: string;
  /** One text per kind of skipped entry, e.g. "跳过无效节点 ×2". */
  skipped: string[];
}

interface Kind {
  label: string;
  valid(entry: Record<string, unknown>): boolean;
}

const KINDS = {
  nodes: { label: "节点", valid: (e) => isText(e.id) && e.id !== "" },
  connections: { label: "连线", valid: (e) => isText(e.from) && isText(e.to) },
  history: { label: "历史记录", valid: (e) => isText(e.id) },
  groups: { label: "分组", valid: (e) => isText(e.id) && Array.isArray(e.nodeIds) },
  canvasTextBoxes: { label: "文本框", valid: () => true },
  canvasDoodleStrokes: { label: "涂鸦笔画", valid: () => true },
  chatSessions: { label: "对话", valid: (e) => isText(e.id) },
} satisfies Record<string, Kind>;

class Collector {
  private readonly counts = new Map<string, number>();

  /** The valid entries of every list given; anything else in a list, or a list that is none, is counted. */
  take<T>(kind: Kind, ...lists: unknown[]): T[] {
    const out: T[] = [];
    for (const list of lists) {
      if (list === undefined || list === null) continue;
      if (!Array.isArray(list)) {
        this.count(`${kind.label}列表`);
        continue;
      }
      for (const entry of list) {
        if (isRecord(entry) && kind.valid(entry)) out.push(entry as T);
        else this.count(kind.label);
      }
    }
    return out;
  }

  count(label: string, n = 1): void {
    this.counts.set(label, (this.counts.get(label) ?? 0) + n);
  }

  texts(): string[] {
    return [...this.counts].map(([label, n]) => `跳过无效${label} ×${n}`);
  }
}

/** Settings of a loaded node: no pending run trigger, and a custom agent that is not running. */
export function loadedNode(node: NodeRecord): NodeRecord {
  const settings = isRecord(node.settings) ? { ...node.settings } : {};
  delete settings._executeTrigger;
  if (node.type === "custom-agent") settings._agentRunning = false;
  return { ...node, settings };
}

function firstPerKey<T>(items: readonly T[], key: (item: T) => string): T[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    const k = key(item);
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

/** Gathers the project's lists; the first node of an id and the first connection of a (from, to, port) win. */
export function collectImportedProject(project: Record<string, unknown>): ImportedProject {
  const c = new Collector();
  const categories: Record<string, unknown>[] = [];
  if (isRecord(project.categories)) {
    for (const category of Object.values(project.categories)) {
      if (isRecord(category)) categories.push(category);
      else c.count("分类");
    }
  } else if (project.categories !== undefined && project.categories !== null) c.count("分类列表");

  const nodes = c.take<NodeRecord>(KINDS.nodes, project.nodes, ...categories.map((k) => k.nodes));
  const connections = c.take<ConnectionRecord>(
    KINDS.connections, project.connections, project.allConnections, ...categories.map((k) => k.connections),
  );
  const result: ImportedProject = {
    nodes: firstPerKey(nodes, (n) => n.id).map(loadedNode),
    connections: firstPerKey(connections, (k) => JSON.stringify([k.from, k.to, k.inputType || "default"])),
    history: c.take<HistoryItem>(KINDS.history, project.history),
    groups: c.take<GroupRecord>(KINDS.groups, project.groups),
    canvasTextBoxes: c.take<CanvasTextBox>(KINDS.canvasTextBoxes, project.canvasTextBoxes),
    canvasDoodleStrokes: c.take<DoodleStroke>(KINDS.canvasDoodleStrokes, project.canvasDoodleStrokes),
    chatSessions: c.take<ChatSession>(KINDS.chatSessions, project.chatSessions),
    skipped: [],
  };
  if (isText(project.projectName)) result.projectName = project.projectName;
  result.skipped = c.texts();
  return result;
}

/**
 * Imported sessions join the current ones by `id`: a new id is appended; a known one gains the
 * messages whose `id` it does not hold yet, in their order, and keeps its mode (the imported one
 * fills a missing mode).
 */
export function mergeChatSessions(current: readonly ChatSession[], imported: readonly ChatSession[]): ChatSession[] {
  const merged = [...current];
  const index = new Map<string, number>();
  merged.forEach((s, i) => {
    if (isText(s.id)) index.set(s.id, i);
  });
  for (const session of imported) {
    if (!isText(session.id)) continue;
    const at = index.get(session.id);
    if (at === undefined) {
      index.set(session.id, merged.length);
      merged.push(session);
      continue;
    }
    const existing = merged[at]!;
    const messages = Array.isArray(existing.messages) ? existing.messages : [];
    const held = new Set(messages.flatMap((m) => (isRecord(m) && m.id !== undefined ? [m.id] : [])));
    const added = (Array.isArray(session.messages) ? session.messages : []).filter((m) => isRecord(m) && (m.id === undefined || !held.has(m.id)));
    merged[at] = {
      ...existing,
      messages: [...messages, ...added],
      ...(existing.mode === undefined && session.mode !== undefined ? { mode: session.mode } : {}),
    };
  }
  return merged;
}
