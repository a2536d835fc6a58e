// Which members of NodeComponentProps each node type's body receives besides node, isDark and
// updateNode, as the type's definition lists them. A body registered without its own list gets
// the one here; the dispatch follows exactly these, so a body renders again when one of them changes.
import { NODE_DEFINITIONS } from "../nodes/registry";

export const NODE_BODY_MEMBERS: Readonly<Record<string, readonly string[]>> = Object.fromEntries(NODE_DEFINITIONS.map((d) => [d.type, d.members]));

/** Members the dispatch makes for one body rather than handing on (see nodeDispatch's hand-offs). */
export type DerivedMember = "onDownload" | "onDrawingChange" | "onGenerateFromUpstream";
