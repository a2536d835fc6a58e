import { PanelsTopLeft } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode, quickConnectTo } from "../definition";

export const storyboardChartNode = defineNode({
  type: "storyboard-chart-node",
  name: "分镜图表",
  defaultSize: { width: 540, height: 480 },
  icon: PanelsTopLeft,
  quickConnect: [quickConnectTo("preview", "预览")],
  quickConnectHoverLabel: "分镜图表",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "connections", "nodes", "apiConfigs", "globalApiKey", "getConnectedInputImages", "generateChartBatch", "generateFromScriptForChart",
    "setNodes", "setConnections", "generateId", "filterJimengModels", "renderQuality", "chartArtStyles",
  ],
  Body: lazyBody(async () => (await import("./StoryboardChart")).StoryboardChart),
});
