import { describe, expect, it } from "vitest";
import {
  buildEditorContent, normalizePastedText, removeTagText, serializeEditor, setCaretAtTextOffset, splitPromptSegments, textOffsetAt,
} from "./promptSegments";

const SAMPLE = "镜头【机位运动：推】<<<image_1>>> 结尾";

describe("the scan", () => {
  it.each([
    [SAMPLE, [["text", "镜头"], ["tag", "【机位运动：推】"], ["image", "<<<image_1>>>"], ["text", " 结尾"]]],
    ["<<<video_12>>><<<element_3>>>", [["video", "<<<video_12>>>"], ["element", "<<<element_3>>>"]]],
    // Empty brackets, a marker without digits and a tag holding a marker are not chips of their own kind.
    ["【】<<<image_>>>", [["text", "【】<<<image_>>>"]]],
    ["【<<<image_1>>>】", [["tag", "【<<<image_1>>>】"]]],
    ["<b>x</b>", [["text", "<b>x</b>"]]],
    ["", []],
  ])("%j", (value, expected) => {
    expect(splitPromptSegments(value).map((s) => [s.kind, s.text])).toEqual(expected);
  });
});

describe("the editor's content", () => {
  const editor = (value: string) => {
    const el = document.createElement("div");
    document.body.append(el);
    buildEditorContent(el, value, "https://v.example/a.mp4");
    return el;
  };

  it.each([SAMPLE, "a\n\nb<<<video_1>>>c", "<img src=x onerror=alert(1)>【<i>名</i>】", "【甲】【乙】"])("serialises %j back unchanged", (value) => {
    const el = editor(value);
    expect(serializeEditor(el)).toBe(value);
    // Markup in a prompt stays text.
    expect(el.querySelector("img, i")).toBeNull();
  });

  it("shows the tag's name with a remove button, and the video URL on video chips", () => {
    const el = editor("<<<video_1>>>【推】");
    expect(el.querySelector("[data-chip=video]")?.getAttribute("title")).toBe("https://v.example/a.mp4");
    const tag = el.querySelector("[data-chip=tag]")!;
    expect(tag.firstChild?.nodeValue).toBe("推");
    expect(tag.querySelector("[data-chip-remove]")?.textContent).toBe("×");
  });

  it("reads line breaks and blocks as line feeds", () => {
    const el = document.createElement("div");
    el.append("a", document.createElement("br"), "b");
    const block = document.createElement("div");
    block.append("c");
    el.append(block);
    expect(serializeEditor(el)).toBe("a\nb\nc");
    expect(textOffsetAt(el, block.firstChild!, 1)).toBe(5);
  });

  // 镜头 (0–2), 【机位运动：推】 (2–10), <<<image_1>>> (10–23), " 结尾" (23–26).
  it.each([
    [0, 0], [1, 1], [2, 2], [5, 2], [9, 2], [10, 10], [15, 10], [23, 23], [26, 26], [99, 26],
  ])("the caret set at %i reads back as %i", (offset, expected) => {
    const el = editor(SAMPLE);
    setCaretAtTextOffset(el, offset);
    const range = document.getSelection()!.getRangeAt(0);
    expect(textOffsetAt(el, range.startContainer, range.startOffset)).toBe(expected);
  });
});

describe("text edits", () => {
  it.each([
    ["甲\r\n\r\n\r\n\r\n乙  丙\t\t丁", "甲\n\n乙 丙 丁"],
    ["  a\rb\n\n\nc  ", "a\nb\n\nc"],
    ["a\n\nb", "a\n\nb"],
  ])("pasted %j becomes %j", (input, expected) => {
    expect(normalizePastedText(input)).toBe(expected);
  });

  it.each([
    ["a【推】b【推】", "推", "ab【推】", 1],
    ["a【推】b", "拉", "a【推】b", -1],
  ])("removing the tag from %j", (text, name, expected, at) => {
    expect(removeTagText(text, name)).toEqual({ text: expected, at });
  });
});
