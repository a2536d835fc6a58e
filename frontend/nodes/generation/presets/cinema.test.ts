import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../../common/records";
import { assemblePrompt } from "../../../generation/promptAssembly";
import { buildCinemaPrompt as engineCinemaPrompt } from "../../../generation/promptExtensions";
import { installNodeRegistry } from "../../install";
import { buildCinemaLabel, buildCinemaPrompt, CINEMA_APERTURES, CINEMA_CAMERAS, CINEMA_FOCAL_LENGTHS, CINEMA_LENSES, type CinemaConfig } from "./cinema";
import { countMovementGroups } from "./movementCount";

const config = (partial: Partial<CinemaConfig>): CinemaConfig => ({ cameraId: null, lensId: null, focalLengthId: null, apertureId: null, ...partial });

describe("cinema presets", () => {
  it("holds the four tables with unique ids", () => {
    const tables = [CINEMA_CAMERAS, CINEMA_LENSES, CINEMA_FOCAL_LENGTHS, CINEMA_APERTURES];
    expect(tables.map((t) => t.length)).toEqual([10, 15, 7, 3]);
    for (const table of tables) expect(new Set(table.map((p) => p.id)).size).toBe(table.length);
    expect(CINEMA_CAMERAS.find((c) => c.id === "panavision-dxl2")?.image).toBe("panavision-dxl2-nu2CVKjg .webp");
  });

  it("has a WebP picture under public/cinema for every name the tables use", () => {
    for (const { image } of [...CINEMA_CAMERAS, ...CINEMA_LENSES, ...CINEMA_APERTURES]) {
      const bytes = readFileSync(`frontend/public/cinema/${image}`);
      expect([bytes.subarray(0, 4).toString("latin1"), bytes.subarray(8, 12).toString("latin1")], image).toEqual(["RIFF", "WEBP"]);
    }
  });

  it.each<[string, Partial<CinemaConfig> | null, string, string]>([
    ["nothing chosen", {}, "", ""],
    ["no config at all", null, "", ""],
    [
      "camera and focal length",
      { cameraId: "arri-alexa-35", focalLengthId: "fl-35" },
      "shot on Arri Alexa 35, legendary color science, organic highlights, 35mm, wide angle, storytelling environment",
      "[阿莱 Alexa 35] + [35mm]",
    ],
    [
      "all four, in table order",
      { apertureId: "f1.4", focalLengthId: "fl-135", lensId: "cooke-s4", cameraId: "imax-film" },
      'shot on 70mm IMAX film camera, massive scale, detailed grain, "Cooke Look", warm skin tones, smooth organic texture, 135mm, telephoto, shallow depth of field, creamy bokeh, f/1.4 aperture, extremely shallow depth of field, creamy bokeh, subject isolation, dreamy background blur',
      "[IMAX 胶片机] + [库克 S4] + [135mm] + [f/1.4]",
    ],
    ["an unknown id contributes nothing", { cameraId: "bolex", apertureId: "f11" }, "f/11 aperture, deep depth of field, sharp foreground and background, landscape clarity", "[f/11]"],
  ])("%s", (_what, partial, prompt, label) => {
    const c = partial === null ? null : config(partial);
    expect(buildCinemaPrompt(c)).toBe(prompt);
    expect(buildCinemaLabel(c)).toBe(label);
  });

  it("reaches the engine once the node registry is installed", async () => {
    installNodeRegistry();
    const stored = { cameraId: "sony-venice", lensId: "helios", focalLengthId: null, apertureId: null };
    expect(engineCinemaPrompt(stored)).toBe(buildCinemaPrompt(stored));
    expect(engineCinemaPrompt("not a config")).toBe("");
    const node = (id: string, type: string, settings: Record<string, unknown>): NodeRecord => ({ id, type, x: 0, y: 0, width: 400, height: 400, content: "", prompt: "a cat", nodeName: id, settings });
    const gen = node("g", "gen-image", { cinemaConfig: stored });
    const camera = node("cam", "professional-camera", { cinemaConfig: { apertureId: "f4" } });
    const { prompt } = await assemblePrompt({ node: gen, nodes: [gen, camera], connections: [{ id: "c", from: "cam", to: "g" }], connectedImages: [], currentModel: "nano-banana" });
    expect(prompt).toContain("a cat, f/4 aperture, balanced depth of field, moderate bokeh, natural subject separation, shot on Sony Venice, filmic skin tones, rich shadow detail, Helios 44-2 lens");
  });
});

describe("countMovementGroups", () => {
  it.each<[string, unknown, number]>([
    ["no setting", undefined, 0],
    ["all null", { movementId: null, directionId: null }, 0],
    ["a single id from older data and a list", { movementId: "pan", angleId: ["pov", "dutch"] }, 2],
    ["an emptied list and an empty id count as no choice", { speedId: [], styleId: "", deviceId: ["crane"] }, 1],
  ])("%s", (_what, movementConfig, count) => {
    expect(countMovementGroups(movementConfig)).toBe(count);
  });
});
