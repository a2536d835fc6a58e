import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { createEditorStore } from "../editor/store";
import { INITIAL_PANEL_FLAGS, isDockedPanelOpen, leftToolbarLeft, usePanelFlags, type DockedPanelInput } from "./panelFlags";

const mountFlags = () => {
  const editor = createEditorStore();
  return renderHook(() => usePanelFlags(editor));
};

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const closed: DockedPanelInput = { ...INITIAL_PANEL_FLAGS, poseLibraryOpen: false, poseLibraryFloating: true };

it.each<[string, Partial<DockedPanelInput>, number]>([
  ["nothing open", {}, 16],
  ["history docked", { historyOpen: true }, 256],
  ["history floating", { historyOpen: true, historyFloating: true }, 16],
  ["chat alone", { chatOpen: true, chatFloating: false } as Partial<DockedPanelInput>, 16],
  ["character library", { charactersOpen: true }, 256],
  ["Kling subjects", { klingSubjectsOpen: true }, 256],
  ["Seedance roles", { seedanceRolesOpen: true }, 256],
  ["RunningHub library", { rhAppLibraryOpen: true }, 256],
  ["project panel", { projectPanelOpen: true }, 256],
  ["script writer docked", { scriptWriterOpen: true }, 256],
  ["script writer floating", { scriptWriterOpen: true, scriptWriterFloating: true }, 16],
  ["pose library floating", { poseLibraryOpen: true }, 16],
  ["pose library not floating", { poseLibraryOpen: true, poseLibraryFloating: false }, 256],
  ["floating flags without open panels", { historyFloating: false, poseLibraryFloating: false }, 16],
])("%s puts the left tool bar at %#", (_name, patch, left) => {
  expect(leftToolbarLeft(isDockedPanelOpen({ ...closed, ...patch }))).toBe(left);
});

it("stores the pose library panel on every change, starting closed and floating", () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  localStorage.setItem("corvalendix_pose_library_panel", "{not json");
  const { result } = mountFlags();
  expect([result.current.poseLibraryOpen, result.current.poseLibraryFloating]).toEqual([false, true]);
  expect(logged).toHaveBeenCalled();
  act(() => result.current.setPoseLibraryOpen(true));
  expect(JSON.parse(localStorage.getItem("corvalendix_pose_library_panel")!)).toEqual({ open: true, floating: true });
  expect(result.current.isSidebarOpen).toBe(false);
  act(() => result.current.setPoseLibraryFloating(false));
  expect(JSON.parse(localStorage.getItem("corvalendix_pose_library_panel")!)).toEqual({ open: true, floating: false });
  expect(result.current.isSidebarOpen).toBe(true);

  // A later start reads it back.
  const again = mountFlags();
  expect([again.result.current.poseLibraryOpen, again.result.current.poseLibraryFloating]).toEqual([true, false]);
});

it("opens the skill-to-workflow dialog with the given text, or an empty one", () => {
  const { result } = mountFlags();
  act(() => result.current.openSkillToWorkflow("一段技能"));
  expect(result.current.flags.skillToWorkflowOpen).toBe(true);
  expect(result.current.skillToWorkflowText).toBe("一段技能");
  act(() => result.current.openSkillToWorkflow());
  expect(result.current.skillToWorkflowText).toBe("");
});
