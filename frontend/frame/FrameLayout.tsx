// The elements around the canvas, in drawing order, each group placed by App between the
// top bar, the tool bars and the canvas area. Every panel is code-split and has its own
// suspense boundary, so one loading panel never hides another.
import { Suspense, useMemo, type ReactNode, type RefObject } from "react";
import { ProgressOverlay } from "../panels/ProgressOverlay";
import { ToastContainer } from "../panels/ToastContainer";
import { isDesktop } from "../shell";
import { alignNodes, type AlignMode } from "./alignment";
import type { HistoryItem, HistoryUpdate } from "./generationHistory";
import * as P from "./lazyPanels";
import { lightboxItemToShow } from "./lightbox";
import { handleSkillToWorkflowCreate } from "./placementActions";
import { downloadOverlay } from "./downloadState";
import { SaveIndicator } from "./saveIndicator";
import type { FrameLayout } from "./useFrameLayout";
import type { FrameDocument } from "./useFrameDocument";

export interface FrameLayoutContext {
  isDark: boolean;
  doc: FrameDocument;
  history: HistoryItem[];
  setHistory(update: HistoryUpdate): void;
  projectName: string;
  setProjectName(name: string): void;
  canvasRef: RefObject<HTMLDivElement>;
  generateId(): string;
  /** History panel actions: jump to the node an item came from, cut a Midjourney grid again. */
  onLocateToNode?(item: HistoryItem): void;
  handleRefreshMjImage?(item: HistoryItem): void;
  /** The lightbox's send-to-canvas: the pictures become image nodes, stored first. */
  onSendToCanvas?(urls: string[]): void;
}

interface SectionProps {
  layout: FrameLayout;
  ctx: FrameLayoutContext;
}

const Slot = ({ children }: { children: ReactNode }) => <Suspense fallback={null}>{children}</Suspense>;

export function FrameProgressLayer({ layout, ctx }: SectionProps) {
  const io = layout.projectProgress.state;
  const dl = layout.download.downloadState;
  const dlOverlay = downloadOverlay(dl);
  return (
    <>
      <ProgressOverlay visible={io.visible} progress={io.progress} status={io.status} type={io.type} isDark={ctx.isDark} />
      {dlOverlay && (
        <ProgressOverlay visible progress={dlOverlay.progress} status={dlOverlay.status} type="export" isDark={ctx.isDark} {...(dl.cancel ? { onCancel: dl.cancel } : {})} />
      )}
      <SaveIndicator state={layout.saveIndicator.state} isDark={ctx.isDark} />
    </>
  );
}

export function FrameSidePanels({ layout, ctx }: SectionProps) {
  const { flags, setFlag, poseLibraryOpen, poseLibraryFloating, setPoseLibraryOpen, setPoseLibraryFloating } = layout.panels;
  const { isDark } = ctx;
  const toastSuccess = layout.toast.success;
  const toastError = layout.toast.error;
  return (
    <>
      <Slot>
        <P.HistoryPanel
          isDark={isDark}
          isOpen={flags.historyOpen}
          onClose={() => {
            console.log("[App] 关闭历史记录面板");
            setFlag("historyOpen", false);
          }}
          isFloating={flags.historyFloating}
          onFloat={() => setFlag("historyFloating", true)}
          onDock={() => setFlag("historyFloating", false)}
          history={ctx.history}
          setHistory={ctx.setHistory}
          setLightboxItem={layout.lightbox.setLightboxItem}
          setLightboxOpen={layout.lightbox.setLightboxOpen}
          onOpenBatchManage={() => setFlag("batchManageOpen", true)}
          setHistoryContextMenu={layout.menus.setHistoryContextMenu}
          onLocateToNode={ctx.onLocateToNode}
          handleRefreshMjImage={ctx.handleRefreshMjImage}
        />
      </Slot>
      {flags.charactersOpen && (
        <Slot>
          <P.CharacterLibraryPanel
            isDark={isDark}
            onClose={() => {
              console.log("[App] 关闭角色库面板");
              setFlag("charactersOpen", false);
            }}
            onCreate={() => setFlag("createCharacterOpen", true)}
          />
        </Slot>
      )}
      {poseLibraryOpen && (
        <Slot>
          <P.ReferenceBrowserPanel
            isDark={isDark}
            onClose={() => setPoseLibraryOpen(false)}
            isFloating={poseLibraryFloating}
            onFloat={() => setPoseLibraryFloating(true)}
            onDock={() => setPoseLibraryFloating(false)}
            isDesktop={isDesktop()}
          />
        </Slot>
      )}
      {flags.projectPanelOpen && (
        <Slot>
          <P.ProjectPanel isDark={isDark} onClose={() => setFlag("projectPanelOpen", false)} toastSuccess={toastSuccess} toastError={toastError} />
        </Slot>
      )}
      {flags.rhAppLibraryOpen && (
        <Slot>
          <P.RhAppLibraryPanel isDark={isDark} onClose={() => setFlag("rhAppLibraryOpen", false)} />
        </Slot>
      )}
      {flags.klingSubjectsOpen && (
        <Slot>
          <P.KlingSubjectLibraryPanel
            isDark={isDark}
            onClose={() => {
              console.log("[App] 关闭可灵主体库面板");
              setFlag("klingSubjectsOpen", false);
            }}
            onCreate={() => setFlag("klingCreatorOpen", true)}
          />
        </Slot>
      )}
      {flags.seedanceRolesOpen && (
        <Slot>
          <P.SeedanceRoleLibraryPanel isDark={isDark} onClose={() => setFlag("seedanceRolesOpen", false)} />
        </Slot>
      )}
      {flags.scriptWriterOpen && (
        <Slot>
          <P.ScriptWriterPanel
            isDark={isDark}
            onClose={() => setFlag("scriptWriterOpen", false)}
            isFloating={flags.scriptWriterFloating}
            onFloat={() => setFlag("scriptWriterFloating", true)}
            onDock={() => setFlag("scriptWriterFloating", false)}
          />
        </Slot>
      )}
    </>
  );
}

