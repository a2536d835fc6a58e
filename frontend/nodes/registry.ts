// Every node type, in menu order. A new type is its folder plus its import and entry here.
import type { NodeDefinition } from "./definition";
import { inputImage } from "./input-image";
import { textNode } from "./text-node";
import { novelInput } from "./novel-input";
import { videoInput } from "./video-input";
import { videoAnalyze } from "./video-analyze";
import { storyboardNode } from "./storyboard-node";
import { genImage } from "./gen-image";
import { genVideo } from "./gen-video";
import { motionControl } from "./motion-control";
import { genMusic } from "./gen-music";
import { imageCompare } from "./image-compare";
import { preview } from "./preview";
import { localSave } from "./local-save";
import { extractCharactersScenes } from "./extract-characters-scenes";
import { characterDescription } from "./character-description";
import { sceneDescription } from "./scene-description";
import { createCharacter } from "./create-character";
import { createScene } from "./create-scene";
import { generateCharacterVideo } from "./generate-character-video";
import { generateSceneVideo } from "./generate-scene-video";
import { generateCharacterImage } from "./generate-character-image";
import { generateSceneImage } from "./generate-scene-image";
import { cameraMovement } from "./camera-movement";
import { professionalCamera } from "./professional-camera";
import { customAgent } from "./custom-agent";
import { canvasNode } from "./canvas-node";
import { rhApp } from "./rh-app";
import { rhComfy } from "./rh-comfy";
import { jimengSuperResolution } from "./jimeng-super-resolution";
import { tableEditorNode } from "./table-editor-node";
import { storyboardChartNode } from "./storyboard-chart-node";
import { doodleCanvas } from "./doodle-canvas";
import { inpaintCrop } from "./inpaint-crop";
import { inpaintStitch } from "./inpaint-stitch";

export const NODE_DEFINITIONS = [
  inputImage,
  textNode,
  novelInput,
  videoInput,
  videoAnalyze,
  storyboardNode,
  genImage,
  genVideo,
  motionControl,
  genMusic,
  imageCompare,
  preview,
  localSave,
  extractCharactersScenes,
  characterDescription,
  sceneDescription,
  createCharacter,
  createScene,
  generateCharacterVideo,
  generateSceneVideo,
  generateCharacterImage,
  generateSceneImage,
  cameraMovement,
  professionalCamera,
  customAgent,
  canvasNode,
  rhApp,
  rhComfy,
  jimengSuperResolution,
  tableEditorNode,
  storyboardChartNode,
  doodleCanvas,
  inpaintCrop,
  inpaintStitch,
] as const satisfies readonly NodeDefinition[];

export type NodeTypeId = (typeof NODE_DEFINITIONS)[number]["type"];

const BY_TYPE: ReadonlyMap<string, NodeDefinition> = new Map(NODE_DEFINITIONS.map((d) => [d.type, d]));

export function nodeDefinition(type: string): NodeDefinition | undefined {
  return BY_TYPE.get(type);
}

/** The ids of the types for which `test` holds, for the rules that ask "is this one of those types". */
export function typesWhere(test: (definition: NodeDefinition) => boolean): ReadonlySet<string> {
  return new Set(NODE_DEFINITIONS.filter(test).map((d) => d.type));
}
