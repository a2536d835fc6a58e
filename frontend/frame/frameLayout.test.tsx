import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { App } from "../App";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
  vi.restoreAllMocks();
});

async function renderApp() {
  const log = vi.spyOn(console, "log").mockImplementation(() => {});
  installFakeShell((cmd) => (cmd === "plugin:app|version" ? "1.2.3" : { running: true, port: 9527, url: "" }));
  render(<App />);
  await screen.findByText("Corvalendix 1.2.3");
  return log;
}

const toolbarLeft = () => screen.getByTestId("left-toolbar").style.left;
const nameIslandLeft = () => (screen.getByTestId("project-name").closest("[style]") as HTMLElement).style.left;
const slot = (name: string) => document.querySelector<HTMLElement>(`[data-panel-slot="${name}"]`);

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
  // No project input/output service yet: its button stays hidden.
  expect(screen.queryByTestId("left-toolbar-import")).toBeNull();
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
