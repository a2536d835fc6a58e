// Node dispatch: each node type registers its body and the members of NodeComponentProps it
// takes, so a subsystem plugs its bodies in without touching a central switch.
import { createContext, memo, useCallback, useContext, type ComponentType } from "react";
import { isRegisteredNodeType } from "../canvas/nodeTypes";
import { typesWhere } from "../nodes/registry";
import { installNodeDispatch, PlaceholderBody, type NodeBodyProps } from "../canvas/nodeBodies";
import type { NodeRecord } from "../canvas/types";
import type { NodeComponentProps, RenderQuality, SharedNodeProps, Updater } from "./nodeComponentProps";
import { DERIVED_MEMBERS, NODE_BODY_MEMBERS } from "./nodeBodyMembers";
import { doodleDrawingHandOff, lightboxHandOff } from "./nodeHandOffs";
import { generateFromUpstream } from "./previewRegeneration";
import { isPromptLibraryEditorOpen, withPromptLibraryEditorOpen } from "./promptLibraryEditor";

export type { NodeComponentProps, RenderQuality, SharedNodeProps } from "./nodeComponentProps";

export interface NodeBodyDefinition {
  type: string;
  Body: ComponentType<Record<string, unknown>>;
  /** Members handed on besides node, isDark and updateNode; the type's list in NODE_BODY_MEMBERS when absent. */
  props?: readonly string[];
}

const BODIES = new Map<string, NodeBodyDefinition>();

export function registerNodeBody(def: NodeBodyDefinition): () => void {
  BODIES.set(def.type, def);
  return () => {
    if (BODIES.get(def.type) === def) BODIES.delete(def.type);
  };
}

export function nodeBodyDefinition(type: string): NodeBodyDefinition | undefined {
  return BODIES.get(type);
}

/** The members of NodeComponentProps (or made from them) that the body of this type receives. */
export function nodeBodyMembers(type: string): readonly string[] {
  return BODIES.get(type)?.props ?? NODE_BODY_MEMBERS[type] ?? [];
}

const ALWAYS_HIGH = typesWhere((d) => d.neverDrawnLow);

export function resolveRenderQuality(requested: RenderQuality | undefined, reductionEnabled: boolean, node: Pick<NodeRecord, "type" | "isGenerating">): RenderQuality {
  let q = requested ?? "high";
  if (!reductionEnabled || node.isGenerating) q = "high";
  if (q === "low" && ALWAYS_HIGH.has(node.type)) q = "high";
  return q;
}

const UPSTREAM_SENSITIVE: ReadonlySet<string> = new Set([
  "text-node", "gen-image", "gen-video", "motion-control", "generate-character-image", "generate-scene-image",
  "generate-character-video", "generate-scene-video", "custom-agent", "image-compare", "jimeng-super-resolution",
  "storyboard-node", "storyboard-chart-node", "table-editor-node", "rh-comfy", "rh-app", "inpaint-crop", "inpaint-stitch",
]);
const CHARACTER_OR_AGENT: ReadonlySet<string> = new Set([
  "generate-character-image", "generate-scene-image", "generate-character-video", "generate-scene-video", "custom-agent",
]);

// Members the rules below already cover: the lists, the view (its offset on purpose: panning
// must not re-render bodies), the drag state, the dropdown and the prompt-library editor.
const RULE_GOVERNED: ReadonlySet<string> = new Set([
  "node", "nodes", "connections", "view", "viewZoom", "isDark", "dataVersion", "connectingSource", "connectingTarget", "connectingInputType",
  "activeDropdown", "promptLibraryCollapsed", "promptLibraryEditorOpen", "promptLibraryForm",
]);

/**
 * Every other member a body of this type reads, compared by identity, so a body never keeps a
 * stale callback, catalog, key, status or service. Made members count by what they are made of.
 */
export function identityComparedMembers(type: string): string[] {
  const out = ["renderQuality", "updateNode"];
  for (const m of nodeBodyMembers(type)) {
    const from = DERIVED_MEMBERS[m];
    if (from) out.push(...from);
    else if (!RULE_GOVERNED.has(m)) out.push(m);
  }
  return out;
}

function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

const NODE_FIELDS = ["id", "type", "content", "prompt", "isGenerating", "errorMsg", "x", "y", "width", "height", "selectedPreviewImage"] as const;

function upstreamChanged(prev: NodeComponentProps, next: NodeComponentProps): boolean {
  if (prev.connections !== next.connections) return true;
  const before = new Map(prev.nodes.map((n) => [n.id, n]));
  const after = new Map(next.nodes.map((n) => [n.id, n]));
  for (const c of next.connections) {
    if (c.to !== next.node.id) continue;
    const a = before.get(c.from);
    const b = after.get(c.from);
    if (a === b) continue;
    if (!a || !b) return true;
    if (a.content !== b.content || a.selectedPreviewImage !== b.selectedPreviewImage || a.previewType !== b.previewType || a.prompt !== b.prompt) return true;
    if (!jsonEqual(a.previewMjImages, b.previewMjImages) || !jsonEqual(a.settings, b.settings)) return true;
  }
  return false;
}

