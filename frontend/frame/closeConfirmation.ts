// The page's answer to the window's close request: ask before losing unsaved work, then close.
import { useEffect, useRef } from "react";
import type { EditorStore } from "../editor/store";
import { askDialog, destroyCurrentWindow, errorText, isDesktop, onCloseRequested } from "../shell";

export const UNSAVED_WARNING_MS = 300_000;

export const CLOSE_DIALOG_OPTIONS = { title: "确认关闭", kind: "warning", okLabel: "关闭", cancelLabel: "取消" } as const;

export type CloseDecision = { ask: false } | { ask: true; message: string };

/** `lastSaveTime` is the last successful autosave of this run, or null. */
export function closeDecision(nodeCount: number, lastSaveTime: number | null, now: number): CloseDecision {
  if (nodeCount <= 0) return { ask: false };
  if (lastSaveTime !== null && now - lastSaveTime <= UNSAVED_WARNING_MS) return { ask: false };
  const hint = lastSaveTime === null ? "你还没有保存过工作流！" : "建议先保存工作流。";
  return { ask: true, message: `画布上有 ${nodeCount} 个节点，确定要关闭吗？\n\n${hint}` };
}

export function runsInDesktopShell(): boolean {
  return isDesktop() || (typeof location !== "undefined" && location.protocol === "corvalendix:");
}

export interface CloseHandlerDeps {
  nodeCount(): number;
  lastSaveTime(): number | null;
  ask(message: string): Promise<boolean>;
  destroy(): Promise<void>;
  now?: () => number;
}

/** One handler per window; a second request while the question is open does nothing. */
export function createCloseHandler(deps: CloseHandlerDeps): () => Promise<void> {
  let asking = false;
  const destroy = () =>
    deps.destroy().catch((e: unknown) => console.error("[App] 关闭窗口失败:", errorText(e)));
  return async () => {
    if (asking) return;
    const decision = closeDecision(deps.nodeCount(), deps.lastSaveTime(), (deps.now ?? Date.now)());
    if (!decision.ask) return destroy();
    asking = true;
    let ok: boolean;
    try {
      ok = await deps.ask(decision.message);
    } catch (e) {
      // A dialog that cannot be shown must not trap the user in the window.
      console.error("Dialog error:", e);
      asking = false;
      return destroy();
    }
    if (ok) return destroy();
    asking = false;
  };
}

/** Reads the node count and the last autosave from the editor store at the moment of the request. */
export function useCloseConfirmation(store: EditorStore): void {
  const installed = useRef(false);
  useEffect(() => {
    if (!runsInDesktopShell() || installed.current) return;
    installed.current = true;
    const handler = createCloseHandler({
      nodeCount: () => store.getState().nodes.length,
      lastSaveTime: () => store.getState().lastAutoSaveTime,
      ask: (message) => askDialog(message, CLOSE_DIALOG_OPTIONS),
      destroy: destroyCurrentWindow,
    });
    let live = true;
    let stop: (() => void) | undefined;
    onCloseRequested(() => void handler()).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      (e: unknown) => console.error("Setup failed:", e),
    );
    return () => {
      live = false;
      installed.current = false;
      stop?.();
    };
  }, [store]);
}
