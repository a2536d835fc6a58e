// The elements around the canvas, in drawing order, each group placed by App between the
// top bar, the tool bars and the canvas area. The panels, dialogs, menus and overlays come from
// the panel table; the frame builds the context their records read.
import { Fragment, type ReactNode } from "react";
import type { PanelContext, PanelSwitch } from "../panels/panelContext";
import { isPanelMounted, type PanelSection } from "../panels/panelRecord";
import { PANEL_TABLE } from "../panels/panelTable";
import { ProgressOverlay } from "../panels/ProgressOverlay";
import { alignNodes } from "../canvas/alignment";
import { lightboxItemToShow, type LightboxItem } from "./lightbox";
import { handleSkillToWorkflowCreate } from "./placementActions";
import { librarySendActions } from "./librarySends";
import { storedPictureUrl } from "../panels/libraries/seedance/seedanceRoles";
import { downloadOverlay } from "./downloadState";
import { SaveIndicator } from "./saveIndicator";
import type { FrameLayout } from "./useFrameLayout";
import type { FrameDocument } from "./useFrameDocument";

/** What App hands the sections besides the layout state; the panel context is built from both. */
export interface FrameLayoutContext
  extends Pick<
    PanelContext,
    "isDark" | "history" | "setHistory" | "projectName" | "setProjectName" | "canvasRef" | "generateId" | "onLocateToNode" | "handleRefreshMjImage" | "onSendToCanvas"
    | "apiSettings" | "autoSave" | "handleSaveSelectedWorkflow" | "runExpandImage" | "imageConfigs" | "setChatFiles" | "poseLibrary" | "onReferenceInsert"
    | "scriptWriter" | "scriptWriterExports" | "secureMediaAddress" | "projectPanel" | "onRhFillToNode"
    | "addNode" | "taskRefresh"
    | "chat"
  > {
  doc: FrameDocument;
}

interface SectionProps {
  layout: FrameLayout;
  ctx: FrameLayoutContext;
}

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

// One entry shared by the sections, so an invalid item warns once, not on every render.
let lastLightbox: { item: LightboxItem | null; open: boolean; shown: LightboxItem | null } | null = null;
function shownLightboxItem(item: LightboxItem | null, open: boolean): LightboxItem | null {
  if (!lastLightbox || lastLightbox.item !== item || lastLightbox.open !== open) lastLightbox = { item, open, shown: lightboxItemToShow(item, open) };
  return lastLightbox.shown;
}

