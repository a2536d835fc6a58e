// The frame's project input and output: the backend's "project-progress" events, saving the
// selection or a group as a workflow file, and merging a workflow file into the canvas.
import { groupWorkflowFileName } from "../canvas/groups";
import { useCallback, useEffect, useMemo } from "react";
import type { EditorStore } from "../editor/store";
import type { LibraryEntry, Setter } from "../editor/types";
import { generateId as newId } from "../common/ids";
import { serializeProjectData } from "../media/blobSerialization";
import { convertUrlsToDataURLs, countUrls } from "../media/urlConversion";
import { errorText, isDesktop, listen, openDialog, readTextFile, saveFileAs } from "../shell";
import {
  blankInertMedia,
  groupWorkflowFile,
  mergeCharacterEntries,
  mergeWorkflowFile,
  parseWorkflowText,
  pickGroup,
  pickSelection,
  PRESERVED_MEDIA_FIELDS,
  selectionFileName,
  selectionIds,
  selectionWorkflowFile,
  WORKFLOW_FILE_FILTER,
  workflowFileText,
} from "./workflowFiles";

/** Percent, message and kind of a long project operation; 0 hides, a negative percent is a failure. */
export type ProjectIOProgress = (percent: number, message: string, type?: "import" | "export") => void;

interface ProgressEventPayload {
  percent?: unknown;
  message?: unknown;
}

const bytesOf = (text: string): Uint8Array => new TextEncoder().encode(text);

/** Saves one group as a "2.0" workflow file; resolves false when the dialog was cancelled. */
export async function exportGroupWorkflow(store: EditorStore, groupId: string): Promise<boolean> {
  const picked = pickGroup(store.getState(), groupId);
  if (!picked) {
    console.warn("[Workflow] 未找到分组:", groupId);
    return false;
  }
  const { data, stats } = await serializeProjectData({ nodes: picked.nodes, connections: picked.connections });
  const file = groupWorkflowFile(picked.group, data.nodes, data.connections, stats.converted);
  return saveFileAs(groupWorkflowFileName(picked.group.name), bytesOf(workflowFileText(file)), WORKFLOW_FILE_FILTER);
}

/** Saves the selection as a "1.0" workflow file; nothing happens without a selection. */
export async function saveSelectedWorkflow(store: EditorStore, closeMenu: () => void): Promise<boolean> {
  const state = store.getState();
  const ids = selectionIds(state.selectedNodeIds, state.selectedNodeId);
  if (!ids) return false;
  const part = pickSelection(state, ids);
  const nodes = await convertUrlsToDataURLs(part.nodes, 0, undefined, undefined, undefined, {
    preserveOriginalFields: PRESERVED_MEDIA_FIELDS,
  });
  closeMenu();
  const file = selectionWorkflowFile({ ...part, nodes });
  return saveFileAs(selectionFileName(), bytesOf(workflowFileText(file)), WORKFLOW_FILE_FILTER);
}

/** Lets the user pick a ".json" file; its text, or null when nothing was picked. */
async function pickWorkflowText(): Promise<string | null> {
  if (isDesktop()) {
    const path = await openDialog({ filters: [{ name: WORKFLOW_FILE_FILTER.name, extensions: ["json"] }] });
    return path === null ? null : readTextFile(path);
  }
  return new Promise((resolve, reject) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = ".json";
    input.onchange = () => {
      const file = input.files?.[0];
      if (!file) return resolve(null);
      file.text().then(resolve, reject);
    };
    input.click();
  });
}

/** Merges a workflow file's text into the canvas of the store, in one update per list. */
/** Adds a file's characters to the library through its functional setter. */
export type CharacterMerge = (list: LibraryEntry[], setter: Setter<LibraryEntry[]>) => Promise<void>;

const appendCharacters: CharacterMerge = async (list, setter) => setter((lib) => mergeCharacterEntries(lib, list));

export async function importWorkflowText(store: EditorStore, text: string, onProgress: ProjectIOProgress, mergeCharacters: CharacterMerge = appendCharacters): Promise<void> {
  const file = parseWorkflowText(text);
  const merged = mergeWorkflowFile(file, newId);
  if (merged.skipped > 0) console.warn(`[Workflow] 跳过 ${merged.skipped} 个无效条目`);
  // Local files and local network addresses in a file from elsewhere are never read or fetched.
  const inert = blankInertMedia(merged.nodes);
  if (inert.count > 0) console.warn(`[Workflow] ${inert.count} 个本地或内网资源地址未加载`);
  let nodes = inert.value;
  const external = countUrls(nodes);
  if (external > 0) {
    onProgress(5, `检测到 ${external} 个外部资源，正在转换...`, "import");
    nodes = await convertUrlsToDataURLs(
      nodes,
      0,
      (p, message) => onProgress(5 + 0.1 * p, message, "import"),
      { count: external, current: 0 },
      undefined,
      { onFailedBehavior: "placeholder", silentFail: true },
    );
  }
  const state = store.getState();
  state.setNodes((ns) => [...ns, ...nodes]);
  state.setConnections((cs) => [...cs, ...merged.connections]);
  if (merged.groups) {
    const groups = merged.groups;
    state.setGroups((gs) => [...gs, ...groups]);
  }
  if (merged.characters) {
    const characters = blankInertMedia(merged.characters).value;
    await mergeCharacters(characters, state.setCharacterLibrary);
  }
  onProgress(100, "加载完成！", "import");
  setTimeout(() => onProgress(0, "", "import"), 100);
}

export interface ProjectIOOptions {
  store: EditorStore;
  onProgress: ProjectIOProgress;
  /** Closes the selection context menu. */
  closeSelectionMenu(): void;
  mergeCharacters?: CharacterMerge;
}

export interface ProjectIO {
  handleSaveSelectedWorkflow(): void;
  handleImportWorkflow(): void;
  exportGroupWorkflow(groupId: string): Promise<boolean>;
}

export function useProjectIO({ store, onProgress, closeSelectionMenu, mergeCharacters }: ProjectIOOptions): ProjectIO {
  // The backend's export and import report through one event for the page's whole life.
  useEffect(() => {
    let live = true;
    let stop: (() => void) | undefined;
    listen<ProgressEventPayload>("project-progress", (p) => {
      if (typeof p?.percent === "number") onProgress(p.percent, typeof p.message === "string" ? p.message : "");
    })
      .then((unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      })
      .catch((e: unknown) => console.error("[ProjectIO] 无法监听项目进度:", errorText(e)));
    return () => {
      live = false;
      stop?.();
    };
  }, [onProgress]);

  const handleSaveSelectedWorkflow = useCallback(() => {
    saveSelectedWorkflow(store, closeSelectionMenu).catch((e: unknown) => console.error("[Workflow] 保存选取工作流失败:", errorText(e)));
  }, [store, closeSelectionMenu]);

  const handleImportWorkflow = useCallback(() => {
    pickWorkflowText()
      .then((text) => (text === null ? undefined : importWorkflowText(store, text, onProgress, mergeCharacters)))
      .catch((e: unknown) => {
        console.error("[Workflow] 导入工作流失败:", errorText(e));
        onProgress(0, "", "import");
      });
  }, [store, onProgress, mergeCharacters]);

  return useMemo(
    () => ({ handleSaveSelectedWorkflow, handleImportWorkflow, exportGroupWorkflow: (groupId: string) => exportGroupWorkflow(store, groupId) }),
    [handleSaveSelectedWorkflow, handleImportWorkflow, store],
  );
}
