// What the image and video generation nodes share: one body, its members and its rules.
import type { NodeDefinition } from "../definition";
import { CONNECTION_DRAG_MEMBERS } from "../shared/memberLists";
import { GenerationBody } from "./GenerationBody";

export const GENERATION_NODE = {
  defaultSize: { width: 360, height: 340 },
  quickConnect: [],
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  promptPreview: "own",
  executable: "engine",
  members: [
    "nodes", "deleteNode", "apiConfigs", "apiStatus", "globalApiKey", "generationTimers", "getConnectedInputImages", "getConnectedImageForInput",
    "getConnectedDirectorNodes", ...CONNECTION_DRAG_MEMBERS.slice(0, 6), "setConnections", "connections", "canvasRef", "view", "setMousePos",
    "characterLibrary", "setCharactersOpen", "klingSubjectLibrary", "setKlingSubjectsOpen", "promptLibrary", "setPromptLibrary", "promptLibraryCollapsed",
    "setPromptLibraryCollapsed", "promptLibraryEditorOpen", "setPromptLibraryEditorOpen", "promptLibraryForm", "setPromptLibraryForm", "activeDropdown",
    "setActiveDropdown", "generate", "generateId", "setNodes", "filterJimengModels", "dataVersion", "setLightboxItem", "setLightboxOpen", "isCompactMode",
    "onCompactModeImageClick",
  ],
  Body: GenerationBody,
} as const satisfies Partial<NodeDefinition>;
