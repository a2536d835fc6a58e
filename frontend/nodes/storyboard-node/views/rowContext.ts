// What every shot row reaches besides its six drawing inputs. Held in a ref the node refreshes
// on each render, so a new closure here never redraws a row.
import { createContext, useContext, type MutableRefObject } from "react";
import type { LightboxItem } from "../../../editor/types";
import type { LibraryEntry } from "../../../editor/types";
import type { StoryboardShot } from "../shots";

export type ShotDialog = "kling-subjects" | "kling-video" | "kling-images";

export interface RowServices {
  nodeId: string;
  updateShot(shotId: string, patch: Partial<StoryboardShot>): void;
  generateShot(shot: StoryboardShot): void;
  deleteShot(shotId: string): void;
  /** A blank shot directly after the one at this place. */
  insertAfter(index: number): void;
  setActiveShot(shotId: string): void;
  openShotDialog(kind: ShotDialog, shotId: string): void;
  /** An audio file chosen in a row waits for its segment in the node's picker. */
  pickAudio(shotId: string, file: File): void;
  showInLightbox(item: LightboxItem): void;
  characterLibrary: readonly LibraryEntry[];
  klingSubjectLibrary: readonly LibraryEntry[];
}

export const RowServicesContext = createContext<MutableRefObject<RowServices> | null>(null);

export function useRowServices(): MutableRefObject<RowServices> {
  const ref = useContext(RowServicesContext);
  if (!ref) throw new Error("shot rows need the storyboard's row services");
  return ref;
}
