import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import { editorStore } from "../editor/appStore";
import type { ExportOutcome, ExportRunOptions } from "../project/useVelmikCategorizedExport";
import type { ImportOutcome } from "../project/useVelmikCategorizedImport";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import ProjectExportDialog, { type ProjectExportDialogProps } from "./ProjectExportDialog";

const exporter = {
  exportToVelmikContainer: vi.fn<(mode: string, path: string, onProgress: (p: number, m: string) => void, options: ExportRunOptions) => Promise<ExportOutcome>>(),
  cancelExport: vi.fn(() => true),
};
const importer = { importFromVelmikFolder: vi.fn<(onProgress: (p: number, m: string) => void) => Promise<ImportOutcome | null>>(), importFromVelmikContainer: vi.fn(), cancelImport: vi.fn() };
vi.mock("../project/useVelmikCategorizedExport", () => ({ useVelmikCategorizedExport: () => exporter }));
vi.mock("../project/useVelmikCategorizedImport", () => ({ useVelmikCategorizedImport: () => importer }));

let chosenFolder: string | null;
beforeEach(() => {
  chosenFolder = "/home/u/out";
  installFakeShell((cmd) => (cmd === "plugin:dialog|open" ? chosenFolder : null));
  editorStore.getState().setChatSessions([{ id: "s1" }, { id: "s2" }]);
});
afterEach(() => {
  vi.clearAllMocks();
  removeFakeShell();
});

const node = (id: string) => ({ id, type: "text-node" }) as NodeRecord;

function draw(over: Partial<ProjectExportDialogProps> = {}) {
  const onClose = vi.fn();
  const props = {
    isOpen: true,
    isDark: false,
    onClose,
    projectName: "工程",
    setProjectName: vi.fn(),
    nodes: [node("a"), node("b"), node("c")],
    setNodes: vi.fn(),
    connections: [],
    setConnections: vi.fn(),
    groups: [],
    setGroups: vi.fn(),
    canvasTextBoxes: [{ id: "t" }],
    setCanvasTextBoxes: vi.fn(),
    canvasDoodleStrokes: [],
    setCanvasDoodleStrokes: vi.fn(),
    selectedNodeIds: new Set<string>(),
    view: { x: 5, y: 5, zoom: 2 },
    setView: vi.fn(),
    history: [{ id: "h1" }, { id: "h2" }],
    setHistory: vi.fn(),
    ...over,
  } as ProjectExportDialogProps;
  render(<ProjectExportDialog {...props} />);
  return { onClose };
}

const message = () => screen.queryByTestId("project-message")?.textContent ?? "";

/** A run the test finishes by hand. */
function heldExport() {
  let finish!: (o: ExportOutcome) => void;
  let options!: ExportRunOptions;
  let report!: (p: number, m: string) => void;
  exporter.exportToVelmikContainer.mockImplementation((_m, _p, onProgress, o) => {
    options = o;
    report = onProgress;
    return new Promise((resolve) => (finish = resolve));
  });
  return { finish: (o: ExportOutcome) => act(() => finish(o)), options: () => options, report: (p: number, m: string) => act(() => report(p, m)) };
}

