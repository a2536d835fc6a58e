import { ScanSearch } from "lucide-react";
import { defineNode } from "../definition";
import { ExtractCharactersScenesNode } from "./ExtractCharactersScenesNode";

export const extractCharactersScenes = defineNode({
  type: "extract-characters-scenes",
  name: "提取角色场景",
  defaultSize: { width: 400, height: 500 },
  icon: ScanSearch,
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "setNodes", "setConnections", "apiConfigs", "globalApiKey",
  ],
  Body: ExtractCharactersScenesNode,
});
