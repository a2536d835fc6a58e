// Which members of NodeComponentProps each node type's body receives besides node, isDark and
// updateNode. A body registered without its own list gets the one here; the memo comparator
// reads the same list, so a body is re-rendered when anything it reads is replaced.

const CONNECTION_DRAG = ["connectingSource", "connectingTarget", "connectingInputType", "setConnectingSource", "setConnectingTarget", "setConnectingInputType", "setMousePos"] as const;
const MODEL_FAMILY = ["getDurationsForModel", "getDefaultDurationForModel", "isGrokVideoModel", "isVeoModel", "isHailuoModel", "supportsStartEndFrames", "GROK_VIDEO_RATIOS"] as const;
const DESCRIPTION = ["setNodes", "setConnections", "apiConfigs", "globalApiKey", "filterJimengModels"] as const;
const CHARACTER_IMAGE = [
  "nodes", "connections", "setNodes", "setHistory", "apiConfigs", "globalApiKey", ...CONNECTION_DRAG, "setConnections", "canvasRef", "view",
  "getConnectedImageForInput", "generate", "generateId",
] as const;
const CHARACTER_VIDEO = [
  "nodes", "connections", "setHistory", "apiConfigs", "globalApiKey", "characterLibrary", ...MODEL_FAMILY, "connectingSource", "connectingTarget",
  "connectingInputType", "setConnectingTarget", "setConnectingInputType", "setMousePos", "canvasRef", "view", "getConnectedImageForInput", "generate",
] as const;
const CREATE_CHARACTER = ["nodes", "connections", "apiConfigs", "globalApiKey", "setCharacterLibrary"] as const;
const GENERATION = [
  "nodes", "deleteNode", "apiConfigs", "apiStatus", "globalApiKey", "generationTimers", "getConnectedInputImages", "getConnectedImageForInput",
  "getConnectedDirectorNodes", ...CONNECTION_DRAG.slice(0, 6), "setConnections", "connections", "canvasRef", "view", "setMousePos", "characterLibrary",
  "setCharactersOpen", "klingSubjectLibrary", "setKlingSubjectsOpen", "promptLibrary", "setPromptLibrary", "promptLibraryCollapsed",
  "setPromptLibraryCollapsed", "promptLibraryEditorOpen", "setPromptLibraryEditorOpen", "promptLibraryForm", "setPromptLibraryForm", "activeDropdown",
  "setActiveDropdown", "generate", "generateId", "setNodes", "filterJimengModels", "dataVersion", "setLightboxItem", "setLightboxOpen", "isCompactMode",
  "onCompactModeImageClick",
] as const;

