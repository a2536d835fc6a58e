import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScriptEpisode, ScriptOperationKey, ScriptProject, ScriptWriter } from "../nodes/story/scriptWriter/types";
import ScriptWriterPanel, { SCRIPT_WRITER_BOUNDS_KEY } from "./ScriptWriterPanel";
import type { ScriptWriterExports } from "./scriptWriter/panelTypes";

const segment: ScriptEpisode = {
  id: "s1", index: 1, title: "<img src=x onerror=alert(1)>", content: "雨夜", durationSeconds: 20,
  segmentDetail: { subject: "相遇", setting: "", timeline: [], camera: "", visualStyle: "", audio: "", transition: "", narration: "" },
};
const episode: ScriptEpisode = { id: "e1", index: 2, title: "重逢", content: "概述" };

function project(over: Partial<ScriptProject> = {}): ScriptProject {
  return { id: "p1", name: "我的剧本", outline: "从前有座山", episodeCount: 5, episodes: [segment, episode], createdAt: 0, updatedAt: 0, ...over };
}

/** A script writer whose every operation is a spy. */
function fixtureWriter(over: Partial<ScriptWriter> = {}): ScriptWriter {
  const busy = new Set<ScriptOperationKey>(over.busyKeys ?? []);
  const p = over.project ?? project();
  return {
    isScriptWriterOpen: true, setIsScriptWriterOpen: vi.fn(),
    project: p, projectMetas: [{ id: p.id, name: p.name, episodeCount: p.episodes.length, updatedAt: Date.now() }], currentProjectId: p.id,
    newProject: vi.fn(), switchProject: vi.fn(), deleteProject: vi.fn(), setProjectName: vi.fn(), setOutline: vi.fn(), setEpisodeCount: vi.fn(),
    setScriptPromptCustom: vi.fn(), setScriptSkillId: vi.fn(), setExtractionModelId: vi.fn(), setExtractionSkillId: vi.fn(), importTxt: vi.fn(),
    addEpisode: vi.fn(), removeEpisode: vi.fn(), updateEpisode: vi.fn(), selectedEpisodeId: null, setSelectedEpisodeId: vi.fn(),
    scriptModel: "gemini-3-pro", setScriptModel: vi.fn(), chatModels: [],
    allStyles: [], customStyles: [], addCustomStyle: vi.fn(), removeCustomStyle: vi.fn(), updateCustomStyle: vi.fn(),
    busyKeys: busy, isBusy: (k) => busy.has(k), cancelGeneration: vi.fn(),
    isSplitting: false, splitProgress: "", smartSplitEpisodes: vi.fn(() => Promise.resolve()), smartSplitByDuration: vi.fn(() => Promise.resolve()),
    generatingEpisodeIds: new Set(), isGeneratingEpisode: null, episodeDrafts: {}, generateEpisodeScript: vi.fn(() => Promise.resolve()),
    generatingConceptKeys: new Set(), generateSceneConceptArt: vi.fn(() => Promise.resolve()),
    isExtracting: false, extractProgress: "", extractCharactersScenesProps: vi.fn(() => Promise.resolve()), extractCharactersScenesPropsManual: vi.fn(() => Promise.resolve()),
    isGeneratingStyle: false, generateStyleWithAI: vi.fn(() => Promise.resolve(null)),
    notices: [], dismissNotice: vi.fn(),
    ...over,
  };
}

const exportsSpy = (): ScriptWriterExports => ({ onExportToCanvas: vi.fn(), onExportItemToCanvas: vi.fn(), onExportSceneToCanvas: vi.fn(), onExportShotToCanvas: vi.fn() });

function renderPanel(sw: ScriptWriter, over: { isFloating?: boolean } = {}) {
  const calls = { onClose: vi.fn(), onFloat: vi.fn(), onDock: vi.fn(), toastError: vi.fn() };
  const exports = exportsSpy();
  const view = render(<ScriptWriterPanel isDark isFloating={over.isFloating ?? false} scriptWriter={sw} exports={exports} {...calls} />);
  return { ...calls, exports, view };
}

