import { describe, expect, it } from "vitest";
import { installNodeTypes, isRegisteredNodeType, nodeTypeList } from "../canvas/nodeTypes";
import type { DerivedMember } from "../frame/nodeBodyMembers";
import type { NodeComponentProps } from "../frame/nodeComponentProps";
import type { NodeDefinition } from "./definition";
import { NODE_DEFINITIONS } from "./registry";

// Fails to compile when a definition lists a member that bodies cannot be handed.
type ListedMember = (typeof NODE_DEFINITIONS)[number]["members"][number];
const everyMemberKnown: Exclude<ListedMember, keyof NodeComponentProps | DerivedMember> extends never ? true : false = true;
void everyMemberKnown;

const DEFINITIONS: readonly NodeDefinition[] = NODE_DEFINITIONS;
const ids = DEFINITIONS.map((d) => d.type);
const typesWith = (test: (d: NodeDefinition) => boolean): string[] => DEFINITIONS.filter(test).map((d) => d.type).sort();

describe("node definitions", () => {
  it("are 34 types with unique ids, the ones the canvas was given", () => {
    expect(ids).toHaveLength(34);
    expect(new Set(ids).size).toBe(34);
    expect(nodeTypeList()).toBe(NODE_DEFINITIONS);
  });

  it.each(DEFINITIONS.map((d) => [d.type, d] as const))("%s is a complete record", (type, d) => {
    expect(d.name.trim()).not.toBe("");
    expect(d.defaultSize.width).toBeGreaterThan(0);
    expect(d.defaultSize.height).toBeGreaterThan(0);
    expect(d.icon).toBeTruthy();
    expect(d.Body).toBeTruthy();
    expect(typeof d.ports.input).toBe("boolean");
    expect(typeof d.ports.output).toBe("boolean");
    for (const flag of [d.director, d.suppliesText, d.takesPastedMedia]) expect(typeof flag).toBe("boolean");
    expect(["high", "medium", "low"]).toContain(d.loadPriority);
    expect(new Set(d.members).size).toBe(d.members.length);
    for (const option of d.quickConnect ?? []) {
      expect(isRegisteredNodeType(option.type), `${type} offers ${option.type}`).toBe(true);
      expect(option.label.trim()).not.toBe("");
    }
  });

  it("give every quick-connect target a hover label", () => {
    const targets = new Set(DEFINITIONS.flatMap((d) => (d.quickConnect ?? []).map((o) => o.type)));
    expect([...targets].filter((t) => !DEFINITIONS.find((d) => d.type === t)?.quickConnectHoverLabel)).toEqual([]);
  });

  // The per-type rules, each as the set of types it names.
  it.each<[string, (d: NodeDefinition) => boolean, string[]]>([
    ["shown in compact mode", (d) => d.compact, ["image-compare", "input-image", "jimeng-super-resolution", "preview", "rh-app", "rh-comfy", "video-input"]],
    ["high at any distance", (d) => d.highQualityAtAnyDistance, [
      "custom-agent", "gen-image", "gen-video", "input-image", "jimeng-super-resolution", "motion-control", "preview", "rh-app", "rh-comfy",
      "storyboard-chart-node", "video-input",
    ]],
    ["never drawn low", (d) => d.neverDrawnLow, [
      "gen-image", "gen-video", "input-image", "jimeng-super-resolution", "motion-control", "preview", "rh-app", "rh-comfy", "storyboard-chart-node",
      "video-analyze", "video-input",
    ]],
    ["run by the engine", (d) => d.executable === "engine", [
      "gen-image", "gen-music", "gen-video", "generate-character-image", "generate-character-video", "generate-scene-image", "generate-scene-video",
      "motion-control",
    ]],
    ["run by its trigger", (d) => d.executable === "trigger", ["custom-agent"]],
    ["image model defaults", (d) => d.modelKind === "Image", ["gen-image", "generate-character-image", "generate-scene-image"]],
    ["video model defaults", (d) => d.modelKind === "Video", ["gen-video", "generate-character-video", "generate-scene-video"]],
    ["without an input point", (d) => !d.ports.input, ["input-image"]],
    ["without an output connector", (d) => !d.ports.output, ["doodle-canvas", "gen-music", "image-compare", "inpaint-stitch", "local-save"]],
    ["camera directors, not media", (d) => d.director, ["camera-movement", "professional-camera"]],
    ["text for a text port", (d) => d.suppliesText, ["custom-agent", "novel-input", "text-node"]],
    ["filled by a pasted picture or video", (d) => d.takesPastedMedia, ["input-image", "video-input"]],
    ["never held back from loading", (d) => d.loadPriority === "high", ["input-image", "preview", "text-node"]],
    ["held back from loading nearest the centre", (d) => d.loadPriority === "low", ["gen-video", "motion-control", "video-input"]],
    ["prompt preview of the node feeding it", (d) => d.promptPreview === "upstream", ["preview"]],
    ["prompt preview of its own prompt", (d) => d.promptPreview === "own", ["gen-image", "gen-video", "image-compare", "jimeng-super-resolution", "rh-app", "rh-comfy"]],
    ["prompt preview of its picture alone", (d) => d.promptPreview === "picture", ["input-image"]],
  ])("%s", (_rule, test, expected) => {
    expect(typesWith(test)).toEqual(expected);
  });

  it("refuse an id defined twice and keep the installed types", () => {
    const first = NODE_DEFINITIONS[0];
    expect(() => installNodeTypes([first, { ...first }])).toThrow(`Node type "${first.type}" is defined twice`);
    expect(nodeTypeList()).toBe(NODE_DEFINITIONS);
  });
});
