import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RhLibraryEntry } from "../../editor/types";
import { RhAppLibraryView } from "./RhAppLibraryView";

afterEach(() => vi.restoreAllMocks());

const library = [
  { id: "w1", type: "workflow", webappId: "wf1", webappName: "工作流 wf1" },
  { id: "a1", webappId: "101", webappName: "老应用" },
  { id: "a2", type: "app", webappId: "102", webappName: "新应用", customName: "改名" },
] as RhLibraryEntry[];

function draw() {
  const props = { isDark: true, rhAppLibrary: library, onClose: vi.fn(), onDeleteItem: vi.fn(), onUpdateItem: vi.fn(), onFillToNode: vi.fn() };
  render(<RhAppLibraryView {...props} />);
  return props;
}

describe("RunningHub app library", () => {
  it("lists workflows first, apps (untyped ones too) in the second tab, with counts", () => {
    draw();
    expect(screen.getByRole("tab", { name: "工作流 1" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("Workflow ID: wf1")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "AI 应用 2" }));
    expect(screen.getByText("老应用")).toBeInTheDocument();
    expect(screen.getByText("改名")).toBeInTheDocument();
  });

  it("renames on Enter, keeps the name for blanks, and deletes only after the question", async () => {
    const p = draw();
    fireEvent.click(screen.getByRole("tab", { name: "AI 应用 2" }));
    const rename = () => fireEvent.click(document.querySelector('[data-rh-entry="a1"]')!.querySelector('[title="修改名称"]')!);
    rename();
    fireEvent.change(screen.getByLabelText("应用名称"), { target: { value: "   " } });
    fireEvent.keyDown(screen.getByLabelText("应用名称"), { key: "Enter" });
    expect(p.onUpdateItem).not.toHaveBeenCalled();
    rename();
    fireEvent.change(screen.getByLabelText("应用名称"), { target: { value: " 换背景 " } });
    fireEvent.keyDown(screen.getByLabelText("应用名称"), { key: "Enter" });
    expect(p.onUpdateItem).toHaveBeenCalledWith("a1", { customName: "换背景" });

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const del = () => fireEvent.click(document.querySelector('[data-rh-entry="a1"]')!.querySelector("button:last-child")!);
    del();
    await waitFor(() => expect(confirm).toHaveBeenCalledWith("确定删除此应用？"));
    expect(p.onDeleteItem).not.toHaveBeenCalled();
    del();
    await waitFor(() => expect(p.onDeleteItem).toHaveBeenCalledWith("a1"));
    expect(p.onFillToNode).not.toHaveBeenCalled();
  });
});
