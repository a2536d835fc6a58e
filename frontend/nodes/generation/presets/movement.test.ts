import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../../common/records";
import { assemblePrompt } from "../../../generation/promptAssembly";
import { installNodeRegistry } from "../../install";
import {
  buildMovementPrompt, EMPTY_MOVEMENT_CONFIG, findMovementPrompt, insertMovementTag, MOVEMENT_GROUPS, movementConfigOf, removeMovementTag, replaceMovementTags,
  syncMovementConfig, toggleMovement,
} from "./movement";

describe("movement presets", () => {
  it("holds the six groups with unique ids and names", () => {
    expect(MOVEMENT_GROUPS.map((g) => g.presets.length)).toEqual([9, 6, 7, 6, 6, 6]);
    const presets = MOVEMENT_GROUPS.flatMap((g) => g.presets);
    expect(new Set(presets.map((p) => p.id)).size).toBe(presets.length);
    expect(new Set(presets.map((p) => p.name)).size).toBe(presets.length);
  });

  it.each<[string, unknown, string]>([
    ["no setting", undefined, ""],
    ["forward alone, without the backward wording", { directionId: "forward" }, "moving forward"],
    [
      "groups in display order, lists in stored order, a single id from older data",
      { deviceId: ["crane"], movementId: ["orbit", "dolly-in"], directionId: "up" },
      "360-degree orbital shot, camera circling the subject, dolly in, camera moving closer to subject, dynamic push-in, boom up, ascending, jib/crane shot, smooth vertical and sweeping movement",
    ],
    ["an unknown id is skipped", { angleId: ["tilted", "pov"] }, "first-person perspective, subjective camera, POV"],
  ])("builds the prompt: %s", (_what, config, prompt) => {
    expect(buildMovementPrompt(config)).toBe(prompt);
  });

  it.each<[string, string | undefined]>([
    ["定", "stable static shot, no camera movement, fixed frame"],
    ["机位运动：推", "dolly in, camera moving closer to subject, dynamic push-in"],
    ["运动方向：向上：多余", "boom up, ascending"],
    ["POV", "first-person perspective, subjective camera, POV"],
    ["机位运动：滑", undefined],
    ["", undefined],
  ])("finds the prompt of %j", (text, prompt) => {
    expect(findMovementPrompt(text)).toBe(prompt);
  });

  it.each<[string, string]>([
    ["【机位运动：推】 a cat", "dolly in, camera moving closer to subject, dynamic push-in a cat"],
    ["【运动方向：向前】", "moving forward"],
    ["【机位运动：滑】 stays, 【】 too", "【机位运动：滑】 stays, 【】 too"],
    ["【定】【模拟设备：航拍】", "stable static shot, no camera movement, fixed frame" + "wide aerial drone shot, high altitude sweeping view"],
  ])("replaces the tags of %j", (prompt, sent) => {
    expect(replaceMovementTags(prompt)).toBe(sent);
  });

  it("reaches the engine once the node registry is installed", async () => {
    installNodeRegistry();
    const gen: NodeRecord = { id: "g", type: "gen-video", x: 0, y: 0, width: 400, height: 400, content: "", prompt: "【机位运动：拉】 a harbour", nodeName: "g", settings: {} };
    const { prompt } = await assemblePrompt({ node: gen, nodes: [gen], connections: [], connectedImages: [], currentModel: "veo" });
    expect(prompt).toContain("dolly out, camera pulling back, expanding perspective a harbour");
  });
});

describe("movement tags", () => {
  it("toggles lists and single ids, storing an emptied group as null", () => {
    const on = toggleMovement(EMPTY_MOVEMENT_CONFIG, "movementId", "dolly-in");
    expect(on).toEqual({ chosen: true, config: { ...EMPTY_MOVEMENT_CONFIG, movementId: ["dolly-in"] } });
    const both = toggleMovement(on.config, "movementId", "pan").config;
    expect(both.movementId).toEqual(["dolly-in", "pan"]);
    expect(toggleMovement(both, "movementId", "dolly-in").config.movementId).toEqual(["pan"]);
    const older = movementConfigOf({ directionId: "up", angleId: [] });
    expect(older).toEqual({ ...EMPTY_MOVEMENT_CONFIG, directionId: "up" });
    expect(toggleMovement(older, "directionId", "up")).toEqual({ chosen: false, config: EMPTY_MOVEMENT_CONFIG });
  });

  it.each<[string, string, number, string, number]>([
    ["an empty prompt", "", 0, "【T：x】", 5],
    ["after a word", "cat", 3, "cat 【T：x】", 9],
    ["after a blank", "cat ", 4, "cat 【T：x】", 9],
    ["before a word", "cat", 0, "【T：x】 cat", 6],
    ["between words", "a cat", 2, "a 【T：x】 cat", 8],
    ["inside a word", "ab", 1, "a 【T：x】 b", 8],
    ["before a newline", "a\nb", 1, "a 【T：x】\nb", 7],
  ])("inserts into %s", (_what, text, at, result, caret) => {
    expect(insertMovementTag(text, "【T：x】", at)).toEqual({ text: result, caret });
  });

  it("builds 推 then 向上 into an empty prompt", () => {
    const [movement, direction] = MOVEMENT_GROUPS;
    const first = insertMovementTag("", `【${movement!.title}：推】`, 0);
    const second = insertMovementTag(first.text, `【${direction!.title}：向上】`, first.text.length);
    expect(second.text).toBe("【机位运动：推】 【运动方向：向上】");
  });

  it.each<[string, string, string]>([
    ["the first occurrence, blanks collapsed", "a  【T：x】 b 【T：x】\n c", "a b 【T：x】 c"],
    ["the only content", " 【T：x】 ", ""],
    ["absent: the text stays", "a  b", "a  b"],
  ])("removes %s", (_what, text, result) => {
    expect(removeMovementTag(text, "【T：x】")).toBe(result);
  });

  it("drops the choices whose tag the prompt lost, and only those", () => {
    const config = movementConfigOf({ movementId: ["dolly-in"], directionId: ["up", "left"], angleId: "pov", styleId: ["not-a-preset"] });
    expect(syncMovementConfig(config, "【机位运动：推】 【运动方向：向上】 【运动方向：向左】 【机位角度：POV】")).toBeNull();
    expect(syncMovementConfig(config, "【机位运动：推】 【运动方向：向左】")).toEqual({ ...config, directionId: ["left"], angleId: null });
    expect(syncMovementConfig(config, "")).toEqual({ ...EMPTY_MOVEMENT_CONFIG, styleId: ["not-a-preset"] });
  });
});
