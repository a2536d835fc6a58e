// The editor store: the one owner of the document, the generation history, the small libraries,
// the panel flags and the node modes. Bodies, panels and code outside React (engine, save/load,
// chat) change it only through the operations below; `getState()` serves all of them.
//
// Gestures (node drags, pans, box selections) live in the canvas's refs and are committed on
// mouse up, so a snapshot taken mid-gesture shows the document as it was before the gesture.
import { createStore, type StoreApi } from "zustand/vanilla";
import { addNodeToDocument, blobUrlsInUse, deleteNodeFromDocument, deleteNodesFromDocument, type AddNodeRequest } from "../canvas/document";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord, NodeSettings } from "../canvas/types";
import { INITIAL_VIEW } from "../canvas/view";
import { generateId } from "../common/ids";
import { cleanupNodeSafe } from "../media/nodeCleanup";
import { dedupeHistory, HISTORY_KEY, historyStorageCap } from "./historyRecords";
import { readStoredList } from "./storedLists";
import { INITIAL_PANEL_FLAGS, type PanelFlag, type PanelFlags } from "./panelFlagRecords";
import {
  applyUpdate, type ActiveDropdown, type CanvasTextBox, type ChatSession, type DoodleStroke, type HistoryItem, type HistoryUpdate, type LibraryEntry,
  type PromptLibraryForm, type PromptTemplate, type RhLibraryEntry, type Updater,
} from "./types";
import { STORAGE_KEYS } from "../canvas/storageKeys";
import type { ChatAttachment } from "./nodeComponentProps";

/** The picture node's context menu: where it opens and for which node. */
export interface InputImageContextMenuState {
  visible: boolean;
  x: number;
  y: number;
  nodeId: string | null;
}
export const HIDDEN_INPUT_IMAGE_MENU: InputImageContextMenuState = { visible: false, x: 0, y: 0, nodeId: null };

export interface EditorDocument {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  /** The committed view; the canvas holds the live one during a gesture. */
  view: CanvasView;
  selectedNodeId: string | null;
  selectedNodeIds: ReadonlySet<string>;
  selectedConnectionId: string | null;
  canvasTextBoxes: CanvasTextBox[];
  canvasDoodleStrokes: DoodleStroke[];
  /** Raised by 1 with every change of the node list. */
  dataVersion: number;
}

export interface EditorData extends EditorDocument {
  history: HistoryItem[];
  /** The chat panel's conversations; projects carry them. */
  chatSessions: ChatSession[];
  characterLibrary: LibraryEntry[];
  klingSubjectLibrary: LibraryEntry[];
  seedanceRoleLibrary: LibraryEntry[];
  rhAppLibrary: RhLibraryEntry[];
  promptLibrary: PromptTemplate[];
  panelFlags: PanelFlags;
  skillToWorkflowText: string;
  /** The node whose dragging is disabled while it picks a crop. */
  cropSelectNodeId: string | null;
  /** The doodle board node that is drawing. */
  doodleDrawingNodeId: string | null;
  activeDropdown: ActiveDropdown | null;
  projectName: string;
  /** The last successful autosave of this run (milliseconds), or null; the close question reads it. */
  lastAutoSaveTime: number | null;
  promptLibraryCollapsed: boolean;
  promptLibraryForm: PromptLibraryForm;
  /** Files waiting in the chat's input, put there by other parts (the picture menu). */
  chatFiles: ChatAttachment[];
  inputImageContextMenu: InputImageContextMenuState;
  /** The storyboard shot last clicked; the history menu sends pictures to it. */
  activeShot: ActiveShot | null;
  /** The batch dialog's selection, kept while the dialog is closed. */
  batchSelectedIds: ReadonlySet<string>;
}

export interface ActiveShot {
  nodeId: string;
  shotId: string;
}

