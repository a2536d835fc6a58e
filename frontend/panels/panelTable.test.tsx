import { render, screen, waitFor } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { PanelLayer } from "../frame/FrameLayout";
import { INITIAL_PANEL_FLAGS } from "../frame/panelFlags";
import { PRELOADED_PANELS } from "../frame/panelPreload";
import { HIDDEN_MENUS, type CanvasMenus } from "./canvasMenus";
import type { PanelContext, PanelSwitches } from "./panelContext";
import type { PanelSection } from "./panelRecord";
import { DOCKED_PANELS, PANEL_TABLE } from "./panelTable";
import { settingsServices } from "./test-support-settings";

afterEach(() => vi.restoreAllMocks());

// The drawing order the frame had before the table: side panels, then the dialogs and menus
// above the canvas, then the overlays.
const DRAWING_ORDER = [
  "history-panel", "character-library-panel", "reference-browser-panel", "project-panel", "rh-app-library-panel",
  "kling-subject-library-panel", "seedance-role-library-panel", "script-writer-panel",
  "chat-panel", "add-node-menu", "selection-context-menu", "preview-context-menu", "image-input-context-menu", "batch-manage-dialog",
  "skill-to-workflow-dialog", "create-character-dialog", "kling-subject-creator", "settings-panel", "storage-dialog",
  "project-export-dialog", "history-context-menu", "frame-context-menu",
  "lightbox", "toasts", "help-overlay", "alignment-tool", "performance-monitor",
];
const SECTIONS: PanelSection[] = ["side", "dialogs", "overlays"];

function context(open: boolean): PanelContext {
  const switches = Object.fromEntries(
    Object.keys({ ...INITIAL_PANEL_FLAGS, poseLibraryOpen: false, poseLibraryFloating: false }).map((k) => [k, open]),
  ) as unknown as PanelSwitches;
  const at = { visible: open, x: 0, y: 0 };
  const menus = {
    contextMenu: { ...HIDDEN_MENUS.addNode, ...at }, setContextMenu: vi.fn(),
    selectionContextMenu: { ...HIDDEN_MENUS.selection, ...at }, previewContextMenu: { ...HIDDEN_MENUS.preview, ...at },
    inputImageContextMenu: { ...HIDDEN_MENUS.inputImage, ...at }, historyContextMenu: { ...HIDDEN_MENUS.history, ...at },
    frameContextMenu: { ...HIDDEN_MENUS.frame, ...at, frame: { url: "blob:frame", time: 1 } }, croppingNodeId: null,
    setSelectionContextMenu: vi.fn(), setPreviewContextMenu: vi.fn(), setInputImageContextMenu: vi.fn(), setHistoryContextMenu: vi.fn(),
    setFrameContextMenu: vi.fn(), setCroppingNodeId: vi.fn(), closeAllMenus: vi.fn(),
  } satisfies CanvasMenus;
  return {
    isDark: true, switches, setSwitch: vi.fn(), skillToWorkflowText: "", openSkillToWorkflow: vi.fn(),
    toastSuccess: vi.fn(), toastError: vi.fn(), toasts: [{ id: "t1", type: "info", message: "一条提示", duration: 0 }], removeToast: vi.fn(),
    menus,
    lightbox: {
      shown: open ? { type: "image", url: "blob:picture" } : null, open, isCanvasFullscreen: false,
      setLightboxItem: vi.fn(), setLightboxOpen: vi.fn(), close: vi.fn(),
    },
    document: {
      nodes: [], setNodes: vi.fn(), connections: [], setConnections: vi.fn(), groups: [], setGroups: vi.fn(), canvasTextBoxes: [],
      setCanvasTextBoxes: vi.fn(), canvasDoodleStrokes: [], setCanvasDoodleStrokes: vi.fn(), selectedNodeIds: new Set(), selectedNodeId: null,
      view: { x: 0, y: 0, zoom: 1 }, setView: vi.fn(), updateNode: vi.fn(),
    },
    history: [], setHistory: vi.fn(), projectName: "未命名项目", setProjectName: vi.fn(), canvasRef: createRef<HTMLDivElement>(),
    generateId: () => "id", onSkillToWorkflowCreate: vi.fn(() => Promise.resolve()), onAlign: vi.fn(), apiSettings: settingsServices(),
  };
}

const renderSections = (c: PanelContext) =>
  render(
    <>
      {SECTIONS.map((s) => (
        <PanelLayer key={s} section={s} context={c} />
      ))}
    </>,
  );

// A built panel marks its root with its id in place of the slot's mark.
const slotsInDocument = () => [...document.querySelectorAll<HTMLElement>("[data-panel-slot], [data-panel]")].map((e) => e.dataset.panelSlot ?? e.dataset.panel);

