import { describe, expect, it } from "vitest";
import {
  dragWidth, parseStoredFontSize, parseStoredSessions, parseStoredWidth, settleSessions, withoutSession, type ChatMode, type ChatSession,
} from "./sessions";

const s = (id: string, mode: ChatMode = "normal"): ChatSession => ({ id, title: id, messages: [], mode });
const ids = (list: readonly ChatSession[]) => list.map((x) => `${x.id}/${x.mode}`);

describe("session invariants", () => {
  it.each([
    ["an empty list becomes the default session", [], "normal", "x", ["default/normal"], "default"],
    ["a mode without sessions gets a fresh one, made current", [s("a")], "skill", "a", ["a/normal", "new/skill"], "new"],
    ["a current id outside the mode moves to its first session", [s("a"), s("b", "skill"), s("c", "skill")], "skill", "a", ["a/normal", "b/skill", "c/skill"], "b"],
    ["an unknown current id moves too", [s("a"), s("b")], "normal", "gone", ["a/normal", "b/normal"], "a"],
  ] as const)("%s", (_name, list, mode, current, wantIds, wantCurrent) => {
    const next = settleSessions(list, mode, current, () => "new");
    expect(next && ids(next.sessions)).toEqual(wantIds);
    expect(next?.currentId).toBe(wantCurrent);
    if (list.length === 0) expect(next?.sessions[0]).toEqual({ id: "default", title: "新对话", messages: [], mode: "normal" });
    if (wantCurrent === "new") expect(next?.sessions.at(-1)?.title).toBe("新 Skill 对话");
  });

  it("changes nothing when the current session has the mode", () => {
    expect(settleSessions([s("a"), s("b", "skill")], "skill", "b", () => "new")).toBeNull();
  });
});

describe("deleting a session", () => {
  it.each([
    ["the only session is kept", [s("a")], "a", "normal", "a", null],
    ["an unknown id changes nothing", [s("a"), s("b")], "z", "normal", "a", null],
    ["the current one moves to the first other of the mode", [s("a"), s("b", "skill"), s("c")], "a", "normal", "a", { list: ["b/skill", "c/normal"], current: "c" }],
    ["another one keeps the current", [s("a"), s("b")], "b", "normal", "a", { list: ["a/normal"], current: "a" }],
  ] as const)("%s", (_name, list, id, mode, current, want) => {
    const next = withoutSession(list, id, mode, current);
    expect(next && { list: ids(next.sessions), current: next.currentId }).toEqual(want);
  });

  it("the last Skill session gone in Skill mode: the rules make a fresh one current", () => {
    const gone = withoutSession([s("a"), s("k", "skill")], "k", "skill", "k")!;
    const settled = settleSessions(gone.sessions, "skill", gone.currentId, () => "fresh")!;
    expect(settled.currentId).toBe("fresh");
    expect(settled.sessions.at(-1)).toEqual({ id: "fresh", title: "新 Skill 对话", messages: [], mode: "skill" });
  });
});

describe("stored values", () => {
  it.each([
    [null, ["default/normal"]],
    ["not json", ["default/normal"]],
    ['{"id":"a"}', ["default/normal"]],
    ["[]", ["default/normal"]],
    ['[null, {"id":"a","mode":"odd","messages":[{"id":"m","role":"user","content":"hi","files":[{"name":"n.TXT"}]}]}, {"title":"no id"}]', ["a/normal"]],
  ])("sessions from %s", (text, want) => {
    expect(ids(parseStoredSessions(text))).toEqual(want);
  });

  it("reads a stored message with its attachment in the stored form", () => {
    const [one] = parseStoredSessions('[{"id":"a","messages":[{"id":"m","role":"user","content":"hi","files":[{"name":"n.TXT"}, {}]}]}]');
    expect(one!.title).toBe("新对话");
    expect(one!.messages[0]!.files).toEqual([
      { name: "n.TXT", type: "", content: "", isImage: false, isVideo: false, isAudio: false, fileExt: "txt" },
      { name: "unnamed", type: "", content: "", isImage: false, isVideo: false, isAudio: false, fileExt: "" },
    ]);
  });

  it.each([["300", 300], ["1200", 1200], ["299", 420], ["1201", 420], ["500.5", 420], ["", 420], [null, 420], ["abc", 420]])("width %s reads as %d", (text, want) => {
    expect(parseStoredWidth(text)).toBe(want);
  });

  it("reads a font size, else medium; a drag clamps the width to 320..1200", () => {
    expect(["small", "large", "huge", null].map(parseStoredFontSize)).toEqual(["small", "large", "medium", "medium"]);
    expect([dragWidth(1600, 1500), dragWidth(1600, 900), dragWidth(3000, 100)]).toEqual([320, 700, 1200]);
  });
});
