// For the end-to-end suites: the family pieces of one node drawn on their own, over the canvas.
import { createRoot } from "react-dom/client";
import { EditorStoreContext } from "../../../editor/context";
import type { EditorStore } from "../../../editor/store";
import { FamilyBlocksAbovePrompt, FamilyBlocksBelowPrompt, FamilyBottomBar, SeedanceMaterials, useFamilyRules } from ".";
import { confirmKlingVideo } from "./dialogHandlers";
import { patchNodeIn } from "./nodeAccess";

function Pieces({ nodeId }: { nodeId: string }) {
  useFamilyRules(nodeId);
  return (
    <>
      <FamilyBlocksAbovePrompt nodeId={nodeId} />
      <SeedanceMaterials nodeId={nodeId} />
      <FamilyBlocksBelowPrompt nodeId={nodeId} />
      <FamilyBottomBar nodeId={nodeId} />
    </>
  );
}

/** Draws the pieces; the answer takes them away again. */
export function mountFamilyControls(store: EditorStore, nodeId: string): () => void {
  const host = document.createElement("div");
  host.dataset.familyControlsOf = nodeId;
  host.style.cssText = "position:fixed;left:0;top:0;z-index:100000;background:#fff";
  document.body.appendChild(host);
  const root = createRoot(host);
  root.render(
    <EditorStoreContext.Provider value={store}>
      <Pieces nodeId={nodeId} />
    </EditorStoreContext.Provider>,
  );
  return () => {
    root.unmount();
    host.remove();
  };
}

/** What the reference-video dialog's confirm does to the node. */
export async function confirmKlingVideoOn(store: EditorStore, nodeId: string, ...args: Parameters<typeof confirmKlingVideo> extends [string, ...infer R] ? R : never): Promise<void> {
  const prompt = store.getState().nodes.find((n) => n.id === nodeId)?.prompt ?? "";
  patchNodeIn(store, nodeId, await confirmKlingVideo(prompt, ...args));
}