beforeEach(() => window.localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("script tab", () => {
  it("splits with the typed count, which the project setter clamps on its own", () => {
    const sw = fixtureWriter();
    renderPanel(sw);
    fireEvent.click(screen.getByText("智能分集"));
    fireEvent.change(screen.getByTestId("episode-count"), { target: { value: "150" } });
    fireEvent.click(screen.getByText("开始分集"));
    expect(sw.setEpisodeCount).toHaveBeenCalledWith(150);
    expect(sw.smartSplitEpisodes).toHaveBeenCalledWith(150);
    expect(screen.getByText("智能分集")).toBeInTheDocument();
  });

  it("refuses a running time under 30 s and splits a longer one", () => {
    const sw = fixtureWriter();
    renderPanel(sw);
    fireEvent.click(screen.getByText("大致时长"));
    fireEvent.change(screen.getByLabelText("分"), { target: { value: "0" } });
    fireEvent.change(screen.getByLabelText("秒"), { target: { value: "29" } });
    expect(screen.getByText("总时长不能少于30秒")).toBeInTheDocument();
    expect(screen.getByText("开始")).toBeDisabled();
    fireEvent.change(screen.getByLabelText("分"), { target: { value: "75" } });
    expect(screen.getByText("共 3569s ÷ 20s = 179 个片段")).toBeInTheDocument();
    fireEvent.click(screen.getByText("开始"));
    expect(sw.smartSplitByDuration).toHaveBeenCalledWith(3569, 20);
  });

  it("disables both splits on a blank outline", () => {
    renderPanel(fixtureWriter({ project: project({ outline: "  " }) }));
    expect(screen.getByText("智能分集").closest("button")).toBeDisabled();
    expect(screen.getByText("大致时长").closest("button")).toBeDisabled();
  });

  it("shows model text as text, exports a list and stops only the episode being written", () => {
    const sw = fixtureWriter({ busyKeys: new Set(["episode:e1"]), episodeDrafts: { e1: "<b>草稿</b>" } });
    const { exports, view } = renderPanel(sw);
    expect(view.container.querySelector("img")).toBeNull();
    expect(screen.getByText(/Ep1 \[<img src=x onerror=alert\(1\)>\] 20s/)).toBeInTheDocument();
    expect(screen.getByTestId("episode-draft")).toHaveTextContent("<b>草稿</b>");
    const [segments, episodes] = screen.getAllByTestId("episode-group");
    fireEvent.click(within(segments!).getByText("导出到画布"));
    expect(exports.onExportToCanvas).toHaveBeenCalledWith([segment]);
    fireEvent.click(within(episodes!).getByTitle("停止生成"));
    expect(sw.cancelGeneration).toHaveBeenCalledWith("episode:e1");
    expect(within(segments!).getByTitle("生成完整剧本")).toBeInTheDocument();
  });

  it("re-reads the Skill list when another window changes the saved skills or the prompt library", () => {
    renderPanel(fixtureWriter());
    const skillSelect = () => screen.getByTitle(/选择 Skill 提示词时/) as HTMLSelectElement;
    expect(skillSelect().options).toHaveLength(1);
    window.localStorage.setItem("corvalendix_saved_skills", JSON.stringify([{ id: "k1", name: "悬疑", content: "x", createdAt: 1 }]));
    window.localStorage.setItem("corvalendix_prompt_library", JSON.stringify([{ id: "a1", name: "编剧", prompt: "y" }]));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "corvalendix_prompt_library" })));
    expect([...skillSelect().options].map((o) => o.text)).toEqual(["默认分集逻辑", "悬疑", "[Agent] 编剧"]);
  });

  it("turns the script writer's failures into error toasts, once each", () => {
    const sw = fixtureWriter({ notices: [{ id: 7, message: "生成剧本失败: 500" }] });
    const { toastError } = renderPanel(sw);
    expect(toastError).toHaveBeenCalledWith("生成剧本失败: 500");
    expect(sw.dismissNotice).toHaveBeenCalledWith(7);
  });
});

describe("plan tab", () => {
  it.each([[false, 0], [true, 1]])("deletes a project only after the confirmation (answer %s)", async (answer, deletions) => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(answer);
    const sw = fixtureWriter();
    renderPanel(sw);
    fireEvent.click(screen.getByText("计划"));
    await act(async () => void fireEvent.click(screen.getByTitle("删除此剧本")));
    expect(confirm).toHaveBeenCalledWith("确定删除剧本「我的剧本」吗？");
    expect(sw.deleteProject).toHaveBeenCalledTimes(deletions);
  });
});

describe("window modes", () => {
  it("closes when docked and docks when floating", () => {
    const docked = renderPanel(fixtureWriter());
    fireEvent.click(screen.getByTitle("关闭"));
    expect(docked.onClose).toHaveBeenCalled();
    docked.view.unmount();
    const floating = renderPanel(fixtureWriter(), { isFloating: true });
    fireEvent.click(screen.getByTitle("收起为侧边栏"));
    expect(floating.onDock).toHaveBeenCalled();
    expect(floating.onClose).not.toHaveBeenCalled();
  });

  it("pops out at the stored bounds moved off the left edge, stored before floating", () => {
    window.localStorage.setItem(SCRIPT_WRITER_BOUNDS_KEY, JSON.stringify({ x: 10, y: 5, w: 300, h: 400 }));
    const { onFloat } = renderPanel(fixtureWriter());
    // jsdom lays nothing out: the docked box reports x 0, so the stored bounds are used.
    fireEvent.click(screen.getByTitle("弹出为悬浮窗口"));
    expect(JSON.parse(window.localStorage.getItem(SCRIPT_WRITER_BOUNDS_KEY)!)).toEqual({ x: 120, y: 24, w: 300, h: 400 });
    expect(onFloat).toHaveBeenCalled();
  });
});
