// One node's record and input queries, read from the store so that a body follows its own node
// and its inputs only: another node's edit or a pan leaves both unchanged.
import { useMemo } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { useEditorStore } from "./context";
import { inputQueriesOf, QUERY_MEMBERS, type NodeInputQueries } from "./inputQueries";
import type { EditorState, EditorStore } from "./store";

const lookups = new WeakMap<readonly NodeRecord[], ReadonlyMap<string, NodeRecord>>();
const incoming = new WeakMap<readonly ConnectionRecord[], ReadonlyMap<string, readonly ConnectionRecord[]>>();
const NONE: readonly ConnectionRecord[] = [];

/** The node list by id, built once per list. */
export function nodeLookup(nodes: readonly NodeRecord[]): ReadonlyMap<string, NodeRecord> {
  let map = lookups.get(nodes);
  if (!map) lookups.set(nodes, (map = new Map(nodes.map((n) => [n.id, n]))));
  return map;
}

function incomingOf(connections: readonly ConnectionRecord[], id: string): readonly ConnectionRecord[] {
  let map = incoming.get(connections);
  if (!map) {
    const m = new Map<string, ConnectionRecord[]>();
    for (const c of connections) m.set(c.to, [...(m.get(c.to) ?? []), c]);
    incoming.set(connections, (map = m));
  }
  return map.get(id) ?? NONE;
}

/** What the node's inputs are made of: the connections into it and the records they come from. */
function inputsOf(s: EditorState, id: string): unknown[] {
  const links = incomingOf(s.connections, id);
  const byId = nodeLookup(s.nodes);
  return [...links, ...links.map((c) => byId.get(c.from))];
}

/** Queries that read the whole current document when called (inputs may reach further upstream). */
function liveQueries(store: EditorStore): NodeInputQueries {
  const now = () => {
    const s = store.getState();
    return inputQueriesOf(s.nodes, s.connections);
  };
  const out: Record<string, unknown> = {};
  for (const m of QUERY_MEMBERS) out[m] = (...args: unknown[]) => (now()[m] as (...a: unknown[]) => unknown)(...args);
  return out as unknown as NodeInputQueries;
}

export interface NodeSlice {
  node: NodeRecord | undefined;
  /** Renewed only when the connections into this node or the nodes feeding it change. */
  queries: NodeInputQueries;
}

export function useNode(id: string): NodeSlice {
  const store = useEditorStore();
  const node = useStore(store, (s) => nodeLookup(s.nodes).get(id));
  const inputs = useStore(store, useShallow((s) => inputsOf(s, id)));
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `inputs` is the key: new queries exactly when the inputs change
  const queries = useMemo(() => liveQueries(store), [store, inputs]);
  return { node, queries };
}
