import { Save } from "lucide-react";
import { defineNode } from "../definition";
import { lazyBody } from "../lazyBody";

export const localSave = defineNode({
  type: "local-save",
  name: "本地保存",
  defaultSize: { width: 320, height: 380 },
  icon: Save,
  quickConnect: [],
  quickConnectHoverLabel: "本地保存",
  ports: { input: true, output: false },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "getConnectedInputImages", "getConnectedInputItems", "hasMultiImageSource",
  ],
  Body: lazyBody(async () => (await import("./LocalSaveNode")).LocalSaveNode),
});
