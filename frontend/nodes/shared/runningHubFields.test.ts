import { describe, expect, it } from "vitest";
import { isPromptLike, isSecretField, listDefault, listOptions, mediaKindOf, parseWebappId, parseWorkflowId, pathKindOf, valueText } from "./runningHubFields";

describe("ids", () => {
  it.each([
    ["bare digits", " 1988 ", parseWebappId, "1988"],
    ["an app page link", "https://www.runninghub.cn/ai-detail/1937084629516193794?x=1", parseWebappId, "1937084629516193794"],
    ["a long run of digits anywhere", "app 123456789012345 here", parseWebappId, "123456789012345"],
    ["a short run of digits is not an id", "app 1234 here", parseWebappId, "app 1234 here"],
    ["a workflow link", "https://www.runninghub.cn/workflow/1987?from=share", parseWorkflowId, "1987"],
    ["the app marker does not count for workflows", "ai-detail/42", parseWorkflowId, "ai-detail/42"],
  ])("%s", (_name, text, parse, expected) => {
    expect(parse(text)).toBe(expected);
  });
});

describe("valueText", () => {
  it.each([
    [undefined, ""],
    ["a", "a"],
    [3, "3"],
    [{ value: "v", name: "n" }, "v"],
    [{ name: 7 }, "7"],
    [{ index: { deep: 1 } }, ""],
    [{ other: 1 }, ""],
  ])("%j → %j", (value, expected) => {
    expect(valueText(value)).toBe(expected);
  });
});

describe("listOptions", () => {
  const opts = (fieldData: unknown, fieldName = "style", description = "") => listOptions({ fieldData, fieldName, description }).map((o) => o.index);
  it.each([
    ["commas, trimmed, repeats once", "a, b ,A,, c", ["a", "b", "c"]],
    ["a single text", "only", ["only"]],
    ["JSON list of pairs in a list", '[[["1","一"],["2","二"]],{"default":"2"}]', ["1", "2"]],
    ["JSON object with options", '{"options":[{"value":"x","label":"X"},{"id":"y"}]}', ["x", "y"]],
    ["object keys as options", { a: "Alpha", b: "Beta", default: "a" }, ["a", "b"]],
    ["a structure list", ["p", "q"], ["p", "q"]],
    ["broken JSON gives none", "[1,", []],
    ["empty gives none", "", []],
  ])("%s", (_name, fieldData, expected) => {
    expect(opts(fieldData)).toEqual(expected);
  });

  it("completes resolution and API-kind entries", () => {
    expect(opts("1k,2k", "resolution")).toEqual(["1k", "2k", "4k", "8k (Official only)"]);
    expect(opts("", "size", "输出分辨率")).toEqual(["1k", "2k", "4k", "8k (Official only)"]);
    expect(opts("Official", "api_mode")).toEqual(["Official", "Third-party"]);
    expect(opts("x,y", "api_mode")).toEqual(["x", "y"]);
  });

  it("names options from pairs and objects", () => {
    expect(listOptions({ fieldName: "f", fieldData: '[[["1","一"],["2"]]]' })).toEqual([
      { index: "1", name: "一" }, { index: "2", name: "2" },
    ]);
  });
});

it.each([
  ['[["a","b"],{"default":"b"}]', "b"],
  [[["a"], { selected: { value: "s" } }], "s"],
  ['["a","b"]', ""],
  ["not json", ""],
])("listDefault(%j) = %j", (data, expected) => {
  expect(listDefault(data)).toBe(expected);
});

it.each([
  ["prompt", "", true],
  ["input_text", "", true],
  ["seed", "输入种子", true],
  ["seed", "Seed", false],
])("prompt-like %s / %s", (fieldName, description, expected) => {
  expect(isPromptLike({ fieldName, description })).toBe(expected);
});

it.each([
  ["api_key", true], ["apiKey", true], ["apikey", true], ["hf_token", true], ["clientSecret", true], ["passwd", true],
  ["max_tokens", false], ["monkey", false], ["keyframe_count", false], ["text", false],
])("secret field %s: %s", (name, expected) => {
  expect(isSecretField(name)).toBe(expected);
});

it.each([
  ["https://h/a.MP4?x", "video", "video"],
  ["https://h/video/123", "video", "image"],
  ["https://h/a.flac", "audio", "audio"],
  ["https://h/a.png?f=.mp4", "video", "image"],
])("kind of %s: by words %s, by path %s", (url, words, path) => {
  expect([mediaKindOf(url), pathKindOf(url)]).toEqual([words, path]);
});
