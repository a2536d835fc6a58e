// Panels, dialogs and menus are code-split: each loads on first mount. The heavier four are
// also fetched ahead of use (see panelPreload.ts).
import { lazy } from "react";

export const loadSettingsPanel = () => import("../panels/SettingsPanel");
export const loadChatPanel = () => import("../panels/ChatPanel");
export const loadHistoryPanel = () => import("../panels/HistoryPanel");
export const loadProjectExportDialog = () => import("../panels/ProjectExportDialog");

export const PRELOADED_PANELS = [loadSettingsPanel, loadChatPanel, loadHistoryPanel, loadProjectExportDialog] as const;

export const SettingsPanel = lazy(loadSettingsPanel);
export const ChatPanel = lazy(loadChatPanel);
export const HistoryPanel = lazy(loadHistoryPanel);
export const ProjectExportDialog = lazy(loadProjectExportDialog);
export const CharacterLibraryPanel = lazy(() => import("../panels/CharacterLibraryPanel"));
export const ReferenceBrowserPanel = lazy(() => import("../panels/ReferenceBrowserPanel"));
export const ProjectPanel = lazy(() => import("../panels/ProjectPanel"));
export const RhAppLibraryPanel = lazy(() => import("../panels/RhAppLibraryPanel"));
export const KlingSubjectLibraryPanel = lazy(() => import("../panels/KlingSubjectLibraryPanel"));
export const SeedanceRoleLibraryPanel = lazy(() => import("../panels/SeedanceRoleLibraryPanel"));
export const ScriptWriterPanel = lazy(() => import("../panels/ScriptWriterPanel"));
export const SelectionContextMenu = lazy(() => import("../panels/SelectionContextMenu"));
export const PreviewContextMenu = lazy(() => import("../panels/PreviewContextMenu"));
export const ImageInputContextMenu = lazy(() => import("../panels/ImageInputContextMenu"));
export const BatchManageDialog = lazy(() => import("../panels/BatchManageDialog"));
export const SkillToWorkflowDialog = lazy(() => import("../panels/SkillToWorkflowDialog"));
export const CreateCharacterDialog = lazy(() => import("../panels/CreateCharacterDialog"));
export const KlingSubjectCreator = lazy(() => import("../panels/KlingSubjectCreator"));
export const StorageDialog = lazy(() => import("../panels/StorageDialog"));
export const HistoryContextMenu = lazy(() => import("../panels/HistoryContextMenu"));
export const FrameContextMenu = lazy(() => import("../panels/FrameContextMenu"));
export const Lightbox = lazy(() => import("../panels/Lightbox"));
export const HelpOverlay = lazy(() => import("../panels/HelpOverlay"));
export const AlignmentTool = lazy(() => import("../panels/AlignmentTool"));
export const PerformanceMonitor = lazy(() => import("../panels/PerformanceMonitor"));
