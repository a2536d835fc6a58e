import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { formatProjectTime } from "./formatProjectTime";
import { deleteQuestion, ProjectPanelView, type ProjectPanelViewProps } from "./ProjectPanelView";

afterEach(() => vi.restoreAllMocks());

describe("formatProjectTime", () => {
  const now = new Date(2026, 2, 9, 18, 30);
  it.each([
    [new Date(2026, 2, 9, 9, 5), "09:05"],
    [new Date(2026, 2, 9, 0, 0), "00:00"],
    [new Date(2026, 2, 8, 23, 59), "03/08 23:59"],
    [new Date(2025, 11, 31, 7, 4), "12/31 07:04"],
  ])("%s → %s", (at, text) => expect(formatProjectTime(at.getTime(), now)).toBe(text));
});

function draw(over: Partial<ProjectPanelViewProps> = {}) {
  const props: ProjectPanelViewProps = {
    isOpen: true, isDark: true, onClose: vi.fn(), projects: [{ id: "p1", name: "海报", updatedAt: Date.now(), nodeCount: 3 }],
    currentProjectId: null, currentProjectName: null, isSaving: false, isLoading: false, progress: { percent: 0, message: "" },
    onRefreshList: vi.fn(async () => []), onSaveCurrent: vi.fn(async () => {}), onSaveAs: vi.fn(async () => {}), onOpen: vi.fn(async () => {}),
    onInsert: vi.fn(async () => {}), onDelete: vi.fn(async () => {}), ...over,
  };
  render(<ProjectPanelView {...props} />);
  return props;
}

describe("project panel", () => {
  it("refreshes on opening; without a current project 保存当前 is off and 另存为 takes the untitled name", async () => {
    const p = draw();
    expect(p.onRefreshList).toHaveBeenCalledTimes(1);
    expect(screen.getByText("保存当前")).toBeDisabled();
    fireEvent.click(screen.getByText("仅工作流"));
    fireEvent.click(screen.getByText("另存为"));
    fireEvent.keyDown(screen.getByLabelText("项目名称"), { key: "Enter" });
    await waitFor(() => expect(p.onSaveAs).toHaveBeenCalledWith("未命名项目", "workflow-only"));
    await waitFor(() => expect(screen.queryByLabelText("项目名称")).toBeNull());
  });

  it("shows the progress line while saving", () => {
    draw({ isSaving: true, progress: { percent: 42.6, message: "正在保存节点" } });
    expect(screen.getByTestId("project-progress")).toHaveTextContent("保存中… 43%正在保存节点");
  });

  it("asks before deleting: 取消 keeps the project, 确定 deletes it and collapses its actions", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const p = draw();
    fireEvent.click(screen.getByText("海报"));
    fireEvent.click(screen.getByText("删除"));
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(deleteQuestion("海报")));
    expect(p.onDelete).not.toHaveBeenCalled();
    expect(screen.getByText("打开")).toBeInTheDocument();
    fireEvent.click(screen.getByText("删除"));
    await waitFor(() => expect(p.onDelete).toHaveBeenCalledWith("p1"));
    await waitFor(() => expect(screen.queryByText("打开")).toBeNull());
    expect(deleteQuestion("海报")).toBe('确定要删除项目 "海报" 吗？');
  });
});