export const NODE_BODY_MEMBERS: Readonly<Record<string, readonly string[]>> = {
  "input-image": [
    "viewZoom", "view", "canvasRef", "renderQuality", "setInputImageContextMenu", "isCompactMode", "onCompactModeImageClick", "setLightboxItem",
    "setLightboxOpen", "nodes", "connections", "setNodes", "setConnections", "setSelectedNodeId", "generateId", "apiConfigs", "globalApiKey", "setHistory",
  ],
  "text-node": ["connections", "nodes", "setConnections", "apiConfigs", "globalApiKey", "getConnectedInputImages", "getOrderedInputItems"],
  "novel-input": ["setNodes", "setConnections", "apiConfigs"],
  "extract-characters-scenes": ["setNodes", "setConnections", "apiConfigs", "globalApiKey"],
  "character-description": DESCRIPTION,
  "scene-description": DESCRIPTION,
  "generate-character-image": CHARACTER_IMAGE,
  "generate-scene-image": CHARACTER_IMAGE,
  "generate-character-video": CHARACTER_VIDEO,
  "generate-scene-video": CHARACTER_VIDEO,
  "create-character": CREATE_CHARACTER,
  "create-scene": CREATE_CHARACTER,
  "video-input": ["nodes", "connections", "frameSelectionRef", "setFrameContextMenu", "renderQuality"],
  "video-analyze": ["nodes", "connections", "setNodes", "setConnections", "apiConfigs", "generateId", "handleGeneratePrompts", "handleAutoVideoAnalysis"],
  "storyboard-chart-node": [
    "connections", "nodes", "apiConfigs", "globalApiKey", "getConnectedInputImages", "generateChartBatch", "generateFromScriptForChart", "setNodes",
    "setConnections", "generateId", "filterJimengModels", "renderQuality", "chartArtStyles",
  ],
  "storyboard-node": [
    "apiConfigs", "getConnectedVideoAnalyzeNode", "importShotsFromAnalysis", "updateShot", "generateSingleShot", "deleteShot", "addEmptyShot",
    "setLightboxItem", "setLightboxOpen", "nodes", "connections", "getConnectedInputImages", "globalApiKey", "dataVersion", "generateFromScript",
    "splitImageToShots", "generateSequenceFromShot", "setNodes", "setConnections", "generateId", "characterLibrary", "klingSubjectLibrary",
    "setKlingSubjectsOpen", "onDownloadStoryboardVideos", "isDownloading", "downloadProgress", "filterJimengModels",
  ],
  "image-compare": ["getConnectedInputImages", "nodes", "dataVersion", "isCompactMode", "onCompactModeImageClick"],
  "inpaint-crop": ["nodes", "connections", "getConnectedInputImages", "setNodes", "setConnections", "generateId"],
  "inpaint-stitch": ["nodes", "connections", "getConnectedInputImages", "setPreviewContextMenu"],
  "jimeng-super-resolution": [
    "nodes", "connections", "setNodes", "setConnections", "getConnectedInputImages", "jimengSuperResUrl", "jimengSuperResApiKey", "generateId", "setHistory",
  ],
  "local-save": ["getConnectedInputImages", "getConnectedInputItems", "hasMultiImageSource"],
  "gen-image": GENERATION,
  "gen-video": GENERATION,
  "motion-control": [
    "nodes", "connections", "view", "generate", "generateId", "setNodes", "setConnections", "apiConfigs", "apiStatus", "globalApiKey", "klingSubjectLibrary",
    "setKlingSubjectsOpen",
  ],
  preview: [
    "setNodes", "setPreviewContextMenu", "setLightboxItem", "setLightboxOpen", "setChatFiles", "setIsChatOpen", "generateId", "viewZoom", "onDownload",
    "isDownloading", "downloadProgress", "renderQuality", "shouldHideBorder", "nodes", "connections", "splitImageToShots", "setConnections",
    "setIsCanvasFullscreen", "isCompactMode", "onCompactModeImageClick", "onGenerateFromUpstream",
  ],
  "camera-movement": ["nodes", "connections"],
  "professional-camera": [],
  "gen-music": ["setHistory", "apiConfigs", "globalApiKey", "generateId", "generate", "connections", "nodes"],
  "custom-agent": [
    "connections", "nodes", "apiConfigs", "globalApiKey", "getConnectedInputImages", "getConnectedInputItems", "getOrderedInputItems", "promptLibrary",
    "setPromptLibrary", "setNodes", "setConnections", "generateId", "view", "canvasRef", ...CONNECTION_DRAG, "getConnectedImageForInput", "dataVersion",
  ],
  "canvas-node": ["deleteNode", "viewZoom", "connections", "nodes", "setNodes", "setConnections", "generateId"],
  "rh-app": [
    "connections", "nodes", "getConnectedInputImages", "getConnectedTextForInput", "dataVersion", "setHistory", "setNodes", "setConnections",
    "setConnectingTarget", "setConnectingInputType", "setConnectingSource", "connectingSource", "setMousePos", "canvasRef", "view", "generateId",
    "onSaveToRhLibrary",
  ],
  "table-editor-node": ["nodes", "connections", "apiConfigs", "globalApiKey", "setNodes", "generateId", "dataVersion"],
  "rh-comfy": ["connections", "nodes", "getConnectedInputImages", "dataVersion", "setHistory", "setNodes", "setConnections", "generateId", "onSaveWorkflowToLibrary"],
  "doodle-canvas": ["setNodes", "nodes", "generateId", "onDrawingChange"],
};

/**
 * Members made by the dispatch for one body, and the members of NodeComponentProps each is
 * built from (compared in their place).
 */
export const DERIVED_MEMBERS: Readonly<Record<string, readonly string[]>> = {
  onDownload: ["onDownloadFile"],
  onDrawingChange: ["onDoodleDrawingChange"],
  onGenerateFromUpstream: ["connections", "updateNode", "setNodes", "setConnections", "generateId", "getConnectedInputImages", "generate", "generateChartBatch", "chartArtStyles"],
};
