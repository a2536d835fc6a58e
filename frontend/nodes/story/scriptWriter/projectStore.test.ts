import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  SCRIPT_CURRENT_ID_KEY, SCRIPT_CUSTOM_STYLES_KEY, SCRIPT_PROJECTS_KEY, currentProject, loadScriptState, newCustomStyle, projectMetas, scriptReducer,
  type ScriptAction, type ScriptState,
} from "./projectStore";
import { BUILT_IN_STYLES } from "./styles";
import { MemoryStorage, testEnv } from "./testSupport";
import type { ScriptProject } from "./types";

const project = (id: string, fields: Partial<ScriptProject> = {}): ScriptProject => ({
  id, name: id, outline: "", episodeCount: 5, episodes: [], createdAt: 1, updatedAt: 1, ...fields,
});

function storageWith(values: Record<string, string>): MemoryStorage {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(values)) s.setItem(k, v);
  return s;
}

describe("loading the script projects", () => {
  beforeEach(() => void vi.spyOn(console, "warn").mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());
  it.each([
    ["nothing stored", {}, 1, "id1"],
    ["an unreadable list", { [SCRIPT_PROJECTS_KEY]: "{not json" }, 1, "id1"],
    ["a current id naming no project", { [SCRIPT_PROJECTS_KEY]: JSON.stringify([project("a"), project("b")]), [SCRIPT_CURRENT_ID_KEY]: "gone" }, 2, "a"],
    ["a stored current id", { [SCRIPT_PROJECTS_KEY]: JSON.stringify([project("a"), project("b")]), [SCRIPT_CURRENT_ID_KEY]: "b" }, 2, "b"],
  ])("%s", (_name, values, count, current) => {
    const state = loadScriptState(storageWith(values), testEnv());
    expect(state.projects).toHaveLength(count);
    expect(state.currentProjectId).toBe(current);
    if (count === 1) expect(currentProject(state)).toMatchObject({ name: "未命名剧本", episodeCount: 5, episodes: [], outline: "" });
  });

  it("keeps only readable custom styles and never reads one as built in", () => {
    const bad = loadScriptState(storageWith({ [SCRIPT_CUSTOM_STYLES_KEY]: "][" }), testEnv());
    expect(bad.customStyles).toEqual([]);
    const stored = [{ id: "custom_x", label: "我的", prompt: "p", builtIn: true, category: "cinematic" }, 7, { id: "y" }];
    const state = loadScriptState(storageWith({ [SCRIPT_CUSTOM_STYLES_KEY]: JSON.stringify(stored) }), testEnv());
    expect(state.customStyles).toEqual([{ id: "custom_x", label: "我的", prompt: "p", builtIn: false, category: "custom" }]);
  });
});

