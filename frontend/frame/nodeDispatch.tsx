// Node dispatch: each node type's definition names its body and the members of NodeComponentProps
// it takes, so a subsystem plugs its bodies in through its own folder. The members are
// gathered per node from the store (`useNode` and the slice its type declares) and the frame's
// services; the body itself is memoised on them, so it renders again only when one it reads changes.
import { memo, useCallback, useMemo, type ComponentType } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { isRegisteredNodeType } from "../canvas/nodeTypes";
import { nodeDefinition, typesWhere } from "../nodes/registry";
import { installNodeDispatch, PlaceholderBody, type NodeBodyProps } from "../canvas/nodeBodies";
import { installGeneratingBadge } from "../canvas/chrome/generatingBadge";
import type { NodeRecord } from "../canvas/types";
import { useEditorStore, useFrameServices } from "../editor/context";
import { STORE_MEMBERS, STORE_OPERATIONS, type FrameServices } from "../editor/frameServices";
import { inputQueriesOf, type NodeInputQueries } from "../editor/inputQueries";
import { useLatest } from "../common/useLatest";
import type { RenderQuality, Updater } from "../editor/types";
import type { EditorState, EditorStore } from "../editor/store";
import { useNode } from "../editor/useNode";
import { GeneratingBadge } from "../ui/GenerationTimer";
import { ErrorBoundary } from "./ErrorBoundary";
import { NODE_BODY_MEMBERS } from "./nodeBodyMembers";
import { doodleDrawingHandOff, lightboxHandOff } from "./nodeHandOffs";
import { generateFromUpstream } from "./previewRegeneration";
import { isPromptLibraryEditorOpen, withPromptLibraryEditorOpen } from "./promptLibraryEditor";

export type { NodeComponentProps, RenderQuality } from "../editor/nodeComponentProps";

export interface NodeBodyDefinition {
  type: string;
  Body: ComponentType<Record<string, unknown>>;
  /** Members handed on besides node, isDark and updateNode; the type's list in NODE_BODY_MEMBERS when absent. */
  props?: readonly string[];
}

// Each body is memoised once, when registered, on the members it is handed.
interface RegisteredBody {
  def: NodeBodyDefinition;
  Memo: ComponentType<Record<string, unknown>>;
}
const BODIES = new Map<string, RegisteredBody>();
const DEFINED = new Map<string, RegisteredBody>();

/** The body a registration put in place (a test's stand-in), else the one its definition names. */
function bodyFor(type: string): RegisteredBody | undefined {
  const registered = BODIES.get(type);
  if (registered) return registered;
  const def = nodeDefinition(type);
  // The placeholder draws without members until the type's body lands.
  if (!def || def.Body === PlaceholderBody) return undefined;
  let entry = DEFINED.get(type);
  if (!entry) {
    const Body = def.Body as unknown as ComponentType<Record<string, unknown>>;
    entry = { def: { type, Body, props: def.members }, Memo: memo(Body) };
    DEFINED.set(type, entry);
  }
  return entry;
}

/** Puts a body in place of the one the type's definition names; answers the undo. */
export function registerNodeBody(def: NodeBodyDefinition): () => void {
  const entry = { def, Memo: memo(def.Body) };
  BODIES.set(def.type, entry);
  return () => {
    if (BODIES.get(def.type) === entry) BODIES.delete(def.type);
  };
}

export function nodeBodyDefinition(type: string): NodeBodyDefinition | undefined {
  return bodyFor(type)?.def;
}

/** The members of NodeComponentProps (or made from them) that the body of this type receives. */
export function nodeBodyMembers(type: string): readonly string[] {
  return bodyFor(type)?.def.props ?? NODE_BODY_MEMBERS[type] ?? [];
}

const ALWAYS_HIGH = typesWhere((d) => d.neverDrawnLow);

export function resolveRenderQuality(requested: RenderQuality | undefined, reductionEnabled: boolean, node: Pick<NodeRecord, "type" | "isGenerating">): RenderQuality {
  let q = requested ?? "high";
  if (!reductionEnabled || node.isGenerating) q = "high";
  if (q === "low" && ALWAYS_HIGH.has(node.type)) q = "high";
  return q;
}

const STORE_MEMBER_SET: ReadonlySet<string> = new Set(STORE_MEMBERS);
const STORE_OPERATION_SET: ReadonlySet<string> = new Set(STORE_OPERATIONS);

/** The store members this type reads; the component follows these and no others. */
function storeSlice(s: EditorState, members: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const m of members) {
    if (m === "viewZoom") out.viewZoom = s.view.zoom;
    else if (STORE_MEMBER_SET.has(m)) out[m] = s[m as keyof EditorState];
  }
  return out;
}