/** True when the previous rendering may stay (the memo comparator of NodeContent). */
export function nodeContentPropsEqual(prev: NodeComponentProps, next: NodeComponentProps): boolean {
  const a = prev.node;
  const b = next.node;
  const types = [a.type, b.type];
  if (types.includes("local-save")) return false;
  if (next.promptLibraryEditorOpen) return false;
  if (prev.dataVersion !== next.dataVersion) return false;
  if (types.some((t) => UPSTREAM_SENSITIVE.has(t)) && upstreamChanged(prev, next)) return false;
  if ((types.includes("text-node") || a.type === "gen-image" || a.type === "gen-video") && prev.connections !== next.connections) return false;
  if (types.some((t) => CHARACTER_OR_AGENT.has(t)) && (prev.connections !== next.connections || prev.nodes !== next.nodes)) return false;
  if (types.includes("video-input") && (!jsonEqual(a.frames, b.frames) || !jsonEqual(a.selectedKeyframes, b.selectedKeyframes) || a.extractingFrames !== b.extractingFrames)) return false;
  if (NODE_FIELDS.some((f) => a[f] !== b[f]) || !jsonEqual(a.previewMjImages, b.previewMjImages) || !jsonEqual(a.settings, b.settings)) return false;
  if (prev.isDark !== next.isDark || prev.view.zoom !== next.view.zoom) return false;
  if (prev.connectingSource !== next.connectingSource || prev.connectingTarget !== next.connectingTarget || prev.connectingInputType !== next.connectingInputType) return false;
  if (prev.activeDropdown?.nodeId !== next.activeDropdown?.nodeId || prev.activeDropdown?.type !== next.activeDropdown?.type) return false;
  if (prev.promptLibraryCollapsed !== next.promptLibraryCollapsed || prev.promptLibraryEditorOpen !== next.promptLibraryEditorOpen) return false;
  if ((prev.promptLibraryEditorOpen || next.promptLibraryEditorOpen) && (prev.promptLibraryForm.name !== next.promptLibraryForm.name || prev.promptLibraryForm.prompt !== next.promptLibraryForm.prompt)) return false;
  const before = prev as unknown as Record<string, unknown>;
  const after = next as unknown as Record<string, unknown>;
  const members = a.type === b.type ? identityComparedMembers(b.type) : [...identityComparedMembers(a.type), ...identityComparedMembers(b.type)];
  return members.every((k) => before[k] === after[k]);
}

/** The value handed to a body for one member: the prop itself, or what the dispatch makes of it. */
function memberValue(member: string, p: NodeComponentProps): unknown {
  switch (member) {
    case "setLightboxItem":
      return p.node.type === "input-image" ? lightboxHandOff(p.node, p.setLightboxItem) : p.setLightboxItem;
    case "onDownload":
      return p.onDownloadFile;
    case "onDrawingChange":
      return doodleDrawingHandOff(p.node.id, p.onDoodleDrawingChange);
    case "onGenerateFromUpstream":
      return (upstream: NodeRecord) => generateFromUpstream(p.node.id, upstream, p);
    default:
      return (p as unknown as Record<string, unknown>)[member];
  }
}

function NodeContentImpl(props: NodeComponentProps) {
  const def = nodeBodyDefinition(props.node.type);
  if (!def) {
    // Known types whose subsystem has not landed keep a labelled stand-in; unknown types draw nothing.
    return isRegisteredNodeType(props.node.type) ? <PlaceholderBody node={props.node} isDark={props.isDark} renderQuality={props.renderQuality} /> : null;
  }
  const handed: Record<string, unknown> = { node: props.node, isDark: props.isDark, updateNode: props.updateNode };
  for (const member of nodeBodyMembers(props.node.type)) {
    // A service the frame does not have stays absent rather than undefined.
    const value = memberValue(member, props);
    if (value !== undefined) handed[member] = value;
  }
  const { Body } = def;
  return <Body {...handed} />;
}

export const NodeContent = memo(NodeContentImpl, nodeContentPropsEqual);

export const FrameNodeContext = createContext<{ shared: SharedNodeProps; reductionEnabled: boolean } | null>(null);

const ignoreEditorFlag = (): void => console.warn("[NodeContent] 没有画布状态，无法记录提示词库编辑器状态");

/** What the node frame draws as a body: the dispatch, fed from the frame's context. */
export function FrameNodeBody({ node, isDark, renderQuality }: NodeBodyProps) {
  const frame = useContext(FrameNodeContext);
  const setNodes = frame?.shared.setNodes;
  const nodeId = node.id;
  const setPromptLibraryEditorOpen = useCallback(
    (update: Updater<boolean>) => (setNodes ? setNodes((list) => withPromptLibraryEditorOpen(list, nodeId, update)) : ignoreEditorFlag()),
    [setNodes, nodeId],
  );
  if (!frame) return <PlaceholderBody node={node} isDark={isDark} renderQuality={renderQuality} />;
  const { compactModeIds, ...shared } = frame.shared;
  return (
    <NodeContent
      {...shared}
      node={node}
      renderQuality={resolveRenderQuality(renderQuality, frame.reductionEnabled, node)}
      isCompactMode={compactModeIds?.has(node.id) ?? false}
      promptLibraryEditorOpen={isPromptLibraryEditorOpen(node)}
      setPromptLibraryEditorOpen={setPromptLibraryEditorOpen}
    />
  );
}

installNodeDispatch(FrameNodeBody);