export const CANVAS_FADE_MS = 500;

/** The canvas area fades in shortly after mount. */
export function FrameCanvasArea({ visible, children }: { visible: boolean; children: ReactNode }) {
  return (
    <div
      className="absolute inset-0"
      data-testid="canvas-area"
      style={{ opacity: visible ? 1 : 0, transition: `opacity ${CANVAS_FADE_MS}ms ease` }}
    >
      {children}
    </div>
  );
}

export function FrameDialogs({ layout, ctx }: SectionProps) {
  const { flags, setFlag, skillToWorkflowText, openSkillToWorkflow } = layout.panels;
  const { isDark, doc } = ctx;
  const c = doc.canvas;
  const m = layout.menus;
  const lb = layout.lightbox;
  const toastSuccess = layout.toast.success;
  const toastError = layout.toast.error;
  const nodeAccess = { nodes: c.nodes, setNodes: c.setNodes, generateId: ctx.generateId };
  return (
    <>
      <Slot>
        <P.ChatPanel
          isDark={isDark}
          isOpen={flags.chatOpen}
          onClose={() => setFlag("chatOpen", false)}
          isFloating={flags.chatFloating}
          onFloat={() => setFlag("chatFloating", true)}
          onDock={() => setFlag("chatFloating", false)}
          onSkillToWorkflow={openSkillToWorkflow}
        />
      </Slot>
      {m.selectionContextMenu.visible && (
        <Slot>
          <P.SelectionContextMenu
            isDark={isDark}
            selectionContextMenu={m.selectionContextMenu}
            setSelectionContextMenu={m.setSelectionContextMenu}
            selectedNodeIds={c.selectedNodeIds}
            selectedNodeId={c.selectedNodeId}
            nodes={c.nodes}
          />
        </Slot>
      )}
      {m.previewContextMenu.visible && (
        <Slot>
          <P.PreviewContextMenu
            isDark={isDark}
            {...nodeAccess}
            previewContextMenu={m.previewContextMenu}
            setPreviewContextMenu={m.setPreviewContextMenu}
            setCroppingNodeId={m.setCroppingNodeId}
            view={c.view}
            selectedNodeIds={c.selectedNodeIds}
            setConnections={c.setConnections}
            history={ctx.history}
            setHistory={ctx.setHistory}
            setLightboxItem={lb.setLightboxItem}
            setLightboxOpen={lb.setLightboxOpen}
            toastSuccess={toastSuccess}
            toastError={toastError}
          />
        </Slot>
      )}
      {m.inputImageContextMenu.visible && (
        <Slot>
          <P.ImageInputContextMenu
            isDark={isDark}
            {...nodeAccess}
            inputImageContextMenu={m.inputImageContextMenu}
            setInputImageContextMenu={m.setInputImageContextMenu}
            setCroppingNodeId={m.setCroppingNodeId}
            selectedNodeIds={c.selectedNodeIds}
            setConnections={c.setConnections}
            setHistory={ctx.setHistory}
            setLightboxItem={lb.setLightboxItem}
            setLightboxOpen={lb.setLightboxOpen}
            toastError={toastError}
          />
        </Slot>
      )}
      {flags.batchManageOpen && (
        <Slot>
          <P.BatchManageDialog
            isDark={isDark}
            isOpen
            onClose={() => setFlag("batchManageOpen", false)}
            history={ctx.history}
            setHistory={ctx.setHistory}
            setLightboxItem={lb.setLightboxItem}
            toastSuccess={toastSuccess}
            toastError={toastError}
          />
        </Slot>
      )}
      {flags.skillToWorkflowOpen && (
        <Slot>
          <P.SkillToWorkflowDialog
            isDark={isDark}
            isOpen
            onClose={() => setFlag("skillToWorkflowOpen", false)}
            initialText={skillToWorkflowText}
            toastError={toastError}
            onCreate={(workflow) =>
              handleSkillToWorkflowCreate(workflow, {
                nodes: () => ctx.doc.nodesRef.current,
                view: () => ctx.doc.viewRef.current,
                appendNodes: ctx.doc.appendNodes,
                setConnections: ctx.doc.canvas.setConnections,
                setGroups: ctx.doc.canvas.setGroups,
                generateId: ctx.generateId,
                success: toastSuccess,
                closeDialog: () => setFlag("skillToWorkflowOpen", false),
              })
            }
          />
        </Slot>
      )}
      {flags.createCharacterOpen && (
        <Slot>
          <P.CreateCharacterDialog isDark={isDark} isOpen onClose={() => setFlag("createCharacterOpen", false)} history={ctx.history} />
        </Slot>
      )}
      {flags.klingCreatorOpen && (
        <Slot>
          <P.KlingSubjectCreator
            isDark={isDark}
            isOpen
            onClose={() => setFlag("klingCreatorOpen", false)}
            history={ctx.history}
            onToast={(type, message) => (type === "success" || type === "info" ? toastSuccess(message) : toastError(message))}
          />
        </Slot>
      )}
      {flags.settingsOpen && (
        <Slot>
          <P.SettingsPanel isDark={isDark} isOpen onClose={() => setFlag("settingsOpen", false)} showBaseUrl showAllModelGroups />
        </Slot>
      )}
      {flags.storageManageOpen && (
        <Slot>
          <P.StorageDialog isDark={isDark} isOpen onClose={() => setFlag("storageManageOpen", false)} nodes={c.nodes} history={ctx.history} setHistory={ctx.setHistory} />
        </Slot>
      )}
      {flags.projectExportOpen && (
        <Slot>
          <P.ProjectExportDialog
            isDark={isDark}
            isOpen
            onClose={() => setFlag("projectExportOpen", false)}
            projectName={ctx.projectName}
            setProjectName={ctx.setProjectName}
            nodes={c.nodes}
            setNodes={c.setNodes}
            connections={c.connections}
            setConnections={c.setConnections}
            groups={c.groups}
            setGroups={c.setGroups}
            canvasTextBoxes={doc.canvasTextBoxes}
            setCanvasTextBoxes={doc.setCanvasTextBoxes}
            canvasDoodleStrokes={doc.canvasDoodleStrokes}
            setCanvasDoodleStrokes={doc.setCanvasDoodleStrokes}
            selectedNodeIds={c.selectedNodeIds}
            view={c.view}
            setView={c.setView}
            history={ctx.history}
            setHistory={ctx.setHistory}
          />
        </Slot>
      )}
      {m.historyContextMenu.visible && (
        <Slot>
          <P.HistoryContextMenu
            isDark={isDark}
            {...nodeAccess}
            historyContextMenu={m.historyContextMenu}
            setHistoryContextMenu={m.setHistoryContextMenu}
            view={c.view}
            selectedNodeId={c.selectedNodeId}
            canvasRef={ctx.canvasRef}
            toastSuccess={toastSuccess}
            toastError={toastError}
          />
        </Slot>
      )}
      {m.frameContextMenu.visible && (
        <Slot>
          <P.FrameContextMenu
            isDark={isDark}
            {...nodeAccess}
            frameContextMenu={m.frameContextMenu}
            setFrameContextMenu={m.setFrameContextMenu}
            view={c.view}
            selectedNodeId={c.selectedNodeId}
            updateNode={doc.updateNode}
          />
        </Slot>
      )}
    </>
  );
}

