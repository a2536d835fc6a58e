// The script writer's canvas exports: text nodes appended to the document, without connections
// and without touching the selection.
import type { NodeRecord } from "../canvas/types";
import { episodeListNodes, episodeTag, extractionItemNode, sceneConceptNode, sceneShotNode, textNodesFrom, mathRandomPair, type RandomPair, type TextNodeSpec } from "../nodes/story/scriptWriter/exports";
import type { ScriptEpisode } from "../nodes/story/scriptWriter/types";
import type { ScriptWriterExports } from "../panels/scriptWriter/panelTypes";

export interface ScriptWriterExportDeps {
  appendNodes(added: readonly NodeRecord[]): void;
  generateId(): string;
  /** The current project's episodes, for the episode tag of scene exports. */
  episodes(): readonly ScriptEpisode[];
  random?: RandomPair;
}

export function scriptWriterExports(deps: ScriptWriterExportDeps): ScriptWriterExports {
  const random = deps.random ?? mathRandomPair;
  const append = (specs: readonly TextNodeSpec[]) => {
    if (specs.length > 0) deps.appendNodes(textNodesFrom(specs, deps.generateId));
  };
  return {
    onExportToCanvas: (episodes) => append(episodeListNodes(episodes)),
    onExportItemToCanvas: (item, kind) => append([extractionItemNode(item, kind, random)]),
    onExportSceneToCanvas: (episodeId, scene, grid = 25) => {
      const spec = sceneConceptNode(episodeTag(deps.episodes(), episodeId), scene, grid, random);
      if (spec) append([spec]);
    },
    onExportShotToCanvas: (episodeId, sceneNumber, prompt) => append([sceneShotNode(episodeTag(deps.episodes(), episodeId), sceneNumber, prompt, random)]),
  };
}
