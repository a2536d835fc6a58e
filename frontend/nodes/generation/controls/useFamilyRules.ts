// Rules that follow the node's model: the Kling O1 link cut and the Kling v3 width run once per
// model change; forced pro follows the frames.
import { useEffect, useRef } from "react";
import { isKlingO1Model, isKlingV3Model } from "../../../generation/modelFamilies";
import { forcedProPatch } from "./barControls";
import { KLING_O1_CUT_ALERT, klingO1CutLinks, klingV3Width } from "./familyRules";
import { useGenNode } from "./nodeAccess";

export function useFamilyRulesOf(nodeId: string): void {
  const g = useGenNode(nodeId);
  const { store, type, modelId, settings, queries, patch } = g;
  const seen = useRef<string | null>(null);

  useEffect(() => {
    if (type !== "gen-video" || seen.current === modelId) return;
    const first = seen.current === null;
    seen.current = modelId;
    const s = store.getState();
    const self = s.nodes.find((n) => n.id === nodeId);
    if (!self) return;
    // The cut answers a switch; a node opened on Kling O1 keeps what it has.
    if (!first && isKlingO1Model(modelId)) {
      const cut = klingO1CutLinks(nodeId, s.nodes, s.connections);
      if (cut.length > 0) {
        const gone = new Set(cut.map((c) => c.id));
        s.setConnections(s.connections.filter((c) => !gone.has(c.id)));
        window.alert(KLING_O1_CUT_ALERT);
      }
    }
    if (isKlingV3Model(modelId)) {
      const width = klingV3Width(self.width);
      if (width !== null) s.updateNode(nodeId, { width });
    }
  }, [type, modelId, nodeId, store]);

  const framesConnected = Boolean(queries.getConnectedImageForInput(nodeId, "veo_start") || queries.getConnectedImageForInput(nodeId, "veo_end"));
  const forced = type === "gen-video" ? forcedProPatch(modelId, settings, { framesConnected }) : null;
  const forcedKey = forced ? JSON.stringify(forced) : "";
  useEffect(() => {
    if (forcedKey) patch(JSON.parse(forcedKey) as Record<string, unknown>);
  }, [forcedKey, patch]);
}
