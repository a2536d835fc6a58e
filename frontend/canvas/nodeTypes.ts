// The node types the canvas knows. The canvas sits below the node registry, so the registry
// installs its definitions here at start-up; menus, the factory, the dial, culling, quality and
// the layers above that may not import the registry read them through the lookups below.
// Before the install every type counts as unregistered.
import type { LucideIcon } from "lucide-react";
import type { ComponentType } from "react";
import type { LoadPriority } from "../media/loadPriority";
import type { NodeRecord, QuickConnectOption } from "./types";

/** What the node frame hands the body it draws. */
export interface NodeBodyProps {
  node: NodeRecord;
  isDark: boolean;
  renderQuality: "high" | "medium" | "low";
}

/** The model catalog whose remembered settings a new node of the type starts with. */
export type ModelKind = "Image" | "Video";

export interface NodeTypeDefinition {
  readonly type: string;
  readonly name: string;
  readonly defaultSize: { readonly width: number; readonly height: number };
  readonly icon: LucideIcon;
  /** Types a user may spawn from this node's output; undefined when the type has no entry. */
  readonly quickConnect?: readonly QuickConnectOption[];
  /** The dial's hover text when this type is offered; the option's own label otherwise. */
  readonly quickConnectHoverLabel?: string;
  /** Whether the frame draws an input point and an output connector. */
  readonly ports: { readonly input: boolean; readonly output: boolean };
  /** Still shown, reduced to its picture or video, in compact mode; other compact nodes are hidden. */
  readonly compact: boolean;
  /** "high" in the quality map wherever it lies, instead of by distance from the viewport centre. */
  readonly highQualityAtAnyDistance: boolean;
  /** Gives camera directions, not media: left out of the input images it feeds, handed over as a director node instead. */
  readonly director: boolean;
  /** A text input port reads its text (settings text, prompt, content, output or novel text). */
  readonly suppliesText: boolean;
  /** As the single selected node, a pasted picture or video goes into it instead of the copied nodes being pasted. */
  readonly takesPastedMedia: boolean;
  /** Whether its media wait while the canvas draws at low quality: "high" never, "medium" beyond 1,500 from the viewport centre, "low" beyond 900. */
  readonly loadPriority: LoadPriority;
  /** How a group run starts it: the generation engine, or its own trigger setting; absent when it cannot run. */
  readonly executable?: "engine" | "trigger";
  readonly modelKind?: ModelKind;
  /** Drawn when the frame has not installed its dispatch. */
  readonly Body: ComponentType<NodeBodyProps>;
}

let installed: readonly NodeTypeDefinition[] = [];
let byType: ReadonlyMap<string, NodeTypeDefinition> = new Map();
let warnedEmpty = false;

/** Replaces the known types; a repeated id is a fault in the registry and is refused. */
export function installNodeTypes(definitions: readonly NodeTypeDefinition[]): void {
  const next = new Map<string, NodeTypeDefinition>();
  for (const d of definitions) {
    if (next.has(d.type)) throw new Error(`Node type "${d.type}" is defined twice`);
    next.set(d.type, d);
  }
  installed = definitions;
  byType = next;
}

function known(): ReadonlyMap<string, NodeTypeDefinition> {
  if (byType.size === 0 && !warnedEmpty) {
    warnedEmpty = true;
    console.error("[nodeTypes] read before any node type was installed");
  }
  return byType;
}

/** Every known type, in menu order. */
export function nodeTypeList(): readonly NodeTypeDefinition[] {
  known();
  return installed;
}

export function getNodeTypeDefinition(type: string): NodeTypeDefinition | undefined {
  return known().get(type);
}

export function isRegisteredNodeType(type: string): boolean {
  return known().has(type);
}

export function isCompactType(type: string): boolean {
  return getNodeTypeDefinition(type)?.compact ?? false;
}

export function isHighQualityAtAnyDistance(type: string): boolean {
  return getNodeTypeDefinition(type)?.highQualityAtAnyDistance ?? false;
}

export function isDirectorType(type: string): boolean {
  return getNodeTypeDefinition(type)?.director ?? false;
}

export function suppliesText(type: string): boolean {
  return getNodeTypeDefinition(type)?.suppliesText ?? false;
}

export function takesPastedMedia(type: string): boolean {
  return getNodeTypeDefinition(type)?.takesPastedMedia ?? false;
}