export function FrameOverlays({ layout, ctx }: SectionProps) {
  const { flags, setFlag } = layout.panels;
  const lb = layout.lightbox;
  // Memoised so an invalid item warns once, not on every render.
  const shown = useMemo(() => lightboxItemToShow(lb.lightboxItem, lb.lightboxOpen), [lb.lightboxItem, lb.lightboxOpen]);
  const c = ctx.doc.canvas;
  const onAlign = (mode: AlignMode) => c.setNodes((ns) => alignNodes(ns, c.selectedNodeIds, c.selectedNodeId, mode));
  return (
    <>
      {shown && (
        <Slot>
          <P.Lightbox item={shown} onClose={lb.closeLightbox} isCanvasFullscreen={lb.isCanvasFullscreen} canvasRef={ctx.canvasRef} onSendToCanvas={ctx.onSendToCanvas} />
        </Slot>
      )}
      <ToastContainer toasts={layout.toast.toasts} onClose={layout.toast.removeToast} isDark={ctx.isDark} />
      <Slot>
        <P.HelpOverlay isDark={ctx.isDark} />
      </Slot>
      <Slot>
        <P.AlignmentTool isDark={ctx.isDark} visible={flags.alignVisible} onVisibleChange={(v) => setFlag("alignVisible", v)} onAlign={onAlign} />
      </Slot>
      <Slot>
        <P.PerformanceMonitor isDark={ctx.isDark} totalNodes={c.nodes.length} lightboxOpen={lb.lightboxOpen} />
      </Slot>
    </>
  );
}
