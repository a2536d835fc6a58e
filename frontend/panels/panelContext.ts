// What the panel table's records read: the open switches, the frame's actions and the document
// access the panels get. A plain interface, so that the frame (or a store) can back it.
import type { RefObject } from "react";
import type { AlignMode } from "../canvas/alignment";
import type { AddNodeRequest } from "../canvas/document";
import type { PanelFlags } from "../editor/panelFlagRecords";
import type { ModelConfig } from "../common/modelConfig";
import type { ChatAttachment, RunExpandImage } from "../editor/nodeComponentProps";
import type { HistoryItem, LibraryEntry, LightboxItem, ReferenceItem, SkillWorkflow } from "../editor/types";
import type { CanvasMenus } from "./canvasMenus";
import type { FrameContextMenuProps } from "./FrameContextMenu";
import type { ProjectExportDialogProps } from "./ProjectExportDialog";
import type { SettingsPanelServices } from "./SettingsPanel";
import type { StorageAutoSaveServices } from "./StorageDialog";
import type { HistoryAccess, HistoryRefreshServices, LightboxSetters, ToastCalls } from "./slotTypes";
import type { Toast } from "./useToast";
import type { PoseReferenceLibraryApi } from "../ui/poseLibrary/usePoseReferenceLibrary";
import type { ScriptWriter } from "../nodes/story/scriptWriter/types";
import type { ScriptWriterExports } from "./scriptWriter/panelTypes";
import type { ProjectPanelServices } from "./projectPanel/projectPanelTypes";
import type { RhLibraryEntry } from "../editor/types";
import type { ChatService } from "./chat/useChat";

/** Every open and floating switch of the panels, the stored pose library's included. */
export type PanelSwitches = PanelFlags & { poseLibraryOpen: boolean; poseLibraryFloating: boolean };
export type PanelSwitch = keyof PanelSwitches;

type DocumentMembers =
  | "nodes" | "setNodes" | "connections" | "setConnections" | "groups" | "setGroups" | "canvasTextBoxes" | "setCanvasTextBoxes"
  | "canvasDoodleStrokes" | "setCanvasDoodleStrokes" | "selectedNodeIds" | "view" | "setView";

export interface PanelDocument extends Pick<ProjectExportDialogProps, DocumentMembers>, Pick<FrameContextMenuProps, "selectedNodeId" | "updateNode"> {}

export interface PanelLightbox extends LightboxSetters {
  /** The item to draw, or null while closed or not displayable. */
  shown: LightboxItem | null;
  open: boolean;
  isCanvasFullscreen: boolean;
  close(): void;
}

export interface PanelContext extends HistoryAccess, ToastCalls {
  isDark: boolean;
  switches: PanelSwitches;
  setSwitch(name: PanelSwitch, value: boolean): void;
  skillToWorkflowText: string;
  openSkillToWorkflow(text?: string): void;
  toasts: Toast[];
  removeToast(id: string): void;
  menus: CanvasMenus;
  lightbox: PanelLightbox;
  document: PanelDocument;
  projectName: string;
  setProjectName(name: string): void;
  canvasRef: RefObject<HTMLDivElement>;
  generateId(): string;
  onLocateToNode?(item: HistoryItem): void;
  handleRefreshMjImage?(item: HistoryItem): void;
  onSendToCanvas?(urls: string[]): void;
  onSkillToWorkflowCreate(workflow: SkillWorkflow): Promise<void>;
  onAlign(mode: AlignMode): void;
  /** The API configuration and its connection tests, for the settings panel. */
  apiSettings?: SettingsPanelServices;
  /** The autosave settings and actions, for the storage dialog. */
  autoSave?: StorageAutoSaveServices;
  /** Saves the selection as a workflow file. */
  handleSaveSelectedWorkflow?(): void;
  /** The engine's outpainting run and the image models offered for it, for the picture menu. */
  runExpandImage?: RunExpandImage;
  imageConfigs?: readonly ModelConfig[];
  /** Keeps an address in the asset store under a new id, so a node made from it outlives a reload. */
  secureMediaAddress?(url: string): Promise<{ content: string; assetId: string | null }>;
  /** The chat's waiting attachments and its open switch. */
  setChatFiles?(update: ChatAttachment[] | ((files: ChatAttachment[]) => ChatAttachment[])): void;
  setIsChatOpen?(open: boolean): void;
  /** The frame's reference library, shared by the reference browser and the canvas drop. */
  poseLibrary?: PoseReferenceLibraryApi;
  /** Puts a reference library item on the canvas as a picture node. */
  onReferenceInsert?(item: ReferenceItem): void;
  /** Creates a node chosen in the add-node menu and connects it. */
  addNode?(req: AddNodeRequest): void;
  /** The task refresh service, for the history cards' buttons. */
  taskRefresh?: HistoryRefreshServices;
  /** The frame's one script writer and the canvas exports of its panel. */
  scriptWriter?: ScriptWriter;
  scriptWriterExports?: ScriptWriterExports;
  /** Adds a Kling subject to the selected (or first) Kling O1 node. */
  onSendKlingSubject?(id: string, library: readonly LibraryEntry[]): void;
  /** Puts a Seedance role on the canvas as a picture node wired to the selected (or first) video node. */
  onSendSeedanceRole?(id: string, roles: readonly LibraryEntry[]): void;
  /** The multi-project store wired to the frame's toasts, for the project panel. */
  projectPanel?: ProjectPanelServices;
  /** Fills a RunningHub library entry into the selected (or first) node of its type. */
  onRhFillToNode?(entry: RhLibraryEntry): void;
  /** The frame's one chat service. */
  chat?: ChatService;
}
