// What the script writer panel receives besides the script writer itself.
import type { ExtractionItem } from "../../nodes/story/scriptWriter/exports";
import type { ConceptGrid, ExtractionKind, ScriptEpisode, ScriptScene, ScriptWriter } from "../../nodes/story/scriptWriter/types";

/** The four canvas exports the frame carries out. */
export interface ScriptWriterExports {
  onExportToCanvas(episodes: readonly ScriptEpisode[]): void;
  onExportItemToCanvas(item: ExtractionItem, kind: ExtractionKind): void;
  onExportSceneToCanvas(episodeId: string, scene: ScriptScene, grid?: ConceptGrid): void;
  onExportShotToCanvas(episodeId: string, sceneNumber: number, prompt: string): void;
}

export type StyleTarget = "concept" | "extraction";

export type PanelDialog =
  | { kind: "scenes"; episodeId: string }
  | { kind: "episode"; episodeId: string }
  | { kind: "settings" }
  | { kind: "styleAssistant"; target: StyleTarget }
  | { kind: "styleManager"; target: StyleTarget };

export interface TabProps {
  sw: ScriptWriter;
  exports: ScriptWriterExports;
  isDark: boolean;
  openDialog(dialog: PanelDialog): void;
}
