import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { App } from "../App";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { framePanelContext } from "./FrameLayout";
import { useFrameDocument } from "./useFrameDocument";
import { useFrameLayout } from "./useFrameLayout";

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
  vi.restoreAllMocks();
});

async function renderApp() {
  const log = vi.spyOn(console, "log").mockImplementation(() => {});
  installFakeShell((cmd) => (cmd === "plugin:app|version" ? "1.2.3" : { running: true, port: 9527, url: "" }));
  render(<App />);
  await screen.findByTestId("canvas-area");
  return log;
}

const toolbarLeft = () => screen.getByTestId("left-toolbar").style.left;
const nameIslandLeft = () => (screen.getByTestId("project-name").closest("[style]") as HTMLElement).style.left;
// A built panel marks its root with its id in place of the slot's mark.
const slot = (name: string) => document.querySelector<HTMLElement>(`[data-panel-slot="${name}"], [data-panel="${name}"]`);

it("moves the left tool bar aside for a docked panel only, with several panels open at once", async () => {
  const log = await renderApp();
  expect(toolbarLeft()).toBe("16px");

  fireEvent.click(screen.getByTestId("left-toolbar-history"));
  expect(log).toHaveBeenCalledWith("[App] 点击历史记录按钮，当前 historyOpen:", false);
  expect(toolbarLeft()).toBe("256px");
  expect(nameIslandLeft()).toBe("256px");
  await waitFor(() => expect(slot("history-panel")?.dataset.open).toBe("true"));

  fireEvent.click(screen.getByTestId("left-toolbar-chat"));
  expect(log).toHaveBeenCalledWith("[App] 点击对话按钮，当前 isChatOpen:", false);
  await waitFor(() => expect(slot("chat-panel")?.dataset.open).toBe("true"));
  expect(slot("history-panel")?.dataset.open).toBe("true");

  fireEvent.click(screen.getByTestId("left-toolbar-history"));
  expect(log).toHaveBeenCalledWith("[App] 点击历史记录按钮，当前 historyOpen:", true);
  // The chat alone never docks.
  expect(toolbarLeft()).toBe("16px");
  expect(screen.getByTestId("left-toolbar-chat")).toHaveClass("bg-white");

  // The pose library opens floating by default and is stored.
  fireEvent.click(screen.getByTestId("left-toolbar-pose"));
  expect(toolbarLeft()).toBe("16px");
  expect(JSON.parse(localStorage.getItem("corvalendix_pose_library_panel")!)).toEqual({ open: true, floating: true });
  await waitFor(() => expect(slot("reference-browser-panel")).not.toBeNull());
});

it("starts with a stored docked pose library beside the tool bar", async () => {
  localStorage.setItem("corvalendix_pose_library_panel", JSON.stringify({ open: true, floating: false }));
  await renderApp();
  expect(toolbarLeft()).toBe("256px");
  expect(screen.getByTestId("left-toolbar-pose")).toHaveClass("bg-white");
});

it("mounts the always-present slots, opens dialogs from the tool bar and fades the canvas in", async () => {
  await renderApp();
  await waitFor(() => expect(screen.getByTestId("canvas-area").style.opacity).toBe("1"));
  expect(screen.getByTestId("canvas-area").style.transition).toContain("500ms");
  await waitFor(() => {
    for (const name of ["help-overlay", "performance-monitor", "alignment-tool", "history-panel", "chat-panel"]) expect(slot(name)).not.toBeNull();
  });
  expect(slot("alignment-tool")?.dataset.open).toBe("false");
  fireEvent.click(screen.getByTestId("left-toolbar-align"));
  expect(slot("alignment-tool")?.dataset.open).toBe("true");

  expect(slot("project-export-dialog")).toBeNull();
  fireEvent.click(screen.getByTestId("left-toolbar-save"));
  await waitFor(() => expect(slot("project-export-dialog")?.dataset.open).toBe("true"));
  fireEvent.click(screen.getByTestId("left-toolbar-skill"));
  await waitFor(() => expect(slot("skill-to-workflow-dialog")).not.toBeNull());
  // The workflow import has its service: the button is there.
  expect(screen.getByTestId("left-toolbar-import")).toBeInTheDocument();
});

it("sets the panel tools as the active tool and focuses the name field when editing starts", async () => {
  await renderApp();
  fireEvent.click(screen.getByTestId("left-toolbar-text"));
  fireEvent.click(screen.getByTestId("left-toolbar-characters"));
  // A panel tool is not the text tool any more.
  expect(screen.getByTestId("left-toolbar-text")).not.toHaveClass("bg-white");
  expect(toolbarLeft()).toBe("256px");

  fireEvent.click(screen.getByTestId("project-name"));
  await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId("project-name-input")));
  fireEvent.keyDown(screen.getByTestId("project-name-input"), { key: "Enter" });
  expect(screen.getByTestId("project-name")).toBeInTheDocument();
});

it("backs the panel context's switches with the frame's flags and the stored pose library", () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const { result } = renderHook(() => {
    const layout = useFrameLayout({ setActiveTool: vi.fn(), setEditingProjectName: vi.fn() });
    const doc = useFrameDocument();
    const ctx = {
      isDark: true, doc, history: [], setHistory: vi.fn(), projectName: "未命名项目", setProjectName: vi.fn(), canvasRef: createRef<HTMLDivElement>(), generateId: () => "id",
    };
    return { layout, context: () => framePanelContext({ layout, ctx }) };
  });
  act(() => result.current.context().setSwitch("poseLibraryOpen", true));
  act(() => result.current.context().setSwitch("poseLibraryFloating", false));
  expect(JSON.parse(localStorage.getItem("corvalendix_pose_library_panel")!)).toEqual({ open: true, floating: false });
  expect(result.current.layout.panels.isSidebarOpen).toBe(true);
  act(() => result.current.context().setSwitch("historyOpen", true));
  expect(result.current.context().switches).toMatchObject({ historyOpen: true, poseLibraryOpen: true, poseLibraryFloating: false });

  // Every section builds the context; an item that cannot be shown still warns once.
  act(() => {
    result.current.layout.lightbox.setLightboxItem({ type: "pdf", url: "blob:x" });
    result.current.layout.lightbox.setLightboxOpen(true);
  });
  for (let i = 0; i < 3; i++) expect(result.current.context().lightbox.shown).toBeNull();
  expect(warn).toHaveBeenCalledTimes(1);
  act(() => result.current.layout.lightbox.setLightboxItem({ type: "image", url: "blob:picture" }));
  expect(result.current.context().lightbox.shown).toEqual({ type: "image", url: "blob:picture" });
});
