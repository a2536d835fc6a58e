// The reference library as React state: one library per mount, favourites read at once and the
// stored folders listed once in the desktop app.
import { useEffect, useState, useSyncExternalStore } from "react";
import { isDesktop } from "../../shell";
import { PoseReferenceLibrary, type PoseLibraryState } from "./poseLibrary";

export type { PoseDataSource, PoseReferenceItem } from "./poseLibrary";

type Operations = Pick<
  PoseReferenceLibrary,
  | "setDataSource" | "connectEagle" | "switchEagleFolder" | "switchToLocal" | "toggleFavorite" | "chooseFolder" | "switchFolder"
  | "removeCurrentFolder" | "loadStored" | "setItemsFromFiles" | "clearFolder" | "getPreviewUrl" | "getInsertUrl" | "insertUrlById"
>;

export interface PoseReferenceLibraryApi extends Omit<PoseLibraryState, "currentPath">, Operations {
  isVelmik: boolean;
  folderPath: string | null;
  currentPath: string | null;
}

export function usePoseReferenceLibrary(): PoseReferenceLibraryApi {
  const [library] = useState(() => new PoseReferenceLibrary());
  const state = useSyncExternalStore(library.subscribe, library.getState);
  const desktop = isDesktop();
  useEffect(() => {
    if (desktop) void library.loadStored();
  }, [desktop, library]);
  return {
    ...state,
    isVelmik: desktop,
    folderPath: state.currentPath,
    setDataSource: library.setDataSource,
    connectEagle: library.connectEagle,
    switchEagleFolder: library.switchEagleFolder,
    switchToLocal: library.switchToLocal,
    toggleFavorite: library.toggleFavorite,
    chooseFolder: library.chooseFolder,
    switchFolder: library.switchFolder,
    removeCurrentFolder: library.removeCurrentFolder,
    loadStored: library.loadStored,
    setItemsFromFiles: library.setItemsFromFiles,
    clearFolder: library.clearFolder,
    getPreviewUrl: library.getPreviewUrl,
    getInsertUrl: library.getInsertUrl,
    insertUrlById: library.insertUrlById,
  };
}
