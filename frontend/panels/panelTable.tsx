// Every panel, dialog, menu and overlay that the frame draws around the canvas, in drawing
// order. A new panel is its module and one record here.
import type { LibraryEntry } from "../editor/types";
import type { AddNodeRequest } from "../canvas/document";
import { isCanvasPanning } from "../media/useLazyContent";
import { isDesktop } from "../shell";
import type { PanelContext, PanelSwitch } from "./panelContext";
import { navigateLightbox } from "./lightbox/viewerState";
import { definePanel, type PanelRecord } from "./panelRecord";
import { ToastContainer } from "./ToastContainer";
import AddNodeMenu from "./addNodeMenu/AddNodeMenu";
import type { LightboxItem } from "../editor/types";

const closer = (c: PanelContext, flag: PanelSwitch, log?: string) => () => {
  if (log) console.log(log);
  c.setSwitch(flag, false);
};

const opener = (c: PanelContext, flag: PanelSwitch) => () => c.setSwitch(flag, true);

const floatingSwitches = (c: PanelContext, flag: PanelSwitch) => ({
  isFloating: c.switches[flag],
  onFloat: () => c.setSwitch(flag, true),
  onDock: () => c.setSwitch(flag, false),
});

const nodeAccess = (c: PanelContext) => ({ nodes: c.document.nodes, setNodes: c.document.setNodes, generateId: c.generateId });
const toasts = (c: PanelContext) => ({ toastSuccess: c.toastSuccess, toastError: c.toastError });
const modelAccess = (c: PanelContext) => ({ apiConfigs: c.apiSettings?.apiConfigs ?? [], globalApiKey: c.apiSettings?.globalApiKey ?? "" });
const chatSetters = (c: PanelContext) => ({
  setChatFiles: c.setChatFiles,
  setIsChatOpen: c.setIsChatOpen ?? ((open: boolean) => c.setSwitch("chatOpen", open)),
});
const lightboxSetters = (c: PanelContext) => ({ setLightboxItem: c.lightbox.setLightboxItem, setLightboxOpen: c.lightbox.setLightboxOpen });