export interface EditorOperations {
  setNodes(update: Updater<NodeRecord[]>): void;
  setConnections(update: Updater<ConnectionRecord[]>): void;
  setGroups(update: Updater<GroupRecord[]>): void;
  setView(update: Updater<CanvasView>): void;
  setSelectedNodeId(update: Updater<string | null>): void;
  setSelectedNodeIds(update: Updater<ReadonlySet<string>>): void;
  setSelectedConnectionId(update: Updater<string | null>): void;
  setCanvasTextBoxes(update: Updater<CanvasTextBox[]>): void;
  setCanvasDoodleStrokes(update: Updater<DoodleStroke[]>): void;
  /** Creates a node and its connections, makes it the active node, answers its id. */
  addNode(req: AddNodeRequest): string;
  appendNodes(added: readonly NodeRecord[]): void;
  deleteNode(id: string): void;
  deleteNodes(ids: ReadonlySet<string>): void;
  /** Shallow-merges the patch into the node; a `settings` in it replaces the whole settings. */
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  updateNodeSettings(id: string, patch: Record<string, unknown>): void;
  deleteConnection(id: string): void;
  /** A connection another part asked for: once per (from, to, port), the port "default" when absent. */
  requestConnection(from: string, to: string, inputType?: string): void;
  setHistory(update: HistoryUpdate): void;
  setChatSessions(update: Updater<ChatSession[]>): void;
  setCharacterLibrary(update: Updater<LibraryEntry[]>): void;
  setKlingSubjectLibrary(update: Updater<LibraryEntry[]>): void;
  setSeedanceRoleLibrary(update: Updater<LibraryEntry[]>): void;
  setRhAppLibrary(update: Updater<RhLibraryEntry[]>): void;
  setPromptLibrary(update: Updater<PromptTemplate[]>): void;
  setPanelFlag(name: PanelFlag, value: Updater<boolean>): void;
  openSkillToWorkflow(text?: string): void;
  setCropSelectNodeId(id: string | null): void;
  setDoodleDrawingNodeId(id: string | null): void;
  setActiveDropdown(v: ActiveDropdown | null): void;
  setProjectName(name: string): void;
  setLastAutoSaveTime(time: number): void;
  /** Loading a project: the given parts of the document change together, in one update. */
  replaceDocument(partial: Partial<DocumentReplacement>): void;
  setPromptLibraryCollapsed(update: Updater<boolean>): void;
  setPromptLibraryForm(update: Updater<PromptLibraryForm>): void;
  setChatFiles(update: Updater<ChatAttachment[]>): void;
  setInputImageContextMenu(update: Updater<InputImageContextMenuState>): void;
  setActiveShot(value: ActiveShot | null): void;
  setBatchSelectedIds(update: Updater<ReadonlySet<string>>): void;
}

/** What a loaded project may replace. */
export type DocumentReplacement = Pick<EditorData, "nodes" | "connections" | "groups" | "view" | "canvasTextBoxes" | "canvasDoodleStrokes" | "history" | "chatSessions">;

export type EditorState = EditorData & EditorOperations;
export type EditorStore = StoreApi<EditorState>;

export interface EditorStoreOptions {
  /** Settings a new node of this type starts with (the model catalog's remembered ones). */
  newNodeSettings?(type: string): NodeSettings | undefined;
  /** Where the libraries are read from and the history's deletions are written; none: start empty. */
  storage?: Storage | null;
  idOf?: () => string;
}

export const UNTITLED_PROJECT = "未命名项目";

/** "conn-" and the milliseconds, with a counter when that id is taken (two requests in one millisecond). */
export function requestedConnectionId(connections: readonly ConnectionRecord[], now: number = Date.now()): string {
  const base = `conn-${now}`;
  const taken = new Set(connections.map((c) => c.id));
  if (!taken.has(base)) return base;
  let n = 1;
  while (taken.has(`${base}-${n}`)) n++;
  return `${base}-${n}`;
}

/** Frees the media of nodes that left, except what the remaining nodes (or the history, undo) still show. */
function releaseNodeBlobs(gone: readonly NodeRecord[], remaining: readonly NodeRecord[]): void {
  for (const node of gone) cleanupNodeSafe(node, blobUrlsInUse(remaining, node.id));
}

function defaultStorage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch (e) {
    console.warn("[Editor] 无法访问本地存储:", e);
    return null;
  }
}