function NodeFault({ node, error }: { node: NodeRecord; error: Error | null }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-1 p-3 text-center text-xs text-red-400" data-testid="node-body-error" data-node-id={node.id}>
      <span>节点出错</span>
      <span className="break-all text-[10px] text-zinc-500">{error?.message ?? String(error)}</span>
    </div>
  );
}

/** The callbacks the dispatch makes for one body, renewed only when what they wrap changes. */
function useHandOffs(node: NodeRecord, services: FrameServices, store: EditorStore) {
  const { id, prompt } = node;
  const { setLightboxItem, onDoodleDrawingChange } = services;
  const setPromptLibraryEditorOpen = useCallback(
    (update: Updater<boolean>) => store.getState().setNodes((list) => withPromptLibraryEditorOpen(list, id, update)),
    [store, id],
  );
  const lightbox = useMemo(() => lightboxHandOff({ id, prompt }, setLightboxItem), [id, prompt, setLightboxItem]);
  const drawing = useMemo(() => doodleDrawingHandOff(id, onDoodleDrawingChange), [id, onDoodleDrawingChange]);
  // Reads the document and the services when called: a regeneration must see them as they are then.
  const latestServices = useLatest(services);
  const regenerate = useCallback(
    (upstream: NodeRecord) => {
      const s = store.getState();
      return generateFromUpstream(id, upstream, {
        ...latestServices.current, nodes: s.nodes, connections: s.connections, updateNode: s.updateNode, setNodes: s.setNodes,
        setConnections: s.setConnections, getConnectedInputImages: inputQueriesOf(s.nodes, s.connections).getConnectedInputImages,
      });
    },
    [store, id, latestServices],
  );
  return { setPromptLibraryEditorOpen, lightbox, drawing, regenerate };
}

function NodeContent({ framed, renderQuality, isDark, services }: { framed: NodeRecord; renderQuality: RenderQuality; isDark: boolean; services: FrameServices }) {
  const store = useEditorStore();
  const { node: stored, queries } = useNode(framed.id);
  // The canvas may draw a node the store has not seen (a test page of its own); its record then stands.
  const node = stored ?? framed;
  const members = nodeBodyMembers(node.type);
  const slice = useStore(store, useShallow((s) => storeSlice(s, members)));
  const handOffs = useHandOffs(node, services, store);
  const registered = bodyFor(node.type);
  if (!registered) {
    // Known types whose subsystem has not landed keep a labelled stand-in; unknown types draw nothing.
    return isRegisteredNodeType(node.type) ? <PlaceholderBody node={node} isDark={isDark} renderQuality={renderQuality} /> : null;
  }
  const ops = store.getState();
  const value = (member: string): unknown => {
    if (member in slice) return slice[member];
    if (STORE_OPERATION_SET.has(member)) return ops[member as keyof EditorState];
    switch (member) {
      case "renderQuality":
        return resolveRenderQuality(renderQuality, services.reductionEnabled, node);
      case "isCompactMode":
        return services.compactModeIds.has(node.id);
      case "promptLibraryEditorOpen":
        return isPromptLibraryEditorOpen(node);
      case "setPromptLibraryEditorOpen":
        return handOffs.setPromptLibraryEditorOpen;
      case "setLightboxItem":
        return node.type === "input-image" ? handOffs.lightbox : services.setLightboxItem;
      case "onDownload":
        return services.onDownloadFile;
      case "onDrawingChange":
        return handOffs.drawing;
      case "onGenerateFromUpstream":
        return handOffs.regenerate;
      default:
        return member in queries ? queries[member as keyof NodeInputQueries] : (services as unknown as Record<string, unknown>)[member];
    }
  };
  const handed: Record<string, unknown> = { node, isDark, updateNode: ops.updateNode };
  for (const member of members) {
    // A service the frame does not have stays absent rather than undefined.
    const v = value(member);
    if (v !== undefined) handed[member] = v;
  }
  const { Memo: Body } = registered;
  return (
    // One body's fault stays in its node; the canvas and the other nodes keep working.
    <ErrorBoundary key={node.type} fallback={(error) => <NodeFault node={node} error={error} />}>
      <Body {...handed} />
    </ErrorBoundary>
  );
}

/** What the node frame draws as a body: the dispatch, fed from the store and the frame's services. */
export function FrameNodeBody({ node, isDark, renderQuality }: NodeBodyProps) {
  const services = useFrameServices();
  if (!services) return <PlaceholderBody node={node} isDark={isDark} renderQuality={renderQuality} />;
  return <NodeContent framed={node} renderQuality={renderQuality} isDark={isDark} services={services} />;
}

installNodeDispatch(FrameNodeBody);
installGeneratingBadge(GeneratingBadge);
