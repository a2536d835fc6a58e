// What an agent reads from its ports, and the system and user texts it sends. Pure: the body,
// the requests and the page-wide trigger watcher all read the same lists.
import { portOf } from "../../canvas/connections";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { suppliedUrls } from "../story/textRun";

export const META_PORT = "agent_meta_prompt";
export const USER_PORT = "agent_user_input";
export const OUTPUT_PORT = "agent_output";
export const MEDIA_PORT = "default";

export const AGENT_QUOTE_LABEL = "[引用Agent输出]:";
export const NOTHING_TO_SEND = "请至少输入元提示词或用户需求，或连接上游文字节点/Agent节点";

const TEXT_SOURCES = new Set(["text-node", "custom-agent"]);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The text one meta or user source gives: an agent's answer, else a text node's text, prompt, content. */
export function sourceTextOf(source: NodeRecord): string {
  if (source.type === "custom-agent") return str(source.settings.outputContent).trim();
  return (str(source.settings.text) || source.prompt || source.content || "").trim();
}

function sourcesOn(nodeId: string, ports: readonly string[], nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const out: NodeRecord[] = [];
  for (const c of connections) {
    if (c.to !== nodeId || !ports.includes(portOf(c))) continue;
    const source = byId.get(c.from);
    if (source) out.push(source);
  }
  return out;
}

/** The text and agent sources of one text port, in connection order. */
export function portTextSources(nodeId: string, port: typeof META_PORT | typeof USER_PORT, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  return sourcesOn(nodeId, [port], nodes, connections).filter((n) => TEXT_SOURCES.has(n.type));
}

const joined = (texts: readonly string[]) => texts.filter((t) => t !== "").join("\n\n");

export function portTexts(nodeId: string, port: typeof META_PORT | typeof USER_PORT, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string {
  return joined(portTextSources(nodeId, port, nodes, connections).map(sourceTextOf));
}

/** The answers of every agent feeding this one on any port, in connection order. */
export function agentAnswers(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string {
  const agents = sourcesOn(nodeId, [MEDIA_PORT, META_PORT, USER_PORT, OUTPUT_PORT], nodes, connections).filter((n) => n.type === "custom-agent");
  return joined(agents.map((a) => str(a.settings.outputContent).trim()));
}

export interface AgentPrompt {
  system: string;
  user: string;
}

/** The system and user texts of a run from the node's own two texts and its inputs. */
export function assembleAgentPrompt(
  nodeId: string, own: { systemPrompt: string; userPrompt: string }, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[],
): AgentPrompt {
  const answers = agentAnswers(nodeId, nodes, connections);
  const quoted = answers ? `${AGENT_QUOTE_LABEL}\n${answers}` : "";
  return {
    system: joined([own.systemPrompt.trim(), portTexts(nodeId, META_PORT, nodes, connections), quoted]),
    user: joined([own.userPrompt.trim(), portTexts(nodeId, USER_PORT, nodes, connections), quoted]),
  };
}

/** A drop onto a port: the connections with that source added, or null when it is there already. */
export function connectAgentPort(
  connections: readonly ConnectionRecord[], source: string, target: string, port: string, newId: () => string,
): ConnectionRecord[] | null {
  if (source === target) return null;
  const wanted = port || MEDIA_PORT;
  if (connections.some((c) => c.from === source && c.to === target && portOf(c) === wanted)) return null;
  const link: ConnectionRecord = wanted === MEDIA_PORT ? { id: newId(), from: source, to: target } : { id: newId(), from: source, to: target, inputType: wanted };
  return [...connections, link];
}

/** The label note of a text port with sources: count, whether an agent is among them. */
export function portNote(sources: readonly NodeRecord[]): string {
  if (sources.length === 0) return "";
  return `(已连接${sources.length}个节点${sources.some((n) => n.type === "custom-agent") ? "，含Agent" : ""}，按顺序拼接)`;
}

export const COLLAPSED_HEIGHT_WITH_MEDIA = 96;
export const COLLAPSED_HEIGHT = 64;
export const DEFAULT_AGENT_HEIGHT = 800;
export const MIN_EXPANDED_HEIGHT = 400;

export const collapsedHeight = (mediaCount: number): number => (mediaCount > 0 ? COLLAPSED_HEIGHT_WITH_MEDIA : COLLAPSED_HEIGHT);

/** The record changes of folding the node. */
export function collapsePatch(node: Pick<NodeRecord, "height" | "settings">, mediaCount: number): { height: number; settings: Record<string, unknown> } {
  const s = node.settings;
  const saved = typeof s.savedNodeHeight === "number" ? s.savedNodeHeight : undefined;
  const expanded = s.hasCustomSize && saved ? saved : node.height || DEFAULT_AGENT_HEIGHT;
  const height = collapsedHeight(mediaCount);
  return { height, settings: { ...s, isCollapsed: true, _expandedHeight: expanded, savedNodeHeight: height } };
}

/** The record changes of unfolding it again. */
export function expandPatch(node: Pick<NodeRecord, "settings">): { height: number; settings: Record<string, unknown> } {
  const s = node.settings;
  const stored = typeof s._expandedHeight === "number" && s._expandedHeight > 0 ? s._expandedHeight : DEFAULT_AGENT_HEIGHT;
  const height = Math.max(stored, MIN_EXPANDED_HEIGHT);
  const { savedNodeHeight: _dropped, ...rest } = s;
  return { height, settings: s.hasCustomSize ? { ...rest, isCollapsed: false, savedNodeHeight: height } : { ...rest, isCollapsed: false } };
}

/**
 * Whether a downstream text node takes a new answer: its text is blank, already the new answer, or
 * still this agent's answer from before the run. Anything else was typed and stays.
 */
export function takesAgentOutput(textNode: NodeRecord, next: string, previous: string): boolean {
  const held = str(textNode.settings.text) || textNode.prompt || "";
  return held.trim() === "" || held === next || (previous !== "" && held === previous);
}

/** The nodes after pushing an answer into the text nodes this agent feeds. */
export function pushAgentOutput(
  agentId: string, next: string, previous: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[],
): NodeRecord[] {
  const fed = new Set(connections.filter((c) => c.from === agentId).map((c) => c.to));
  return nodes.map((n) => {
    if (!fed.has(n.id) || n.type !== "text-node") return n;
    if (!takesAgentOutput(n, next, previous)) {
      console.log("[CustomAgentNode] Skipped updating text node ", n.id, " as it has manual content");
      return n;
    }
    return { ...n, prompt: next, settings: { ...n.settings, text: next } };
  });
}

/** The connections left after removing a media reference: the media-port links of its suppliers go. */
export function withoutMediaSupplier(
  url: string, nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[],
): ConnectionRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const fromSupplier = (c: ConnectionRecord) => {
    const source = byId.get(c.from);
    return !!source && suppliedUrls(source).includes(url);
  };
  return connections.filter((c) => !(c.to === nodeId && portOf(c) === MEDIA_PORT && fromSupplier(c)));
}

/** The media URLs after dragging the one at `from` onto the one at `to`: it goes before that one. */
export function movedBefore(urls: readonly string[], from: number, to: number): string[] {
  if (from === to || from < 0 || to < 0 || from >= urls.length || to >= urls.length) return [...urls];
  const next = [...urls];
  const [moved] = next.splice(from, 1) as [string];
  next.splice(from < to ? to - 1 : to, 0, moved);
  return next;
}
