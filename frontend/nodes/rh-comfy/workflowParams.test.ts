import { describe, expect, it } from "vitest";
import { stringifyRhJson } from "../../generation/rhJson";
import { buildComfyNodeInfoList } from "./comfyRun";
import { collectCropFixups, comfyNumberValue, extractComfyEditableParams, withoutSecrets } from "./workflowParams";

const SEED = "12345678901234567891";

const WORKFLOW = `{
  "3": {"class_type": "KSampler", "_meta": {"title": "采样"}, "inputs": {"seed": ${SEED}, "steps": 20, "cfg": 7.5, "model": ["4", 0]}},
  "6": {"class_type": "CLIPTextEncode", "inputs": {"text": "a cat", "clip": ["4", 1]}},
  "10": {"class_type": "LoadImage", "_meta": {"title": "图"}, "inputs": {"image": ["in.png", "x"], "upload": "image"}},
  "11": {"class_type": "Custom", "_meta": {"title": "My LoadImage"}, "inputs": {"filename": {"__value__": "f.png"}}},
  "12": {"class_type": "VHS_LoadAudioUpload", "inputs": {"audio": "a.mp3"}},
  "13": {"class_type": "LoadVideo", "inputs": {"video_path": "v.mp4"}},
  "5": {"class_type": "EmptyLatentImage", "_meta": {"title": "尺寸"}, "inputs": {"width": 512, "batch_size": 1}},
  "20": {"class_type": "Other", "_meta": {"title": "O"}, "inputs": {"name": "n", "count": 2, "flag": true, "long": "${"x".repeat(500)}",
        "vae": "v", "image": "o.png", "crop": "0", "api_key": "sk-secret"}}
}`;

describe("extractComfyEditableParams", () => {
  it("walks every kind of node, in the object's key order", () => {
    const got = extractComfyEditableParams(WORKFLOW).map((p) => [p.nodeId, p.fieldName, p.fieldType, p.fieldValue, p.description]);
    expect(got).toEqual([
      ["3", "seed", "NUMBER", SEED, "采样 - 种子"],
      ["3", "steps", "NUMBER", "20", "采样 - 步数"],
      ["3", "cfg", "NUMBER", "7.5", "采样 - CFG"],
      ["5", "width", "NUMBER", "512", "尺寸 - 宽度"],
      ["5", "batch_size", "NUMBER", "1", "尺寸 - 批次"],
      ["6", "text", "STRING", "a cat", "CLIPTextEncode - 提示词"],
      ["10", "image", "IMAGE", "in.png", "图 - 参考图"],
      ["11", "filename", "IMAGE", "f.png", "My LoadImage - 参考图"],
      ["12", "audio", "AUDIO", "", "VHS_LoadAudioUpload - 音频"],
      ["13", "video_path", "VIDEO", "", "LoadVideo - 视频"],
      ["20", "name", "STRING", "n", "O - name"],
      ["20", "count", "NUMBER", "2", "O - count"],
      ["20", "image", "IMAGE", "o.png", "O - 参考图"],
      ["20", "crop", "STRING", "0", "O - crop"],
      ["20", "api_key", "STRING", "sk-secret", "O - api_key"],
    ]);
  });

  it.each([
    ["a prompt member is read through", { prompt: { "1": { class_type: "CLIPTextEncode", inputs: { text: "t" } } } }, 1],
    ["a value that is not an object", "[1,2]", 0],
    ["text that does not parse", "{\"1\": {", 0],
    ["a null node is skipped", { "1": null, "2": { class_type: "X", inputs: { a: "b" } } }, 1],
  ])("%s", (_name, workflow, count) => {
    expect(extractComfyEditableParams(workflow)).toHaveLength(count);
  });

  it("keeps the first of repeated keys", () => {
    const params = extractComfyEditableParams({ "1": { class_type: "X", inputs: { image: "a.png", filename: "b.png" } } });
    expect(params.map((p) => p.fieldName)).toEqual(["image", "filename"]);
  });
});

it("collects crop fix-ups for crop inputs of '0'", () => {
  expect(collectCropFixups(WORKFLOW)).toEqual([{ nodeId: "20", fieldName: "crop", fieldValue: 0 }]);
  expect(collectCropFixups('{"1": {"inputs": {"crop": " 0 "}}, "2": {"inputs": {"crop": 0}}}')).toEqual([{ nodeId: "1", fieldName: "crop", fieldValue: 0 }]);
  expect(collectCropFixups("broken")).toEqual([]);
});

describe("the NUMBER rule", () => {
  it.each([
    ["seed", "42", 42],
    ["seed", "abc", 0],
    ["seed", "12.9", 12],
    ["steps", "30x", 30],
    ["cfg", "7,5", 7.5],
    ["denoise", "n/a", "n/a"],
    ["denoise", " ", " "],
    ["seed", SEED, BigInt(SEED)],
    ["noise_seed", SEED, BigInt(SEED)],
  ])("%s %j", (field, value, expected) => {
    expect(comfyNumberValue(field, value)).toEqual(expected);
  });

  it("writes a 20-digit seed into the body to the digit", () => {
    const body = stringifyRhJson({ nodeInfoList: [{ nodeId: "3", fieldName: "seed", fieldValue: comfyNumberValue("seed", SEED) }] });
    expect(body).toBe(`{"nodeInfoList":[{"nodeId":"3","fieldName":"seed","fieldValue":${SEED}}]}`);
  });
});

describe("the request's inputs", () => {
  const params = extractComfyEditableParams(WORKFLOW);
  const cleaned = withoutSecrets(params, WORKFLOW);
  const base = {
    params: cleaned.params, values: { "3:cfg": "6,5", "3:seed": SEED }, prompt: "", defaultText: "from text", images: ["https://h/one.png"],
    rawWorkflowJson: cleaned.raw, secret: () => "",
  };

  it("fills prompts, pairs images in turn, keeps numbers exact and adds crop fix-ups", async () => {
    const uploads: string[] = [];
    const list = await buildComfyNodeInfoList(base, async (ref) => (uploads.push(ref), "api/up.png"));
    const byKey = Object.fromEntries(list.map((e) => [`${e.nodeId}:${e.fieldName}`, e.fieldValue]));
    expect(uploads).toEqual(["https://h/one.png"]);
    expect(byKey).toMatchObject({
      "3:seed": BigInt(SEED), "3:steps": 20, "3:cfg": 6.5, "6:text": "from text", "10:image": "api/up.png", "11:filename": "f.png", "20:crop": 0,
    });
    expect("20:api_key" in byKey).toBe(false);
  });

  it("sends a secret from memory only, and never stores it", async () => {
    expect(cleaned.params.find((p) => p.fieldName === "api_key")?.fieldValue).toBe("");
    expect(cleaned.raw).not.toContain("sk-secret");
    expect(cleaned.raw).toContain(SEED);
    expect(cleaned.secrets.get("20:api_key")).toBe("sk-secret");
    const list = await buildComfyNodeInfoList({ ...base, secret: (k) => (k === "20:api_key" ? "typed" : "") }, async () => "api/x.png");
    expect(list.find((e) => e.fieldName === "api_key")?.fieldValue).toBe("typed");
  });

  it("sends nothing without parameters", async () => {
    expect(await buildComfyNodeInfoList({ ...base, params: [] }, async () => "x")).toEqual([]);
  });
});
