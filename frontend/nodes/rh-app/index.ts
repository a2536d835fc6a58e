import { Image } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode } from "../definition";

export const rhApp = defineNode({
  type: "rh-app",
  name: "RH 应用",
  defaultSize: { width: 340, height: 420 },
  icon: Image,
  quickConnect: [],
  quickConnectHoverLabel: "RH 应用",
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
    "connections", "nodes", "getConnectedInputImages", "getConnectedTextForInput", "dataVersion", "setHistory", "setNodes",
    "setConnections", "setConnectingTarget", "setConnectingInputType", "setConnectingSource", "connectingSource", "setMousePos",
    "canvasRef", "view", "generateId", "onSaveToRhLibrary",
  ],
  Body: lazyBody(async () => (await import("./RhAppNode")).RhAppNode),
});