export function createEditorStore(options: EditorStoreOptions = {}): EditorStore {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const nextId = options.idOf ?? generateId;
  const historyCap = typeof navigator === "undefined" ? 500 : historyStorageCap(navigator.platform, navigator.userAgent);
  // One line per unknown id: a body that keeps calling with a stale id must not flood the console.
  const reported = new Set<string>();
  const unknownNode = (op: string, id: string): void => {
    if (reported.has(id)) return;
    reported.add(id);
    console.warn(`[Editor] ${op}: 节点不存在，未做更改:`, id);
  };

  return createStore<EditorState>()((set, get) => {
    const commitNodes = (nodes: NodeRecord[]) => {
      if (nodes !== get().nodes) set((s) => ({ nodes, dataVersion: s.dataVersion + 1 }));
    };
    const patchNode = (op: string, id: string, change: (n: NodeRecord) => NodeRecord) => {
      const nodes = get().nodes;
      const index = nodes.findIndex((n) => n.id === id);
      if (index < 0) return unknownNode(op, id);
      const next = [...nodes];
      next[index] = change(nodes[index]!);
      commitNodes(next);
    };
    const library = <K extends "characterLibrary" | "klingSubjectLibrary" | "seedanceRoleLibrary" | "rhAppLibrary" | "promptLibrary">(key: K) =>
      (update: Updater<EditorData[K]>) => set((s) => ({ [key]: applyUpdate(update, s[key]) }) as Pick<EditorData, K>);
    const field = <K extends keyof EditorData>(key: K) => (update: Updater<EditorData[K]>) =>
      set((s) => {
        const next = applyUpdate(update, s[key]);
        return next === s[key] ? s : ({ [key]: next } as Pick<EditorData, K>);
      });

    return {
      nodes: [],
      connections: [],
      groups: [],
      view: INITIAL_VIEW,
      selectedNodeId: null,
      selectedNodeIds: new Set(),
      selectedConnectionId: null,
      canvasTextBoxes: [],
      canvasDoodleStrokes: [],
      dataVersion: 0,
      history: [],
      // Characters start empty: their stored list is read late (see useFrameLibraries).
      chatSessions: [],
      characterLibrary: [],
      klingSubjectLibrary: storage ? readStoredList(STORAGE_KEYS.KLING_SUBJECTS, storage) : [],
      seedanceRoleLibrary: storage ? readStoredList(STORAGE_KEYS.SEEDANCE_ROLES, storage) : [],
      rhAppLibrary: storage ? readStoredList(STORAGE_KEYS.RH_APP_LIBRARY, storage) : [],
      // The frame loads the prompt library (built-ins included) when it is created.
      promptLibrary: [],
      panelFlags: INITIAL_PANEL_FLAGS,
      skillToWorkflowText: "",
      cropSelectNodeId: null,
      doodleDrawingNodeId: null,
      activeDropdown: null,
      projectName: UNTITLED_PROJECT,
      lastAutoSaveTime: null,
      promptLibraryCollapsed: false,
      promptLibraryForm: { name: "", prompt: "" },
      chatFiles: [],
      inputImageContextMenu: HIDDEN_INPUT_IMAGE_MENU,
      activeShot: null,
      batchSelectedIds: new Set(),

      setNodes: (update) => commitNodes(applyUpdate(update, get().nodes)),
      setConnections: field("connections"),
      setGroups: field("groups"),
      setView: field("view"),
      setSelectedNodeId: field("selectedNodeId"),
      setSelectedNodeIds: field("selectedNodeIds"),
      setSelectedConnectionId: field("selectedConnectionId"),
      setCanvasTextBoxes: field("canvasTextBoxes"),
      setCanvasDoodleStrokes: field("canvasDoodleStrokes"),

      addNode: (req) => {
        const settings = req.settings ?? options.newNodeSettings?.(req.type);
        const { nodes, connections } = get();
        const { doc, id } = addNodeToDocument({ nodes, connections }, settings ? { ...req, settings } : req, nextId);
        set((s) => ({ nodes: doc.nodes, connections: doc.connections, dataVersion: s.dataVersion + 1, selectedNodeId: id, selectedNodeIds: new Set([id]) }));
        return id;
      },
      appendNodes: (added) => {
        if (added.length) commitNodes([...get().nodes, ...added]);
      },
      deleteNode: (id) => {
        const { nodes, connections } = get();
        const gone = nodes.filter((n) => n.id === id);
        if (gone.length === 0) return unknownNode("deleteNode", id);
        const doc = deleteNodeFromDocument({ nodes, connections }, id);
        releaseNodeBlobs(gone, doc.nodes);
        set((s) => ({
          nodes: doc.nodes, connections: doc.connections, dataVersion: s.dataVersion + 1, selectedNodeId: s.selectedNodeId === id ? null : s.selectedNodeId,
        }));
      },
      deleteNodes: (ids) => {
        const { nodes, connections } = get();
        const gone = nodes.filter((n) => ids.has(n.id));
        for (const id of ids) if (!gone.some((n) => n.id === id)) unknownNode("deleteNodes", id);
        if (gone.length === 0) return;
        const doc = deleteNodesFromDocument({ nodes, connections }, ids);
        releaseNodeBlobs(gone, doc.nodes);
        set((s) => ({ nodes: doc.nodes, connections: doc.connections, dataVersion: s.dataVersion + 1 }));
      },
      updateNode: (id, patch) => patchNode("updateNode", id, (n) => ({ ...n, ...patch })),
      updateNodeSettings: (id, patch) => patchNode("updateNodeSettings", id, (n) => ({ ...n, settings: { ...n.settings, ...patch } })),
      deleteConnection: (id) => set((s) => ({ connections: s.connections.filter((c) => c.id !== id) })),
      requestConnection: (from, to, inputType) => {
        const port = inputType || "default";
        const cs = get().connections;
        if (cs.some((c) => c.from === from && c.to === to && (c.inputType || "default") === port)) return;
        set({ connections: [...cs, { id: requestedConnectionId(cs), from, to, inputType: port }] });
      },

      setHistory: (update) => {
        const current = get().history;
        const given = applyUpdate(update, current);
        // Waits read the list through an identity updater every second: that is no change.
        if (given === current) return;
        const next = dedupeHistory(given).items;
        // A deletion is stored at once: a crash before the debounced write must not bring it back.
        if (next.length < current.length && storage) {
          try {
            storage.setItem(HISTORY_KEY, JSON.stringify(next.slice(0, historyCap)));
            console.log("[App] 检测到删除操作，已立即保存到 localStorage");
          } catch (e) {
            console.error("[App] 立即保存删除操作失败:", e);
          }
        }
        set({ history: next });
      },
      setChatSessions: (update) => set((s) => ({ chatSessions: applyUpdate(update, s.chatSessions) })),
      setCharacterLibrary: library("characterLibrary"),
      setKlingSubjectLibrary: library("klingSubjectLibrary"),
      setSeedanceRoleLibrary: library("seedanceRoleLibrary"),
      setRhAppLibrary: library("rhAppLibrary"),
      setPromptLibrary: library("promptLibrary"),

      setPanelFlag: (name, value) =>
        set((s) => {
          const next = applyUpdate(value, s.panelFlags[name]);
          return next === s.panelFlags[name] ? s : { panelFlags: { ...s.panelFlags, [name]: next } };
        }),
      openSkillToWorkflow: (text) => set((s) => ({ skillToWorkflowText: text ?? "", panelFlags: { ...s.panelFlags, skillToWorkflowOpen: true } })),
      setCropSelectNodeId: (id) => set({ cropSelectNodeId: id || null }),
      setDoodleDrawingNodeId: (id) => set({ doodleDrawingNodeId: id || null }),
      setActiveDropdown: (v) => set({ activeDropdown: v }),
      setProjectName: (name) => set({ projectName: name }),
      setLastAutoSaveTime: (time) => set({ lastAutoSaveTime: time }),
      replaceDocument: (partial) =>
        set((s) => {
          // A member given as undefined leaves that part alone.
          const next = Object.fromEntries(Object.entries(partial).filter(([, v]) => v !== undefined)) as Partial<EditorData>;
          if (partial.history) next.history = dedupeHistory(partial.history).items;
          if (partial.nodes) next.dataVersion = s.dataVersion + 1;
          return next;
        }),
      setPromptLibraryCollapsed: field("promptLibraryCollapsed"),
      setPromptLibraryForm: field("promptLibraryForm"),
      setChatFiles: field("chatFiles"),
      setInputImageContextMenu: field("inputImageContextMenu"),
      setActiveShot: (value) => set({ activeShot: value }),
      setBatchSelectedIds: field("batchSelectedIds"),
    };
  });
}
