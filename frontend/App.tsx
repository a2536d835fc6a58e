import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { useStore } from "zustand";
import { CanvasPage, type CanvasDisplay } from "./canvas/CanvasPage";
import { DoodleSelectionToolbar, DoodleToolbar } from "./canvas/chrome/DoodleToolbar";
import { initializeEnvironment } from "./canvas/chrome/environment";
import { LeftToolbar } from "./canvas/chrome/LeftToolbar";
import { getEnableRenderQuality } from "./canvas/chrome/performance";
import { finalOptimizationManager, performanceOptimizationManager } from "./canvas/chrome/managers";
import { startOptimizationTracker } from "./canvas/chrome/optimizationTracker";
import { TopBar } from "./canvas/chrome/TopBar";
import { CANVAS_BG_DEFAULTS, isBorderMode, type NodeBorderMode } from "./canvas/chrome/zoomMath";
import { useDocumentFileDrop } from "./canvas/keyboard";
import { createNode } from "./canvas/nodeFactory";
import { NODE_BORDER_VISIBILITY_KEY, STORAGE_KEYS } from "./canvas/storageKeys";
import type { Point } from "./canvas/types";
import { useLocalStorage, useLocalStorageBoolean } from "./canvas/useLocalStorage";
import { clampZoom } from "./canvas/view";
import { generateId } from "./common/ids";
import { useCanvasAnnotations, type ActiveTool } from "./frame/annotations";
import { handleCanvasDrop } from "./frame/canvasDrop";
import { useCloseConfirmation } from "./frame/closeConfirmation";
import { useCompactMode } from "./frame/compactMode";
import { pushFrameErrorFilter } from "./frame/consoleFilter";
import { useConnectionDragState } from "./frame/connectionDrag";
import { useFrameApiSettings } from "./frame/apiSettings";
import { useFrameAutoSave } from "./frame/useFrameAutoSave";
import { useFrameLibraries } from "./frame/libraries";
import { useFrameHistory } from "./frame/useFrameHistory";
import { useFrameGeneration } from "./frame/useFrameGeneration";
import { useVideoAnalysis } from "./frame/useVideoAnalysis";
import { useStoryboard } from "./nodes/storyboard-node/useStoryboard";
import { useTaskRefresh } from "./generation/useTaskRefresh";
import { insertPose, secureNewAddress, sendToCanvas, useRhLibrarySaves } from "./frame/placementActions";
import { insertFromReferenceBrowser, type ReferenceItem } from "./frame/referenceInsert";
import { usePoseReferenceLibrary } from "./ui/poseLibrary/usePoseReferenceLibrary";
import { FrameCanvasArea, FrameDialogs, FrameOverlays, FrameProgressLayer, FrameSidePanels, type FrameLayoutContext } from "./frame/FrameLayout";
import "./frame/nodeDispatch";
import { useNodeModes } from "./frame/nodeModes";
import { onFrameEvent } from "./editor/events";
import { canvasVideoControl, createGroupExecutor } from "./frame/nodeExecution";
import { useFrameDocument } from "./frame/useFrameDocument";
import { useNodeFocus } from "./frame/useNodeFocus";
import { useViewportSize } from "./frame/viewportSize";
import { useFrameLayout } from "./frame/useFrameLayout";
import { useFrameDownloads } from "./frame/downloadState";
import { EmptyCanvasWelcome } from "./panels/overlays/EmptyCanvasWelcome";
import { MascotIcon } from "./panels/overlays/MascotIcon";
import { RecentProjectsBar } from "./panels/overlays/RecentProjectsBar";
import { useWelcomeBar } from "./panels/overlays/welcome";
import { useFrameProjects } from "./frame/useFrameProjects";
import { useFrameProjectIO } from "./frame/useFrameProjectIO";
import { assetStore } from "./media";
import { fetchBlob } from "./media/mediaFetch";
import { initIdleMemoryCleanup } from "./media/idleCleanup";
import { memoryMonitor } from "./media/memoryMonitor";
import { memoryPoolMonitoring } from "./media/memoryPoolManager";
import { setCanvasPanning } from "./media/useLazyContent";
import { registerBlobUrlHolder } from "./media/nodeCleanup";
import { useFileDropHandler } from "./media/useFileDropHandler";
import { errorText } from "./shell";
import { listenToFrameEvents, editorStore } from "./editor/appStore";
import { EditorStoreContext, FrameServicesContext } from "./editor/context";
import type { EditorStore } from "./editor/store";
import { menuOpener, type FrameServices } from "./editor/frameServices";
import { HIDDEN_MENUS } from "./panels/canvasMenus";
import { startHoldToDrag } from "./canvas/holdToDrag";
import { useAgentTriggerWatcher } from "./nodes/custom-agent/useAgentTriggerWatcher";
import { useScriptWriter } from "./nodes/story/scriptWriter/useScriptWriter";
import { scriptWriterExports } from "./frame/scriptWriterExports";
import { projectPanelServices } from "./frame/projectPanelWiring";
import { fillRhLibraryEntry } from "./frame/rhLibraryFill";
import type { RhLibraryEntry } from "./editor/types";
import { useChatService } from "./panels/chat/useChat";

