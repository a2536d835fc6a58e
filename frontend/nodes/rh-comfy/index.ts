import { Image } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode } from "../definition";

export const rhComfy = defineNode({
  type: "rh-comfy",
  name: "RH Comfy",
  defaultSize: { width: 340, height: 420 },
  icon: Image,
  quickConnect: [],
  quickConnectHoverLabel: "RH Comfy",
  ports: { input: true, output: true },
  compact: true,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  promptPreview: "own",
  members: [
    "connections", "nodes", "getConnectedInputImages", "dataVersion", "setHistory", "setNodes", "setConnections", "generateId",
    "onSaveWorkflowToLibrary",
  ],
  Body: lazyBody(async () => (await import("./RhComfyNode")).RhComfyNode),
});