export function framePanelContext({ layout, ctx }: SectionProps): PanelContext {
  const p = layout.panels;
  const { doc } = ctx;
  const c = doc.canvas;
  const lb = layout.lightbox;
  const setSwitch = (name: PanelSwitch, value: boolean) => {
    if (name === "poseLibraryOpen") p.setPoseLibraryOpen(value);
    else if (name === "poseLibraryFloating") p.setPoseLibraryFloating(value);
    else p.setFlag(name, value);
  };
  return {
    isDark: ctx.isDark,
    switches: { ...p.flags, poseLibraryOpen: p.poseLibraryOpen, poseLibraryFloating: p.poseLibraryFloating },
    setSwitch,
    skillToWorkflowText: p.skillToWorkflowText,
    openSkillToWorkflow: p.openSkillToWorkflow,
    toastSuccess: layout.toast.success,
    toastError: layout.toast.error,
    toasts: layout.toast.toasts,
    removeToast: layout.toast.removeToast,
    menus: layout.menus,
    lightbox: {
      shown: shownLightboxItem(lb.lightboxItem, lb.lightboxOpen),
      open: lb.lightboxOpen,
      isCanvasFullscreen: lb.isCanvasFullscreen,
      setLightboxItem: lb.setLightboxItem,
      setLightboxOpen: lb.setLightboxOpen,
      close: lb.closeLightbox,
    },
    document: {
      nodes: c.nodes,
      setNodes: c.setNodes,
      connections: c.connections,
      setConnections: c.setConnections,
      groups: c.groups,
      setGroups: c.setGroups,
      canvasTextBoxes: doc.canvasTextBoxes,
      setCanvasTextBoxes: doc.setCanvasTextBoxes,
      canvasDoodleStrokes: doc.canvasDoodleStrokes,
      setCanvasDoodleStrokes: doc.setCanvasDoodleStrokes,
      selectedNodeIds: c.selectedNodeIds,
      selectedNodeId: c.selectedNodeId,
      view: c.view,
      setView: c.setView,
      updateNode: doc.updateNode,
    },
    history: ctx.history,
    setHistory: ctx.setHistory,
    projectName: ctx.projectName,
    setProjectName: ctx.setProjectName,
    canvasRef: ctx.canvasRef,
    generateId: ctx.generateId,
    onLocateToNode: ctx.onLocateToNode,
    handleRefreshMjImage: ctx.handleRefreshMjImage,
    onSendToCanvas: ctx.onSendToCanvas,
    apiSettings: ctx.apiSettings,
    autoSave: ctx.autoSave,
    handleSaveSelectedWorkflow: ctx.handleSaveSelectedWorkflow,
    runExpandImage: ctx.runExpandImage,
    imageConfigs: ctx.imageConfigs,
    setChatFiles: ctx.setChatFiles,
    poseLibrary: ctx.poseLibrary,
    onReferenceInsert: ctx.onReferenceInsert,
    scriptWriter: ctx.scriptWriter,
    scriptWriterExports: ctx.scriptWriterExports,
    secureMediaAddress: ctx.secureMediaAddress,
    projectPanel: ctx.projectPanel,
    onRhFillToNode: ctx.onRhFillToNode,
    addNode: ctx.addNode,
    taskRefresh: ctx.taskRefresh,
    chat: ctx.chat,
    setIsChatOpen: (open) => p.setFlag("chatOpen", open),
    onSkillToWorkflowCreate: (workflow) =>
      handleSkillToWorkflowCreate(workflow, {
        nodes: () => doc.nodesRef.current,
        view: () => doc.viewRef.current,
        appendNodes: doc.appendNodes,
        setConnections: c.setConnections,
        setGroups: c.setGroups,
        generateId: ctx.generateId,
        success: layout.toast.success,
        closeDialog: () => p.setFlag("skillToWorkflowOpen", false),
      }),
    onAlign: (mode) => c.setNodes((ns) => alignNodes(ns, c.selectedNodeIds, c.selectedNodeId, mode)),
    ...librarySendActions({
      nodes: () => doc.nodesRef.current,
      selection: () => ({ selectedNodeId: c.selectedNodeId, selectedNodeIds: c.selectedNodeIds }),
      view: () => doc.viewRef.current,
      canvas: () => ctx.canvasRef.current,
      storedPicture: storedPictureUrl,
      updateNode: doc.updateNode,
      appendNodes: doc.appendNodes,
      setConnections: c.setConnections,
      generateId: ctx.generateId,
      success: layout.toast.success,
      error: layout.toast.error,
    }),
  };
}

/** The table's records of one section, in table order. */
export function PanelLayer({ section, context }: { section: PanelSection; context: PanelContext }) {
  return (
    <>
      {PANEL_TABLE.map((r) => r.section === section && isPanelMounted(r, context) && <Fragment key={r.id}>{r.render(context)}</Fragment>)}
    </>
  );
}

const PanelSection = ({ section, ...props }: SectionProps & { section: PanelSection }) => <PanelLayer section={section} context={framePanelContext(props)} />;

export const FrameSidePanels = (props: SectionProps) => <PanelSection section="side" {...props} />;
export const FrameDialogs = (props: SectionProps) => <PanelSection section="dialogs" {...props} />;
export const FrameOverlays = (props: SectionProps) => <PanelSection section="overlays" {...props} />;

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