export const PANEL_TABLE: readonly PanelRecord[] = [
  definePanel({
    id: "history-panel",
    section: "side",
    placement: "docked",
    flag: "historyOpen",
    floatingFlag: "historyFloating",
    keepMounted: true,
    preload: true,
    load: () => import("./HistoryPanel"),
    props: (c) => ({
      isDark: c.isDark,
      isOpen: c.switches.historyOpen,
      onClose: closer(c, "historyOpen", "[App] 关闭历史记录面板"),
      ...floatingSwitches(c, "historyFloating"),
      history: c.history,
      setHistory: c.setHistory,
      ...lightboxSetters(c),
      onOpenBatchManage: opener(c, "batchManageOpen"),
      setHistoryContextMenu: c.menus.setHistoryContextMenu,
      onLocateToNode: c.onLocateToNode,
      handleRefreshMjImage: c.handleRefreshMjImage,
      ...c.taskRefresh,
      canvasRef: c.canvasRef,
      view: c.document.view,
    }),
  }),
  definePanel({
    id: "character-library-panel",
    section: "side",
    placement: "docked",
    flag: "charactersOpen",
    // It slides in and out, so it stays mounted while closed.
    keepMounted: true,
    load: () => import("./CharacterLibraryPanel"),
    props: (c) => ({
      isDark: c.isDark, isOpen: c.switches.charactersOpen, onClose: closer(c, "charactersOpen", "[App] 关闭角色库面板"), onCreate: opener(c, "createCharacterOpen"),
    }),
  }),
  definePanel({
    id: "reference-browser-panel",
    section: "side",
    placement: "docked",
    flag: "poseLibraryOpen",
    floatingFlag: "poseLibraryFloating",
    load: () => import("./ReferenceBrowserPanel"),
    props: (c) => ({ isDark: c.isDark, onClose: closer(c, "poseLibraryOpen"), ...floatingSwitches(c, "poseLibraryFloating"), isDesktop: isDesktop(),
      library: c.poseLibrary, onInsert: c.onReferenceInsert }),
  }),
  definePanel({
    id: "project-panel",
    section: "side",
    placement: "docked",
    flag: "projectPanelOpen",
    load: () => import("./ProjectPanel"),
    props: (c) => ({ isDark: c.isDark, onClose: closer(c, "projectPanelOpen"), ...toasts(c), projectName: c.projectName, services: c.projectPanel }),
  }),
  definePanel({
    id: "rh-app-library-panel",
    section: "side",
    placement: "docked",
    flag: "rhAppLibraryOpen",
    load: () => import("./RhAppLibraryPanel"),
    props: (c) => ({ isDark: c.isDark, onClose: closer(c, "rhAppLibraryOpen"), onFillToNode: c.onRhFillToNode }),
  }),
  definePanel({
    id: "kling-subject-library-panel",
    section: "side",
    placement: "docked",
    flag: "klingSubjectsOpen",
    load: () => import("./KlingSubjectLibraryPanel"),
    props: (c) => ({
      isDark: c.isDark, onClose: closer(c, "klingSubjectsOpen", "[App] 关闭可灵主体库面板"), onCreate: opener(c, "klingCreatorOpen"),
      onSendToNode: (id: string, library: readonly LibraryEntry[]) => c.onSendKlingSubject?.(id, library),
    }),
  }),
  definePanel({
    id: "seedance-role-library-panel",
    section: "side",
    placement: "docked",
    flag: "seedanceRolesOpen",
    load: () => import("./SeedanceRoleLibraryPanel"),
    props: (c) => ({
      isDark: c.isDark, onClose: closer(c, "seedanceRolesOpen"),
      onSendToCanvas: (id: string, roles: readonly LibraryEntry[]) => c.onSendSeedanceRole?.(id, roles),
    }),
  }),
  definePanel({
    id: "script-writer-panel",
    section: "side",
    placement: "docked",
    flag: "scriptWriterOpen",
    floatingFlag: "scriptWriterFloating",
    load: () => import("./ScriptWriterPanel"),
    props: (c) => ({
      isDark: c.isDark,
      onClose: closer(c, "scriptWriterOpen"),
      ...floatingSwitches(c, "scriptWriterFloating"),
      scriptWriter: c.scriptWriter,
      exports: c.scriptWriterExports,
      toastError: c.toastError,
    }),
  }),
  // The chat sits at the right when docked, so it never takes the left side.
  definePanel({
    id: "chat-panel",
    section: "dialogs",
    placement: "floating",
    flag: "chatOpen",
    floatingFlag: "chatFloating",
    keepMounted: true,
    preload: true,
    load: () => import("./ChatPanel"),
    props: (c) => ({
      isDark: c.isDark,
      isOpen: c.switches.chatOpen,
      onClose: closer(c, "chatOpen"),
      ...floatingSwitches(c, "chatFloating"),
      onSkillToWorkflow: c.openSkillToWorkflow,
      chat: c.chat,
      apiConfigs: c.apiSettings?.apiConfigs,
      onOpenMedia: (item: LightboxItem) => {
        c.lightbox.setLightboxItem(item);
        c.lightbox.setLightboxOpen(true);
      },
    }),
  }),
  definePanel({
    id: "add-node-menu",
    section: "dialogs",
    placement: "menu",
    flag: (c) => c.menus.contextMenu.visible,
    // Drawn at once: it opens under the pointer on the double-click that asks for it.
    Component: AddNodeMenu,
    props: (c) => ({
      isDark: c.isDark,
      contextMenu: c.menus.contextMenu,
      setContextMenu: c.menus.setContextMenu,
      addNode: (req: AddNodeRequest) => c.addNode?.(req),
      nodes: c.document.nodes,
    }),
  }),
  definePanel({
    id: "selection-context-menu",
    section: "dialogs",
    placement: "menu",
    flag: (c) => c.menus.selectionContextMenu.visible,
    load: () => import("./SelectionContextMenu"),
    props: (c) => ({
      isDark: c.isDark,
      selectionContextMenu: c.menus.selectionContextMenu,
      setSelectionContextMenu: c.menus.setSelectionContextMenu,
      selectedNodeIds: c.document.selectedNodeIds,
      selectedNodeId: c.document.selectedNodeId,
      nodes: c.document.nodes,
      handleSaveSelectedWorkflow: c.handleSaveSelectedWorkflow,
      isPanning: isCanvasPanning(),
    }),
  }),
  definePanel({
    id: "preview-context-menu",
    section: "dialogs",
    placement: "menu",
    flag: (c) => c.menus.previewContextMenu.visible,
    // Its dialogs outlive the menu, so it stays mounted while closed.
    keepMounted: true,
    load: () => import("./PreviewContextMenu"),
    props: (c) => ({
      isDark: c.isDark,
      ...nodeAccess(c),
      previewContextMenu: c.menus.previewContextMenu,
      setPreviewContextMenu: c.menus.setPreviewContextMenu,
      setCroppingNodeId: c.menus.setCroppingNodeId,
      view: c.document.view,
      selectedNodeIds: c.document.selectedNodeIds,
      setConnections: c.document.setConnections,
      history: c.history,
      setHistory: c.setHistory,
      ...lightboxSetters(c),
      ...toasts(c),
      ...chatSetters(c),
      secureMediaAddress: c.secureMediaAddress,
      runExpandImage: c.runExpandImage,
      imageConfigs: c.imageConfigs ?? [],
    }),
  }),
  definePanel({
    id: "image-input-context-menu",
    section: "dialogs",
    placement: "menu",
    flag: (c) => c.menus.inputImageContextMenu.visible,
    // Its dialogs outlive the menu, so it stays mounted while closed.
    keepMounted: true,
    load: () => import("./ImageInputContextMenu"),
    props: (c) => ({
      isDark: c.isDark,
      ...nodeAccess(c),
      inputImageContextMenu: c.menus.inputImageContextMenu,
      setInputImageContextMenu: c.menus.setInputImageContextMenu,
      setCroppingNodeId: c.menus.setCroppingNodeId,
      selectedNodeIds: c.document.selectedNodeIds,
      setConnections: c.document.setConnections,
      setHistory: c.setHistory,
      ...lightboxSetters(c),
      toastError: c.toastError,
      runExpandImage: c.runExpandImage,
      imageConfigs: c.imageConfigs ?? [],
      setChatFiles: c.setChatFiles,
      setIsChatOpen: c.setIsChatOpen ?? ((open: boolean) => c.setSwitch("chatOpen", open)),
    }),
  }),
  definePanel({
    id: "batch-manage-dialog",
    section: "dialogs",
    placement: "overlay",
    flag: "batchManageOpen",
    load: () => import("./BatchManageDialog"),
    props: (c) => ({
      isDark: c.isDark,
      isOpen: true,
      onClose: closer(c, "batchManageOpen"),
      history: c.history,
      setHistory: c.setHistory,
      ...lightboxSetters(c),
      ...toasts(c),
    }),
  }),
  definePanel({
    id: "skill-to-workflow-dialog",
    section: "dialogs",
    placement: "overlay",
    flag: "skillToWorkflowOpen",
    load: () => import("./SkillToWorkflowDialog"),
    props: (c) => ({
      isDark: c.isDark,
      isOpen: true,
      onClose: closer(c, "skillToWorkflowOpen"),
      initialText: c.skillToWorkflowText,
      toastError: c.toastError,
      onCreate: c.onSkillToWorkflowCreate,
      apiConfigs: c.apiSettings?.apiConfigs,
      globalApiKey: c.apiSettings?.globalApiKey,
      // The chat's selected model is the dialog's first choice.
      chatModel: c.chat?.local.getState().chatModel,
    }),
  }),
  definePanel({
    id: "create-character-dialog",
    section: "dialogs",
    placement: "overlay",
    flag: "createCharacterOpen",
    // Its fields outlive a close.
    keepMounted: true,
    load: () => import("./CreateCharacterDialog"),
    props: (c) => ({ isDark: c.isDark, isOpen: c.switches.createCharacterOpen, onClose: closer(c, "createCharacterOpen"), history: c.history, ...modelAccess(c) }),
  }),
  definePanel({
    id: "kling-subject-creator",
    section: "dialogs",
    placement: "overlay",
    flag: "klingCreatorOpen",
    // Its fields outlive a close.
    keepMounted: true,
    load: () => import("./KlingSubjectCreator"),
    props: (c) => ({
      isDark: c.isDark,
      isOpen: c.switches.klingCreatorOpen,
      onClose: closer(c, "klingCreatorOpen"),
      history: c.history,
      ...modelAccess(c),
      onToast: (type: "success" | "info" | "error" | "warning", message: string) =>
        type === "success" || type === "info" ? c.toastSuccess(message) : c.toastError(message),
    }),
  }),
  definePanel({
    id: "settings-panel",
    section: "dialogs",
    placement: "overlay",
    flag: "settingsOpen",
    preload: true,
    load: () => import("./SettingsPanel"),
    props: (c) => ({ isDark: c.isDark, isOpen: true, onClose: closer(c, "settingsOpen"), ...c.apiSettings }),
  }),
  definePanel({
    id: "storage-dialog",
    section: "dialogs",
    placement: "overlay",
    flag: "storageManageOpen",
    load: () => import("./StorageDialog"),
    props: (c) => ({
      isDark: c.isDark,
      isOpen: true,
      onClose: closer(c, "storageManageOpen"),
      nodes: c.document.nodes,
      history: c.history,
      setHistory: c.setHistory,
      ...c.autoSave,
    }),
  }),
  definePanel({
    id: "project-export-dialog",
    section: "dialogs",
    placement: "overlay",
    flag: "projectExportOpen",
    preload: true,
    load: () => import("./ProjectExportDialog"),
    props: (c) => {
      const d = c.document;
      return {
        isDark: c.isDark,
        isOpen: true,
        onClose: closer(c, "projectExportOpen"),
        projectName: c.projectName,
        setProjectName: c.setProjectName,
        nodes: d.nodes,
        setNodes: d.setNodes,
        connections: d.connections,
        setConnections: d.setConnections,
        groups: d.groups,
        setGroups: d.setGroups,
        canvasTextBoxes: d.canvasTextBoxes,
        setCanvasTextBoxes: d.setCanvasTextBoxes,
        canvasDoodleStrokes: d.canvasDoodleStrokes,
        setCanvasDoodleStrokes: d.setCanvasDoodleStrokes,
        selectedNodeIds: d.selectedNodeIds,
        view: d.view,
        setView: d.setView,
        history: c.history,
        setHistory: c.setHistory,
      };
    },
  }),
  definePanel({
    id: "history-context-menu",
    section: "dialogs",
    placement: "menu",
    flag: (c) => c.menus.historyContextMenu.visible,
    load: () => import("./HistoryContextMenu"),
    props: (c) => ({
      isDark: c.isDark,
      ...nodeAccess(c),
      historyContextMenu: c.menus.historyContextMenu,
      setHistoryContextMenu: c.menus.setHistoryContextMenu,
      view: c.document.view,
      selectedNodeId: c.document.selectedNodeId,
      canvasRef: c.canvasRef,
      ...toasts(c),
      ...chatSetters(c),
      secureMediaAddress: c.secureMediaAddress,
    }),
  }),
  definePanel({
    id: "frame-context-menu",
    section: "dialogs",
    placement: "menu",
    flag: (c) => c.menus.frameContextMenu.visible,
    load: () => import("./FrameContextMenu"),
    props: (c) => ({
      isDark: c.isDark,
      ...nodeAccess(c),
      frameContextMenu: c.menus.frameContextMenu,
      setFrameContextMenu: c.menus.setFrameContextMenu,
      view: c.document.view,
      selectedNodeId: c.document.selectedNodeId,
      updateNode: c.document.updateNode,
      setChatFiles: c.setChatFiles,
      setIsChatOpen: c.setIsChatOpen ?? ((open: boolean) => c.setSwitch("chatOpen", open)),
    }),
  }),
  definePanel({
    id: "lightbox",
    section: "overlays",
    placement: "overlay",
    flag: (c) => c.lightbox.shown !== null,
    load: () => import("./Lightbox"),
    props: (c) => ({
      // Mounted only while an item is shown.
      item: c.lightbox.shown!,
      onClose: c.lightbox.close,
      onNavigate: (index: number) => navigateLightbox(c.lightbox.shown, index, c.lightbox.setLightboxItem, c.setHistory),
      isCanvasFullscreen: c.lightbox.isCanvasFullscreen,
      canvasRef: c.canvasRef,
      onSendToCanvas: c.onSendToCanvas,
    }),
  }),
  definePanel({
    id: "toasts",
    section: "overlays",
    placement: "overlay",
    Component: ToastContainer,
    props: (c) => ({ toasts: c.toasts, onClose: c.removeToast, isDark: c.isDark }),
  }),
  definePanel({
    id: "help-overlay",
    section: "overlays",
    placement: "overlay",
    load: () => import("./HelpOverlay"),
    props: (c) => ({ isDark: c.isDark }),
  }),
  definePanel({
    id: "alignment-tool",
    section: "overlays",
    placement: "floating",
    flag: "alignVisible",
    keepMounted: true,
    load: () => import("./AlignmentTool"),
    props: (c) => ({
      isDark: c.isDark,
      visible: c.switches.alignVisible,
      onVisibleChange: (v: boolean) => c.setSwitch("alignVisible", v),
      onAlign: c.onAlign,
    }),
  }),
  definePanel({
    id: "performance-monitor",
    section: "overlays",
    placement: "overlay",
    load: () => import("./PerformanceMonitor"),
    props: (c) => ({ isDark: c.isDark, totalNodes: c.document.nodes.length, lightboxOpen: c.lightbox.open }),
  }),
];

export type DockedPanelRecord = Extract<PanelRecord, { placement: "docked" }>;

export const DOCKED_PANELS: readonly DockedPanelRecord[] = PANEL_TABLE.filter((r): r is DockedPanelRecord => r.placement === "docked");