it("loads and draws every record with everything open, in the frame's drawing order", async () => {
  expect(PANEL_TABLE.map((r) => r.id)).toEqual(DRAWING_ORDER);
  // Sections are contiguous runs of the table, so App's placement keeps the order.
  expect(PANEL_TABLE.map((r) => r.section)).toEqual([...PANEL_TABLE.map((r) => r.section)].sort((a, b) => SECTIONS.indexOf(a) - SECTIONS.indexOf(b)));

  const { container } = renderSections(context(true));
  // The toasts draw at once; every slot arrives when its chunk has loaded.
  expect(screen.getByText("一条提示")).toBeInTheDocument();
  const slotted = DRAWING_ORDER.filter((id) => id !== "toasts");
  // Every panel's chunk loads first; on a busy machine that takes longer than waitFor's default.
  await waitFor(() => expect(slotsInDocument()).toHaveLength(slotted.length), { timeout: 15_000 });
  // The lightbox lives in a layer attached to the document body, after the frame.
  expect(slotsInDocument()).toEqual([...slotted.filter((id) => id !== "lightbox"), "lightbox"]);
  expect(container.querySelector('[data-panel="lightbox"]')).toBeNull();
}, 20_000);

it("mounts only the always-present elements while everything is closed", async () => {
  const c = context(false);
  renderSections(c);
  const always = ["history-panel", "character-library-panel", "chat-panel", "preview-context-menu", "image-input-context-menu", "help-overlay", "alignment-tool", "performance-monitor"];
  await waitFor(() => expect(slotsInDocument()).toEqual(always));
  for (const id of ["history-panel", "character-library-panel", "chat-panel", "preview-context-menu", "image-input-context-menu", "alignment-tool"]) {
    expect(document.querySelector<HTMLElement>(`[data-panel-slot="${id}"], [data-panel="${id}"]`)?.dataset.open).toBe("false");
  }
});

it("docks exactly the left-side panels, each with its floating switch where it has one", () => {
  expect(DOCKED_PANELS.map((r) => [r.id, r.flag, r.floatingFlag])).toEqual([
    ["history-panel", "historyOpen", "historyFloating"],
    ["character-library-panel", "charactersOpen", undefined],
    ["reference-browser-panel", "poseLibraryOpen", "poseLibraryFloating"],
    ["project-panel", "projectPanelOpen", undefined],
    ["rh-app-library-panel", "rhAppLibraryOpen", undefined],
    ["kling-subject-library-panel", "klingSubjectsOpen", undefined],
    ["seedance-role-library-panel", "seedanceRolesOpen", undefined],
    ["script-writer-panel", "scriptWriterOpen", "scriptWriterFloating"],
  ]);
  expect(PANEL_TABLE.find((r) => r.id === "chat-panel")?.placement).not.toBe("docked");
  expect(PRELOADED_PANELS).toEqual(
    ["history-panel", "chat-panel", "settings-panel", "project-export-dialog"].map((id) => PANEL_TABLE.find((r) => r.id === id)?.load),
  );
});

type Callbacks = Partial<Record<"onClose" | "onFloat" | "onDock" | "onCreate" | "onOpenBatchManage", () => void>>;
const propsOf = (id: string, c: PanelContext) => PANEL_TABLE.find((r) => r.id === id)!.props(c) as Callbacks;

it.each<[string, keyof Callbacks, [string, boolean], string?]>([
  ["history-panel", "onClose", ["historyOpen", false], "[App] 关闭历史记录面板"],
  ["history-panel", "onFloat", ["historyFloating", true]],
  ["history-panel", "onDock", ["historyFloating", false]],
  ["history-panel", "onOpenBatchManage", ["batchManageOpen", true]],
  ["character-library-panel", "onClose", ["charactersOpen", false], "[App] 关闭角色库面板"],
  ["character-library-panel", "onCreate", ["createCharacterOpen", true]],
  ["reference-browser-panel", "onClose", ["poseLibraryOpen", false]],
  ["reference-browser-panel", "onDock", ["poseLibraryFloating", false]],
  ["kling-subject-library-panel", "onClose", ["klingSubjectsOpen", false], "[App] 关闭可灵主体库面板"],
  ["kling-subject-library-panel", "onCreate", ["klingCreatorOpen", true]],
  ["script-writer-panel", "onFloat", ["scriptWriterFloating", true]],
  ["chat-panel", "onClose", ["chatOpen", false]],
  ["chat-panel", "onFloat", ["chatFloating", true]],
  ["project-export-dialog", "onClose", ["projectExportOpen", false]],
  ["settings-panel", "onClose", ["settingsOpen", false]],
])("%s's %s sets %j", (id, callback, [flag, value], logLine) => {
  const log = vi.spyOn(console, "log").mockImplementation(() => {});
  const c = context(true);
  propsOf(id, c)[callback]!();
  expect(c.setSwitch).toHaveBeenCalledWith(flag, value);
  if (logLine) expect(log).toHaveBeenCalledWith(logLine);
  else expect(log).not.toHaveBeenCalled();
});

it("turns the Kling creator's info and warning into success and error toasts", () => {
  const c = context(true);
  const { onToast } = PANEL_TABLE.find((r) => r.id === "kling-subject-creator")!.props(c) as { onToast(type: string, message: string): void };
  onToast("info", "提示");
  onToast("warning", "警告");
  expect(c.toastSuccess).toHaveBeenCalledWith("提示");
  expect(c.toastError).toHaveBeenCalledWith("警告");
});
