// The character and scene node pairs: each pair shares one body and all its facts but the
// type, the name and sometimes the icon.
import { PlaceholderBody } from "../../canvas/nodeBodies";
import type { NodeDefinition } from "../definition";
import { CharacterImageNode } from "../generation/CharacterImageNode";
import { CreateCharacterNode } from "../generation/CreateCharacterNode";
import { GenerateVideoNode } from "../generation/GenerateVideoNode";
import { CONNECTION_DRAG_MEMBERS } from "../shared/memberLists";

const MODEL_FAMILY_MEMBERS = [
  "getDurationsForModel", "getDefaultDurationForModel", "isGrokVideoModel", "isVeoModel", "isHailuoModel", "supportsStartEndFrames", "GROK_VIDEO_RATIOS",
] as const;

const PLAIN = {
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  Body: PlaceholderBody,
} as const;

export const DESCRIPTION_NODE = {
  ...PLAIN,
  defaultSize: { width: 400, height: 400 },
  members: ["setNodes", "setConnections", "apiConfigs", "globalApiKey", "filterJimengModels"],
} as const satisfies Partial<NodeDefinition>;

export const CREATE_NODE = {
  ...PLAIN,
  defaultSize: { width: 350, height: 300 },
  members: ["nodes", "connections", "apiConfigs", "globalApiKey", "setCharacterLibrary"],
  Body: CreateCharacterNode,
} as const satisfies Partial<NodeDefinition>;

export const IMAGE_NODE = {
  ...PLAIN,
  defaultSize: { width: 400, height: 450 },
  executable: "engine",
  modelKind: "Image",
  members: [
    "nodes", "connections", "setNodes", "setHistory", "apiConfigs", "globalApiKey", ...CONNECTION_DRAG_MEMBERS, "setConnections", "canvasRef", "view",
    "getConnectedImageForInput", "generate", "generateId",
  ],
  Body: CharacterImageNode,
} as const satisfies Partial<NodeDefinition>;

export const VIDEO_NODE = {
  ...PLAIN,
  defaultSize: { width: 400, height: 450 },
  executable: "engine",
  modelKind: "Video",
  members: [
    "nodes", "connections", "setHistory", "apiConfigs", "globalApiKey", "characterLibrary", ...MODEL_FAMILY_MEMBERS, "connectingSource",
    "connectingTarget", "connectingInputType", "setConnectingTarget", "setConnectingInputType", "setMousePos", "canvasRef", "view",
    "getConnectedImageForInput", "generate",
  ],
  Body: GenerateVideoNode,
} as const satisfies Partial<NodeDefinition>;
