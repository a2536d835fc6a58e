// The canvas with the frame's add-node menu beside it, for tests that add nodes through the menu.
import { useState } from "react";
import AddNodeMenu from "../panels/addNodeMenu/AddNodeMenu";
import { CanvasPage, type CanvasPageProps } from "./CanvasPage";
import { HIDDEN_ADD_NODE_MENU, type AddNodeMenuState } from "./contextMenuState";

export function CanvasWithAddMenu(props: CanvasPageProps) {
  const [menu, setMenu] = useState<AddNodeMenuState>(HIDDEN_ADD_NODE_MENU);
  return (
    <>
      <CanvasPage {...props} setContextMenu={setMenu} />
      {menu.visible && <AddNodeMenu contextMenu={menu} setContextMenu={setMenu} isDark addNode={(r) => props.addNode(r)} nodes={props.nodes} />}
    </>
  );
}