describe("the script reducer", () => {
  const three = () =>
    project("p", {
      episodes: [
        { id: "e1", index: 1, title: "第1集", content: "" },
        { id: "e2", index: 2, title: "第2集", content: "" },
        { id: "e3", index: 3, title: "第3集", content: "" },
      ],
    });
  const stateOf = (...projects: ScriptProject[]): ScriptState => ({ projects, currentProjectId: projects[0]!.id, customStyles: [], selectedEpisodeId: "e1" });
  const run = (state: ScriptState, ...actions: ScriptAction[]) => {
    const env = testEnv(5000);
    return actions.reduce((s, a) => scriptReducer(s, a, env), state);
  };

  it.each([
    ["count 0 stores 1", { type: "setEpisodeCount", count: 0 }, (p: ScriptProject) => expect(p.episodeCount).toBe(1)],
    ["count 250 stores 100", { type: "setEpisodeCount", count: 250 }, (p: ScriptProject) => expect(p.episodeCount).toBe(100)],
    ["removing the second renumbers the third, titles kept", { type: "removeEpisode", id: "e2" }, (p: ScriptProject) =>
      expect(p.episodes.map((e) => [e.id, e.index, e.title])).toEqual([["e1", 1, "第1集"], ["e3", 2, "第3集"]])],
    ["adding appends the next index with its default title", { type: "addEpisode" }, (p: ScriptProject) =>
      expect(p.episodes.at(-1)).toMatchObject({ index: 4, title: "第4集", content: "" })],
    ["an empty skill id removes the field", { type: "setOptionalId", field: "scriptSkillId", value: "" }, (p: ScriptProject) =>
      expect("scriptSkillId" in p).toBe(false)],
  ] as const)("%s, and sets updatedAt", (_name, action, check) => {
    const p = currentProject(run(stateOf({ ...three(), scriptSkillId: "skill:a" }), action as ScriptAction));
    check(p);
    expect(p.updatedAt).toBe(5000);
  });

  it("deleting the only project leaves one fresh project, current, with no selected episode", () => {
    const s = run(stateOf(three()), { type: "deleteProject", id: "p" });
    expect(s.projects).toHaveLength(1);
    expect(s.projects[0]).toMatchObject({ name: "未命名剧本", episodes: [] });
    expect(s.currentProjectId).toBe(s.projects[0]!.id);
    expect(s.selectedEpisodeId).toBeNull();
  });

  it("deleting the current project makes the first remaining one current; a new project goes in front", () => {
    const s = run(stateOf(project("a"), project("b"), project("c")), { type: "deleteProject", id: "a" });
    expect(s.currentProjectId).toBe("b");
    const t = run(s, { type: "newProject" });
    expect(t.projects.map((p) => p.id)).toEqual(["id1", "b", "c"]);
    expect(t.currentProjectId).toBe("id1");
  });

  it("a generation result lands in the project it started on, not the one now current", () => {
    const s = run(stateOf(project("a"), project("b")), { type: "switchProject", id: "b" }, { type: "patchProject", projectId: "a", patch: () => ({ outline: "结果" }) });
    expect(s.projects.find((p) => p.id === "a")!.outline).toBe("结果");
    expect(currentProject(s).outline).toBe("");
  });

  it("custom styles get custom_ ids; built-ins cannot be changed or removed", () => {
    const env = testEnv();
    const tag = newCustomStyle("霓虹", "neon", env);
    expect(tag).toEqual({ id: "custom_id1", label: "霓虹", prompt: "neon", builtIn: false, category: "custom" });
    const builtIn = BUILT_IN_STYLES[0]!;
    const s = run(
      { ...stateOf(project("a")), customStyles: [builtIn, tag] },
      { type: "updateCustomStyle", id: builtIn.id, label: "x", prompt: "y" },
      { type: "removeCustomStyle", id: builtIn.id },
      { type: "updateCustomStyle", id: tag.id, label: "新", prompt: "new" },
    );
    expect(s.customStyles).toEqual([builtIn, { ...tag, label: "新", prompt: "new" }]);
  });

  it("lists projects newest first with their real episode counts", () => {
    const metas = projectMetas([project("old", { updatedAt: 1, episodeCount: 9 }), three(), project("new", { updatedAt: 9 })]);
    expect(metas.map((m) => [m.id, m.episodeCount])).toEqual([["new", 0], ["old", 0], ["p", 3]]);
  });
});

describe("the built-in styles", () => {
  it("are 25 fixed tags of 33 to 47 words each", () => {
    expect(BUILT_IN_STYLES).toHaveLength(25);
    expect(BUILT_IN_STYLES.slice(0, 2).map((t) => t.id)).toEqual(["film_classic", "film_modern"]);
    for (const t of BUILT_IN_STYLES) {
      const words = t.prompt.split(/[\s,]+/).filter(Boolean).length;
      expect(words, t.id).toBeGreaterThanOrEqual(33);
      expect(words, t.id).toBeLessThanOrEqual(47);
      expect(t.builtIn).toBe(true);
    }
  });
});
