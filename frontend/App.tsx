import { useCallback, useEffect, useRef, useState, type DragEvent } from "react";
import { CanvasPage } from "./canvas/CanvasPage";
import type { Point } from "./canvas/types";
import { handleCanvasDrop } from "./frame/canvasDrop";
import { useCloseConfirmation } from "./frame/closeConfirmation";
import { pushFrameErrorFilter } from "./frame/consoleFilter";
import { useGenerationHistory } from "./frame/generationHistory";
import { useFrameDocument } from "./frame/useFrameDocument";
import { assetStore } from "./media";
import { errorText, getVersion, listen } from "./shell";

type VersionState =
  | { status: "pending" }
  | { status: "ready"; version: string }
  | { status: "failed"; error: string };

// Lets end-to-end tests prove that a shell event reaches the page.
const PING_EVENT = "corvalendix:ping";

export function App() {
  const [version, setVersion] = useState<VersionState>({ status: "pending" });
  const [lastEvent, setLastEvent] = useState<string>("");
  const doc = useFrameDocument();
  const { history } = useGenerationHistory();
  // The autosave service reports here once it exists; until then nothing counts as saved.
  const lastSaveTimeRef = useRef<number | null>(null);
  useCloseConfirmation(doc.nodesRef, lastSaveTimeRef);

  useEffect(() => pushFrameErrorFilter(), []);

  useEffect(() => {
    document.documentElement.classList.add("theme-dark");
    document.documentElement.classList.remove("theme-light");
    document.body.style.background = "#09090b";
    document.documentElement.style.setProperty("--app-doodle-cursor", `url("${new URL("doodle-cursor.svg", document.baseURI).href}") 16 16`);
  }, []);

  const { appendNodes, nodesRef } = doc;
  const { setSelectedNodeId } = doc.canvas;
  const onCanvasDrop = useCallback(
    (e: DragEvent, at: Point) => {
      handleCanvasDrop(e, at, { nodes: () => nodesRef.current, appendNodes, setSelectedNodeId, store: assetStore }).catch((err: unknown) =>
        console.error("[App] 画布拖放失败:", err),
      );
    },
    [appendNodes, nodesRef, setSelectedNodeId],
  );

  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion({ status: "ready", version: v }),
      (e: unknown) => live && setVersion({ status: "failed", error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let live = true;
    listen<unknown>(PING_EVENT, (payload) => setLastEvent(JSON.stringify(payload) ?? "null")).then(
      (stop) => {
        // The effect may already be cleaned up (strict mode runs it twice).
        if (live) unlisten = stop;
        else stop();
      },
      (e: unknown) => console.error(`[App] listen ${PING_EVENT} failed:`, errorText(e)),
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  return (
    <main className="relative h-screen w-screen overflow-hidden bg-zinc-950 font-sans text-zinc-200">
      <CanvasPage {...doc.canvas} onCanvasDrop={onCanvasDrop} />
      <div className="pointer-events-none absolute top-2.5 right-3 z-50 flex items-center gap-3 rounded-md border border-zinc-800/80 bg-zinc-900/80 px-2.5 py-1 text-[11px] text-zinc-500">
        <span data-testid="app-version" className={version.status === "failed" ? "text-red-400" : "text-zinc-300"}>
          {version.status === "pending" && "正在连接…"}
          {version.status === "ready" && `Corvalendix ${version.version}`}
          {version.status === "failed" && version.error}
        </span>
        <span data-testid="history-count" className="hidden">{history.length}</span>
        <span>
          最近事件：<code data-testid="last-event" className="text-zinc-300">{lastEvent}</code>
        </span>
      </div>
    </main>
  );
}