const MANAGERS_AFTER_MS = 4000;
const MEMORY_AFTER_ENVIRONMENT_MS = 5000;
const TRACKER_AFTER_MS = 6000;
type Theme = "dark" | "light";
// One map for the page's life: bodies compare it by identity.
const NO_TIMERS: ReadonlyMap<string, ReturnType<typeof setTimeout>> = new Map();
// Without a model catalog there is nothing to filter.
const keepModels = <T,>(models: T[]): T[] => models;

export interface AppProps {
  /** The editor store the page works on; the application's own unless a test brings one. */
  store?: EditorStore;
}

export function App({ store = editorStore }: AppProps) {
  return (
    <EditorStoreContext.Provider value={store}>
      <Frame store={store} />
    </EditorStoreContext.Provider>
  );
}

function Frame({ store }: { store: EditorStore }) {
  const doc = useFrameDocument(store);
  // Other parts of the page reach the document through window events, for as long as the frame lives.
  useEffect(() => listenToFrameEvents(store), [store]);
  // The close rule reads the last autosave time that the frame's autosave writes into the store.
  useCloseConfirmation(store);
  // Stored libraries, the canvas size and per-node modes, for the bodies and panels to receive.
  const libraries = useFrameLibraries(store);
  // Keeps the stored canvas size current for the project services that read it.
  useViewportSize();
  const nodeModes = useNodeModes(store);
  // The API configuration, its connection tests and the model family rules.
  const apiSettings = useFrameApiSettings();
  // The one generation engine of the page; every run, group runs and previews included, goes through it.
  const generation = useFrameGeneration(store, { apiConfigs: apiSettings.members.apiConfigs, globalApiKey: apiSettings.members.globalApiKey });
  const { generate, continueMusic, generateChartBatch, runExpandImage } = generation.services;
  // The one video analysis of the page, handed to every analysis node.
  const videoAnalysis = useVideoAnalysis(store, apiSettings.members.apiConfigs);
  // The one storyboard hook: shot lists, shot videos and creation for the storyboard and chart nodes.
  const storyboard = useStoryboard(store, { apiConfigs: apiSettings.members.apiConfigs, globalApiKey: apiSettings.members.globalApiKey, setHistory: store.getState().setHistory });
  // Group runs reach every agent through its trigger, shown on the canvas or not.
  useAgentTriggerWatcher(store);
  // The one script writer of the page: its panel, and the art styles storyboard charts offer.
  const scriptWriter = useScriptWriter(store, apiSettings.members.apiConfigs, apiSettings.members.globalApiKey);
  // The one chat service: its sessions and attachments live in the store, its panel reads the rest.
  const chat = useChatService({ store, apiConfigs: apiSettings.members.apiConfigs, globalApiKey: apiSettings.members.globalApiKey });
  const scriptWriterEpisodes = useRef(scriptWriter.project.episodes);
  scriptWriterEpisodes.current = scriptWriter.project.episodes;
  const scriptExports = useMemo(
    () => scriptWriterExports({ appendNodes: doc.appendNodes, generateId, episodes: () => scriptWriterEpisodes.current }),
    [doc.appendNodes],
  );

  useEffect(() => pushFrameErrorFilter(), []);

  const [storedTheme, setTheme] = useLocalStorage<Theme>(STORAGE_KEYS.THEME, "dark");
  const theme: Theme = storedTheme === "light" ? "light" : "dark";
  const isDark = theme === "dark";
  const [showGrid, setShowGrid] = useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_GRID, true);
  const [showSnap, setShowSnap] = useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_SNAP, false);
  const [showMinimap, setShowMinimap] = useLocalStorageBoolean(STORAGE_KEYS.SHOW_CANVAS_MINIMAP, true);
  const [darkColor, setDarkColor] = useLocalStorage<string>(STORAGE_KEYS.CANVAS_BG_COLOR_DARK, CANVAS_BG_DEFAULTS.dark);
  const [lightColor, setLightColor] = useLocalStorage<string>(STORAGE_KEYS.CANVAS_BG_COLOR_LIGHT, CANVAS_BG_DEFAULTS.light);
  const [leftCollapsed, setLeftCollapsed] = useLocalStorageBoolean(STORAGE_KEYS.LEFT_TOOLBAR_COLLAPSED, false);
  const [rightCollapsed, setRightCollapsed] = useLocalStorageBoolean(STORAGE_KEYS.RIGHT_TOOLBAR_COLLAPSED, false);
  const [storedBorderMode, setBorderMode] = useLocalStorage<NodeBorderMode>(NODE_BORDER_VISIBILITY_KEY, "visible");
  const borderMode = isBorderMode(storedBorderMode) ? storedBorderMode : "visible";
  const projectName = useStore(store, (s) => s.projectName);
  const { setProjectName } = store.getState();
  const [editingName, setEditingName] = useState(false);
  const [activeTool, setActiveTool] = useState<ActiveTool>("select");
  const [hideConnections, setHideConnections] = useState(false);
  const [isZoomLocked, setIsZoomLocked] = useState(false);
  const connectionDrag = useConnectionDragState();
  const canvasRef = useRef<HTMLDivElement>(null);
  const layout = useFrameLayout({ setActiveTool, setEditingProjectName: setEditingName });
  // The multi-project store: its saving strip and the quick save.
  const projectStore = useFrameProjects(store, layout.saveIndicator.reporter, layout.toast);
  const projectIO = useFrameProjectIO(store, layout);
  const rhLibrarySaves = useRhLibrarySaves(libraries.setRhAppLibrary, layout.toast.success);
  const taskRefresh = useTaskRefresh({
    apiConfigs: apiSettings.members.apiConfigs, globalApiKey: apiSettings.members.globalApiKey, setHistory: store.getState().setHistory,
    setNodes: doc.canvas.setNodes, connections: doc.canvas.connections,
  });
  const { handleRefreshVideo, handleRefreshAudio, handleRefreshComfyTask, handleRefreshNanoBanana } = taskRefresh;
  const { history, setHistory, handleRefreshMjImage } = useFrameHistory({
    setNodes: doc.canvas.setNodes, connections: doc.canvas.connections, toast: layout.toast, refreshVideoTask: handleRefreshVideo,
    autoRefreshRhComfy: taskRefresh.autoRefreshRhComfyOnMount,
  });
  // Timed saves into the cache directory, their toasts and the history's local copies.
  const autoSave = useFrameAutoSave({ store, history, setHistory, toast: layout.toast, reportProgress: layout.projectProgress.report });

  useEffect(() => {
    const root = document.documentElement;
    root.classList.toggle("theme-dark", isDark);
    root.classList.toggle("theme-light", !isDark);
    document.body.style.background = isDark ? "#09090b" : "#f4f4f5";
  }, [isDark]);

  useEffect(() => {
    document.documentElement.style.setProperty("--app-doodle-cursor", `url("${new URL("doodle-cursor.svg", document.baseURI).href}") 16 16`);
    // The interface stays usable while the probe waits for the proxy.
    // Memory watching starts 5 s after the proxy wait ends, found or given up.
    let live = true;
    let memory: ReturnType<typeof setTimeout> | undefined;
    initializeEnvironment()
      .catch((e: unknown) => console.error("[App] 环境初始化失败:", errorText(e)))
      .finally(() => {
        if (!live) return;
        memory = setTimeout(() => {
          memoryMonitor.start();
          (window as unknown as { memoryMonitor?: typeof memoryMonitor }).memoryMonitor = memoryMonitor;
          initIdleMemoryCleanup();
        }, MEMORY_AFTER_ENVIRONMENT_MS);
      });
    const managers = setTimeout(() => {
      performanceOptimizationManager.initializePerformanceOptimization();
      finalOptimizationManager.initializeFinalOptimization(memoryPoolMonitoring);
    }, MANAGERS_AFTER_MS);
    const tracker = setTimeout(startOptimizationTracker, TRACKER_AFTER_MS);
    return () => {
      live = false;
      clearTimeout(memory);
      clearTimeout(managers);
      clearTimeout(tracker);
      memoryMonitor.stop();
    };
  }, []);

  const { setNodes, setConnections, nodes, connections, view, setView } = doc.canvas;
  const compact = useCompactMode({ nodes, connections, setNodes, zoom: view.zoom, isDark, lightboxOpen: layout.lightbox.lightboxOpen });
  const focus = useNodeFocus({
    nodes, connections, view, setView, selectedNodeId: doc.canvas.selectedNodeId, setSelectedNodeId: doc.canvas.setSelectedNodeId,
    setSelectedNodeIds: doc.canvas.setSelectedNodeIds, canvasRef,
  });
  const { viewRef, appendNodes: appendDocNodes, nodesRef: docNodesRef, updateNodeSettings } = doc;
  const onSendToCanvas = useCallback(
    (urls: string[]) =>
      void sendToCanvas(urls, {
        store: assetStore, fetchBlob, nodes: () => docNodesRef.current, view: () => viewRef.current, appendNodes: appendDocNodes,
        setSelectedNodeId: doc.canvas.setSelectedNodeId, generateId,
      }).catch((e: unknown) => console.error("[SendToCanvas] 发送到画布失败:", e)),
    [docNodesRef, viewRef, appendDocNodes, doc.canvas.setSelectedNodeId],
  );
  const poseLibrary = usePoseReferenceLibrary();
  const { insertUrlById: poseInsertUrl } = poseLibrary;
  const { success: toastSuccess, error: toastError } = layout.toast;
  const onReferenceInsert = useCallback(
    (item: ReferenceItem) =>
      void insertFromReferenceBrowser(item, {
        getInsertUrl: (it) => poseInsertUrl(it.id),
        insertPose: (url, title) =>
          void insertPose(url, title, {
            store: assetStore, fetchBlob, nodes: () => docNodesRef.current, view: () => viewRef.current, appendNodes: appendDocNodes,
            setSelectedNodeId: doc.canvas.setSelectedNodeId, generateId,
          }).catch((e: unknown) => console.error("[App] 插入参考图失败:", e)),
        success: toastSuccess,
        error: toastError,
      }).catch((e: unknown) => console.error("[App] 插入参考图失败:", e)),
    [poseInsertUrl, docNodesRef, viewRef, appendDocNodes, doc.canvas.setSelectedNodeId, toastSuccess, toastError],
  );
  const secureMediaAddress = useCallback((url: string) => secureNewAddress(url, assetStore, fetchBlob), []);
  const allConfigs = apiSettings.members.apiConfigs;
  const imageConfigs = useMemo(() => allConfigs.filter((c) => c.type === "Image"), [allConfigs]);
  // The project panel's calls and the RunningHub library's fill, each ending in a toast.
  const { setFlag: setLayoutFlag } = layout.panels;
  const projectPanel = useMemo(
    () => projectPanelServices({ manager: projectStore.projects, progress: layout.saveIndicator.state, toast: layout.toast, setProjectName, closePanel: () => setLayoutFlag("projectPanelOpen", false) }),
    [projectStore.projects, layout.saveIndicator.state, layout.toast, setProjectName, setLayoutFlag],
  );
  const onRhFillToNode = useCallback((entry: RhLibraryEntry) => {
    const s = store.getState();
    fillRhLibraryEntry(entry, { nodes: s.nodes, selectedNodeId: s.selectedNodeId, updateNodeSettings: s.updateNodeSettings, success: toastSuccess, error: toastError });
  }, [store, toastSuccess, toastError]);
  const layoutCtx: FrameLayoutContext = {
    isDark, doc, history, setHistory, projectName, setProjectName, canvasRef, generateId, onLocateToNode: focus.onLocateToNode, handleRefreshMjImage,
    onSendToCanvas, apiSettings: apiSettings.panel, autoSave, handleSaveSelectedWorkflow: projectIO.handleSaveSelectedWorkflow,
    runExpandImage, imageConfigs, setChatFiles: store.getState().setChatFiles, poseLibrary, onReferenceInsert,
    scriptWriter, scriptWriterExports: scriptExports, projectPanel, onRhFillToNode,
    secureMediaAddress,
    addNode: doc.canvas.addNode, taskRefresh,
    chat,
  };
  const onGroupExecute = useMemo(
    () => createGroupExecutor({
      getNodes: () => store.getState().nodes, getGroups: () => store.getState().groups, updateNodeSettings, generate,
      videos: canvasVideoControl(() => canvasRef.current),
    }),
    [store, updateNodeSettings, generate],
  );
  const { setFlag: setPanelFlag } = layout.panels;
  const panelOpeners = useMemo(
    () => ({
      setCharactersOpen: (open: boolean) => setPanelFlag("charactersOpen", open),
      setKlingSubjectsOpen: (open: boolean) => setPanelFlag("klingSubjectsOpen", open),
      setIsChatOpen: (open: boolean) => setPanelFlag("chatOpen", open),
      setChatFiles: store.getState().setChatFiles,
    }),
    [setPanelFlag, store],
  );
  const { downloadState } = layout.download;
  const downloads = useFrameDownloads({
    hook: layout.download.hook, reporter: layout.downloadToasts, nodes, selectedNodeId: doc.canvas.selectedNodeId, selectedNodeIds: doc.canvas.selectedNodeIds,
    setLightboxItem: layout.lightbox.setLightboxItem, setLightboxOpen: layout.lightbox.setLightboxOpen,
  });
  const { handleDownloadFile: onDownloadFile } = layout.download.hook;
  const { handleDownloadUrlList: onDownloadStoryboardVideos, handleNodeDoubleClick, handleDownloadSelected } = downloads;
  const welcome = useWelcomeBar({
    projects: projectStore.projects, setProjectName, toastSuccess, toastError, showNewProjectHint: () => setPanelFlag("newProjectSaveHint", true),
    startEditingName: layout.topBar.onEditProjectNameStart, focusName: () => layout.topBar.projectNameInputRef.current?.focus(),
  });
  const welcomeOverlay = welcome.dismissed ? undefined : (
    <EmptyCanvasWelcome isDark={isDark} projectBar={
      <RecentProjectsBar isDark={isDark} projects={projectStore.projects.projects} isLoading={projectStore.projects.isLoading}
        onRefreshList={welcome.onRefreshList} onOpenProject={welcome.onOpenProject} onCreateNew={welcome.onCreateNew} />
    } />
  );
  const { setSelectionContextMenu } = layout.menus;
  const openSelectionMenu = useCallback((at: { x: number; y: number }) => setSelectionContextMenu({ visible: true, ...at }), [setSelectionContextMenu]);
  // A preset change renders the frame again, so bodies see the preset's render-quality rule.
  const [reductionEnabled, setReductionEnabled] = useState(getEnableRenderQuality);
  useEffect(() => onFrameEvent("performancePresetChanged", () => setReductionEnabled(getEnableRenderQuality())), []);
  // What every body shares besides the store; a body re-renders only for the members it reads.
  const { setLightboxItem, setLightboxOpen, setIsCanvasFullscreen } = layout.lightbox;
  const { onSaveToRhLibrary, onSaveWorkflowToLibrary } = rhLibrarySaves;
  const { setPreviewContextMenu, setInputImageContextMenu, setFrameContextMenu } = layout.menus;
  // Video bodies keep the key frame picked for the frame menu here.
  const frameSelectionRef = useRef<unknown>(null);
  const menuOpeners = useMemo(
    () => ({
      setPreviewContextMenu: menuOpener(setPreviewContextMenu, HIDDEN_MENUS.preview), setInputImageContextMenu: menuOpener(setInputImageContextMenu, HIDDEN_MENUS.inputImage),
      setFrameContextMenu: menuOpener(setFrameContextMenu, HIDDEN_MENUS.frame), frameSelectionRef,
    }),
    [setPreviewContextMenu, setInputImageContextMenu, setFrameContextMenu],
  );
  const services = useMemo<FrameServices>(
    () => ({
      isDark, canvasRef, generateId, generationTimers: NO_TIMERS, filterJimengModels: keepModels, ...connectionDrag,
      compactModeIds: compact.compactModeIds, onCompactModeImageClick: compact.onCompactModeImageClick, reductionEnabled, startHoldToDrag,
      onDoodleDrawingChange: nodeModes.onDoodleDrawingChange, setLightboxItem, setLightboxOpen, setIsCanvasFullscreen,
      onSaveToRhLibrary, onSaveWorkflowToLibrary, ...panelOpeners, isDownloading: downloadState.isDownloading,
      downloadProgress: downloadState.progress, onDownloadFile, onDownloadStoryboardVideos, shouldHideBorder: borderMode === "hidden",
      ...menuOpeners, ...apiSettings.members, generate, continueMusic, generateChartBatch, runExpandImage,
      handleRefreshVideo, handleRefreshAudio, handleRefreshComfyTask, handleRefreshNanoBanana, secureMediaAddress,
      ...videoAnalysis,
      ...storyboard,
      chartArtStyles: scriptWriter.allStyles,
    }),
    [isDark, connectionDrag, compact.compactModeIds, compact.onCompactModeImageClick, reductionEnabled, nodeModes.onDoodleDrawingChange,
      setLightboxItem, setLightboxOpen, setIsCanvasFullscreen, onSaveToRhLibrary, onSaveWorkflowToLibrary, panelOpeners, downloadState, onDownloadFile, onDownloadStoryboardVideos, borderMode,
      menuOpeners, apiSettings.members, generate, continueMusic, generateChartBatch, runExpandImage, handleRefreshVideo, handleRefreshAudio, handleRefreshComfyTask,
      handleRefreshNanoBanana, secureMediaAddress, videoAnalysis, storyboard, scriptWriter.allStyles],
  );

  const annotations = useCanvasAnnotations({
    strokes: doc.canvasDoodleStrokes, setStrokes: doc.setCanvasDoodleStrokes, textBoxes: doc.canvasTextBoxes, setTextBoxes: doc.setCanvasTextBoxes,
    activeTool, setActiveTool, viewRef: doc.viewRef, canvasRef, isDark, generateId,
  });

  const display: CanvasDisplay = useMemo(
    () => ({ isDark, showGrid, showSnap, showMinimap, backgroundColor: isDark ? darkColor : lightColor, hideConnections, borderMode }),
    [isDark, showGrid, showSnap, showMinimap, darkColor, lightColor, hideConnections, borderMode],
  );
  const automationExtras = useCallback(() => ({ canvasDoodleStrokes: doc.canvasDoodleStrokes, canvasTextBoxes: doc.canvasTextBoxes }), [doc.canvasDoodleStrokes, doc.canvasTextBoxes]);

  const { appendNodes, nodesRef } = doc;
  const { setSelectedNodeId } = doc.canvas;
  // Files go through the media drop (limits, batches, asset store, never overwriting what the
  // user placed meanwhile); payloads from panels through the frame's placement.
  const dropMousePosRef = useRef<Partial<Point> | null>(null);
  const { handleFileDrop } = useFileDropHandler({ mousePosRef: dropMousePosRef, canvasRef, view, setNodes, generateId, createNode });
  const onCanvasDrop = useCallback(
    (e: DragEvent, at: Point) => {
      const files = Array.from(e.dataTransfer?.files ?? []);
      const target = e.target as Element | null;
      if (files.length && !target?.closest?.("[data-rh-upload-zone]")) {
        e.preventDefault();
        dropMousePosRef.current = at;
        handleFileDrop(files, { clientX: e.clientX, clientY: e.clientY }).catch((err: unknown) =>
          console.error("[App] 文件拖放失败:", err),
        );
        return;
      }
      handleCanvasDrop(e, at, { nodes: () => nodesRef.current, appendNodes, setSelectedNodeId, store: assetStore, poseInsertUrl }).catch((err: unknown) =>
        console.error("[App] 画布拖放失败:", err),
      );
    },
    [appendNodes, handleFileDrop, nodesRef, setSelectedNodeId, poseInsertUrl],
  );
  // Pasted files land at the pointer; files dropped beside the canvas at the drop point.
  const onFilesPasted = useCallback(
    (files: File[], at: Point) => {
      dropMousePosRef.current = at;
      handleFileDrop(files).catch((err: unknown) => console.error("[App] 粘贴文件失败:", err));
    },
    [handleFileDrop],
  );
  useDocumentFileDrop((files, at) =>
    void handleFileDrop(files, { clientX: at.x, clientY: at.y }).catch((err: unknown) => console.error("[App] 文件拖放失败:", err)),
  );

  const doodleOn = activeTool === "doodle";
  return (
    <main className={`relative h-screen w-screen overflow-hidden font-sans ${isDark ? "bg-zinc-950 text-zinc-200" : "bg-zinc-100 text-zinc-800"}`}>
      {generation.host}
      <FrameProgressLayer layout={layout} ctx={layoutCtx} />
      <TopBar
        rightToolbarCollapsed={rightCollapsed}
        onToggleRightToolbarCollapsed={() => setRightCollapsed((v) => !v)}
        isDark={isDark}
        theme={theme}
        projectName={projectName}
        isEditingProjectName={editingName}
        isZoomLocked={isZoomLocked}
        onZoomLockChange={setIsZoomLocked}
        currentZoom={view.zoom}
        nodeBorderVisibilityMode={borderMode}
        onThemeToggle={() => setTheme(isDark ? "light" : "dark")}
        onProjectNameChange={setProjectName}
        onClearCanvas={() => {
          setNodes([]);
          setConnections([]);
        }}
        onZoomChange={(z) => setView((v) => ({ ...v, zoom: clampZoom(z) }))}
        onNodeBorderVisibilityModeChange={setBorderMode}
        showCanvasGrid={showGrid}
        onCanvasGridToggle={() => setShowGrid((v) => !v)}
        showCanvasSnap={showSnap}
        onCanvasSnapToggle={() => setShowSnap((v) => !v)}
        showCanvasMinimap={showMinimap}
        onCanvasMinimapToggle={() => setShowMinimap((v) => !v)}
        canvasBackgroundColor={isDark ? darkColor : lightColor}
        canvasBackgroundDefaultHex={isDark ? CANVAS_BG_DEFAULTS.dark : CANVAS_BG_DEFAULTS.light}
        onCanvasBackgroundColorChange={isDark ? setDarkColor : setLightColor}
        onOpenSettings={() => setPanelFlag("settingsOpen", true)}
        onOpenStorageManage={() => setPanelFlag("storageManageOpen", true)}
        mascot={<MascotIcon isDark={isDark} />}
        onDownloadSelected={() => void handleDownloadSelected().catch((e: unknown) => console.error("[App] 批量下载失败:", e))}
        {...layout.topBar}
      />
      <FrameSidePanels layout={layout} ctx={layoutCtx} />
      <LeftToolbar
        collapsed={leftCollapsed}
        onToggleCollapsed={() => setLeftCollapsed((v) => !v)}
        isDark={isDark}
        textToolActive={activeTool === "text-create"}
        doodleToolActive={doodleOn}
        hideConnections={hideConnections}
        onToggleTextTool={() => setActiveTool((t) => (t === "text-create" ? "select" : "text-create"))}
        onToggleDoodleTool={() => {
          annotations.discardTextRect();
          setActiveTool((t) => (t === "doodle" ? "select" : "doodle"));
        }}
        onToggleConnections={() => setHideConnections((v) => !v)}
        {...layout.leftToolbar}
        onImportWorkflow={projectIO.onImportWorkflow}
      />
      <DoodleToolbar
        visible={doodleOn}
        isDark={isDark}
        subTool={annotations.toolbar.subTool}
        onSubToolChange={annotations.toolbar.setSubTool}
        brushColor={annotations.toolbar.brushColor}
        onBrushColorChange={annotations.toolbar.setBrushColor}
        brushWidth={annotations.toolbar.brushWidth}
        onBrushWidthChange={annotations.toolbar.setBrushWidth}
        eraserWidth={annotations.toolbar.eraserWidth}
        onEraserWidthChange={annotations.toolbar.setEraserWidth}
      />
      <DoodleSelectionToolbar
        visible={doodleOn && annotations.selection.selectedIds.size > 0 && annotations.selection.anchor !== null}
        isDark={isDark}
        screenLeft={annotations.selection.anchor?.left ?? 0}
        screenTop={annotations.selection.anchor?.top ?? 0}
        selectionColor={annotations.selection.selectionColor}
        onSelectionColorChange={annotations.selection.recolourSelection}
        onCreateArtboard={() => annotations.selection.createArtboard({ store: assetStore, appendNodes: doc.appendNodes, setSelectedNodeId: doc.canvas.setSelectedNodeId, success: layout.toast.success })}
      />
      <FrameCanvasArea visible={layout.canvasVisible}>
      <FrameServicesContext.Provider value={services}>
        <CanvasPage
            {...doc.canvas}
            onCanvasDrop={onCanvasDrop}
            display={display}
            canvasRef={canvasRef}
            onSurfaceMouseDown={annotations.onSurfaceMouseDown}
            contentLayer={<>{focus.rippleLayer}{annotations.contentLayer}{compact.contentLayer}</>}
            compactModeIds={compact.compactModeIds}
            onToggleCompactModeForSelection={compact.onToggleCompactModeForSelection}
            automationExtras={automationExtras}
            connectionDrag={connectionDrag}
            activeTool={activeTool}
            doodleBrush={annotations.toolbar.subTool === "brush"}
            lightboxOpen={layout.lightbox.lightboxOpen}
            onGroupExecute={onGroupExecute}
            dragDisabledNodeId={nodeModes.cropSelectNodeId}
            doodleDrawingNodeId={nodeModes.doodleDrawingNodeId}
            isZoomLocked={isZoomLocked}
            batchManagementOpen={layout.panels.flags.batchManageOpen}
            textBoxDragging={annotations.textBoxDragging}
            onSelectionContextMenu={openSelectionMenu}
            onBackgroundClick={layout.menus.closeAllMenus}
            croppingNodeId={layout.menus.croppingNodeId}
            registerHeldMedia={registerBlobUrlHolder}
            onFilesPasted={onFilesPasted}
            onPanningChange={setCanvasPanning}
            setContextMenu={layout.menus.setContextMenu}
            onQuickSave={projectStore.onQuickSave}
            onSave={projectIO.onSave}
            onGroupExportWorkflow={projectIO.onExportWorkflow}
            emptyCanvasOverlay={welcomeOverlay}
            onEmptyCanvasDismiss={welcome.dismiss}
            onNodeDoubleClick={(n) => void handleNodeDoubleClick(n).catch((e: unknown) => console.error("[App] 打开预览失败:", e))}
          />
      </FrameServicesContext.Provider>
      </FrameCanvasArea>
      <FrameDialogs layout={layout} ctx={layoutCtx} />
      <FrameOverlays layout={layout} ctx={layoutCtx} />
    </main>
  );
}
