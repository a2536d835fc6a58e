import { PanelsTopLeft } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode, quickConnectTo } from "../definition";

export const storyboardNode = defineNode({
  type: "storyboard-node",
  name: "分镜节点",
  defaultSize: { width: 600, height: 500 },
  icon: PanelsTopLeft,
  quickConnect: [quickConnectTo("gen-image", "绘画"), quickConnectTo("gen-video", "视频")],
  quickConnectHoverLabel: "分镜视表",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "apiConfigs", "getConnectedVideoAnalyzeNode", "importShotsFromAnalysis", "updateShot", "generateSingleShot", "deleteShot",
    "addEmptyShot", "setLightboxItem", "setLightboxOpen", "nodes", "connections", "getConnectedInputImages", "globalApiKey", "dataVersion",
    "generateFromScript", "splitImageToShots", "generateSequenceFromShot", "setNodes", "setConnections", "generateId", "characterLibrary",
    "klingSubjectLibrary", "setKlingSubjectsOpen", "onDownloadStoryboardVideos", "isDownloading", "downloadProgress", "filterJimengModels",
  ],
  Body: lazyBody(async () => (await import("./StoryboardNode")).StoryboardNode),
});
