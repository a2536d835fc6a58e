// The add-node menu's open state as the canvas hands it to the frame: where it opens on screen,
// where the new node goes, and the connection it completes.

export interface AddNodeMenuState {
  visible: boolean;
  /** Window pixels. */
  x: number;
  y: number;
  /** Canvas units, the new node's corner. */
  worldX: number;
  worldY: number;
  sourceNodeId?: string;
  sourceNodeIds?: string[];
  /** A node the new node should feed, and its port. */
  targetNodeId?: string;
  targetInputType?: string;
}

export const HIDDEN_ADD_NODE_MENU: Readonly<AddNodeMenuState> = Object.freeze({ visible: false, x: 0, y: 0, worldX: 0, worldY: 0 });

/** A menu opened with no connection: the create menu. */
export const isCreateMenu = (m: AddNodeMenuState): boolean => !m.sourceNodeId && !m.sourceNodeIds?.length && !m.targetNodeId;
