// The members of NodeComponentProps that are the same for every body and do not live in the
// store: the theme, the canvas element, the services of later subsystems, the openers.
import type { StartHoldToDrag } from "../canvas/holdToDrag";
import type { QueryMember } from "./inputQueries";
import type { NodeComponentProps, NodeContextMenuState, PerNodeMember } from "./nodeComponentProps";

/** Members read from the store's state; a body follows those its type declares. */
export const STORE_MEMBERS = [
  "nodes", "connections", "view", "viewZoom", "dataVersion", "activeDropdown", "promptLibraryCollapsed", "promptLibraryForm",
  "characterLibrary", "klingSubjectLibrary", "promptLibrary",
] as const satisfies readonly (keyof NodeComponentProps)[];
export type StoreMember = (typeof STORE_MEMBERS)[number];

/** The store's operations handed to bodies under these names. */
export const STORE_OPERATIONS = [
  "updateNode", "setNodes", "setConnections", "deleteNode", "setHistory", "setSelectedNodeId", "setActiveDropdown", "setPromptLibraryCollapsed",
  "setPromptLibraryForm", "setCharacterLibrary", "setPromptLibrary",
] as const satisfies readonly (keyof NodeComponentProps)[];
export type StoreOperation = (typeof STORE_OPERATIONS)[number];

export type FrameServices = Omit<NodeComponentProps, PerNodeMember | StoreMember | StoreOperation | QueryMember> & {
  /** Nodes shown in compact mode; each body reads its own flag from it. */
  compactModeIds: ReadonlySet<string>;
  /** The performance preset allows lowering the render quality. */
  reductionEnabled: boolean;
  /** A body's text fields call this on mouse down: holding still there drags the node. */
  startHoldToDrag: StartHoldToDrag;
};

/** A body's opener of one canvas menu: its record is laid over the menu's hidden state; null hides the menu. */
export function menuOpener<S extends { visible: boolean }>(set: (state: S) => void, hidden: S): (menu: NodeContextMenuState | null) => void {
  return (menu) => set(menu ? { ...hidden, ...menu } : hidden);
}
