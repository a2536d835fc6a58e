import { describe, expect, it } from "vitest";
import { NO_TOOLS, toolReducer, type Tool, type ToolState } from "./toolState";

const ALL: Tool[] = ["multiAngle", "marker", "crop", "eraser", "relight", "colour", "textEditor"];
const allOpen: ToolState = Object.fromEntries(ALL.map((t) => [t, true])) as ToolState;
const openOf = (s: ToolState) => ALL.filter((t) => s[t]).sort();

describe("opening a tool", () => {
  // Starting from every tool open, what stays open besides the one opened.
  it.each<[Tool, Tool[]]>([
    ["multiAngle", ["colour", "crop", "multiAngle"]],
    ["marker", ["colour", "crop", "marker"]],
    ["crop", ["colour", "crop"]],
    ["eraser", ["colour", "eraser"]],
    ["relight", ["colour", "crop", "relight"]],
    ["colour", ["colour", "crop"]],
    ["textEditor", ["colour", "crop", "textEditor"]],
  ])("%s leaves open %j", (tool, left) => {
    expect(openOf(toolReducer({ ...allOpen, [tool]: false }, { kind: "open", tool }))).toEqual(left.sort());
  });

  it("colour panel ends marker mode; marker mode leaves the colour panel open", () => {
    const marking = toolReducer(NO_TOOLS, { kind: "toggle", tool: "marker" });
    expect(openOf(toolReducer(marking, { kind: "toggle", tool: "colour" }))).toEqual(["colour"]);
    const grading = toolReducer(NO_TOOLS, { kind: "toggle", tool: "colour" });
    expect(openOf(toolReducer(grading, { kind: "toggle", tool: "marker" }))).toEqual(["colour", "marker"]);
  });

  it("toggling an open tool closes only it", () => {
    const s = toolReducer(toolReducer(NO_TOOLS, { kind: "open", tool: "colour" }), { kind: "open", tool: "marker" });
    expect(openOf(toolReducer(s, { kind: "toggle", tool: "marker" }))).toEqual(["colour"]);
  });
});