describe("export tab", () => {
  it("shows the modes and the summary; the selection box only with a selection", () => {
    draw();
    expect(screen.getByText("导出/导入项目")).toBeInTheDocument();
    for (const title of ["文件夹导出", "导出当前画布内容", "仅工作流+图片", "仅工作流节点"]) expect(screen.getByText(title)).toBeInTheDocument();
    const summary = screen.getByTestId("export-summary");
    expect(summary).toHaveTextContent("按节点类型分类节点：3文本批注：1涂鸦笔迹：0历史：2聊天：2");
    expect(screen.queryByTestId("selection-only")).toBeNull();
    fireEvent.click(screen.getByTestId("export-mode-canvas"));
    expect(summary).toHaveTextContent("历史：不导出");
  });

  it("asks for a name, then a folder; a cancelled chooser leaves the dialog as it was", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    draw({ projectName: "  " });
    fireEvent.click(screen.getByTestId("project-export"));
    expect(alert).toHaveBeenCalledWith("请输入项目名称");

    fireEvent.change(screen.getByTestId("export-project-name"), { target: { value: "X" } });
    chosenFolder = null;
    fireEvent.click(screen.getByTestId("project-export"));
    await waitFor(() => expect(screen.getByTestId("project-export")).toHaveTextContent("导出"));
    expect(screen.getByTestId("project-export")).toBeEnabled();
    expect(exporter.exportToVelmikContainer).not.toHaveBeenCalled();
    expect(message()).toBe("");
  });

  it("exports the selection to folder + \"/\" + the name as typed; cancel is refused while the folder is written", async () => {
    const run = heldExport();
    draw({ projectName: " A ", selectedNodeIds: new Set(["a", "b"]) });
    fireEvent.click(screen.getByTestId("selection-only"));
    expect(screen.getByText("仅导出选中的 2 个节点")).toBeInTheDocument();
    fireEvent.click(screen.getByTestId("export-mode-canvas-images"));
    fireEvent.click(screen.getByTestId("project-export"));

    await waitFor(() => expect(exporter.exportToVelmikContainer).toHaveBeenCalled());
    expect(exporter.exportToVelmikContainer.mock.calls[0]!.slice(0, 2)).toEqual(["by-type", "/home/u/out/ A "]);
    expect(run.options()).toMatchObject({ canvasOnly: true, assetsFilter: "images-only", exportSelectionOnly: true });
    expect(screen.getByTestId("project-export")).toHaveTextContent("导出中...");
    for (const id of ["project-tab-import", "export-mode-folder", "export-project-name", "selection-only"]) expect(screen.getByTestId(id)).toBeDisabled();
    expect(screen.getByTitle("关闭")).toBeDisabled();
    expect(screen.getByTestId("project-cancel")).toHaveAttribute("title", "取消操作");

    run.report(78, "正在写入资源到临时目录（16 个）...");
    act(() => run.options().onBackendWrite!());
    const cancel = screen.getByTestId("project-cancel");
    expect(cancel).toBeDisabled();
    expect(cancel).toHaveAttribute("title", "正在写入项目文件，无法取消");

    run.finish({ success: true, message: "导出成功", assetCount: 16, failures: ["写入资源失败 v1: disk full", "n: content 无法随项目导出"] });
    await waitFor(() => expect(message()).toBe("导出完成！"));
    expect(screen.getByTestId("project-failures")).toHaveTextContent("有 2 个素材未能导出：写入资源失败 v1: disk fulln: content 无法随项目导出");
    expect(screen.getByTestId("project-export")).toBeEnabled();
  });

  it("\"取消\" during the run ends the busy state with \"导出已取消\", and the run's late answer changes nothing", async () => {
    const run = heldExport();
    draw();
    fireEvent.click(screen.getByTestId("project-export"));
    await waitFor(() => expect(exporter.exportToVelmikContainer).toHaveBeenCalled());
    run.report(35, "正在从本地缓存读取 (3 个文件)...");
    fireEvent.click(screen.getByTestId("project-cancel"));
    expect(exporter.cancelExport).toHaveBeenCalled();
    expect(message()).toBe("导出已取消");
    expect(screen.getByTestId("project-export")).toBeEnabled();
    run.finish({ success: false, message: "导出已取消", cancelled: true, failures: [] });
    expect(message()).toBe("导出已取消");
  });

  it("shows a failure and closes one second after a clean success", async () => {
    const { onClose } = draw();
    exporter.exportToVelmikContainer.mockRejectedValueOnce(new Error("未检测到可用的资源缓存目录，请先在存储管理中启用并选择缓存目录后再导出"));
    fireEvent.click(screen.getByTestId("project-export"));
    await waitFor(() => expect(message()).toBe("导出失败: 未检测到可用的资源缓存目录，请先在存储管理中启用并选择缓存目录后再导出"));

    exporter.exportToVelmikContainer.mockResolvedValueOnce({ success: true, message: "导出成功", failures: [] });
    fireEvent.click(screen.getByTestId("project-export"));
    await waitFor(() => expect(message()).toBe("导出完成！"));
    expect(onClose).not.toHaveBeenCalled();
    await waitFor(() => expect(onClose).toHaveBeenCalledOnce(), { timeout: 2_000 });
  });
});

describe("import tab", () => {
  it("shows its texts and lists what could not be imported", async () => {
    draw();
    fireEvent.click(screen.getByTestId("project-tab-import"));
    for (const t of ["导入方式", "文件夹导入", "导入导出的项目文件夹", "选择一个导出的项目文件夹进行导入"]) expect(screen.getByText(t)).toBeInTheDocument();
    let finish!: (o: ImportOutcome) => void;
    importer.importFromVelmikFolder.mockImplementation(() => new Promise((r) => (finish = r)));
    fireEvent.click(screen.getByTestId("project-import"));
    expect(screen.getByTestId("project-import")).toHaveTextContent("导入中...");
    await act(async () => finish({ success: true, nodeCount: 2, failures: ["校验失败: assets/a.png"] }));
    expect(message()).toBe("导入完成！");
    expect(screen.getByTestId("project-failures")).toHaveTextContent("有 1 项未能导入：校验失败: assets/a.png");
  });

  it.each<[string, () => Promise<ImportOutcome | null>, string]>([
    ["a cancelled chooser", async () => null, ""],
    ["a cancelled run", async () => ({ success: false, cancelled: true, message: "导入已取消", failures: [] }), "导入已取消"],
    ["a failure", async () => Promise.reject("缺少 project.data.json 文件"), "导入失败: 缺少 project.data.json 文件"],
  ])("ends %s with the right message and stays open", async (_name, answer, expected) => {
    const { onClose } = draw();
    fireEvent.click(screen.getByTestId("project-tab-import"));
    importer.importFromVelmikFolder.mockImplementation(answer);
    fireEvent.click(screen.getByTestId("project-import"));
    await waitFor(() => expect(screen.getByTestId("project-import")).toHaveTextContent(/^导入$/));
    expect(message()).toBe(expected);
    expect(onClose).not.toHaveBeenCalled();
  });
});
