import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { fakeScope } from "../../test-fakes";
import { uploadParamFile } from "./rhRuns";

let store: EditorStore;
beforeEach(async () => {
  await fakeScope.clearRequests();
  store = createEditorStore({ storage: null });
  store.getState().setNodes([{
    id: "n", type: "rh-comfy", x: 0, y: 0, width: 340, height: 420, content: "", prompt: "", nodeName: "n",
    settings: { rhComfyUploadPreviews: { "1:image": "blob:old-preview", "2:image": "https://keep" }, rhComfyParamValues: { "2:image": "x" } },
  }]);
});
afterEach(() => vi.restoreAllMocks());

const settings = () => store.getState().nodes[0]!.settings;
const upload = () => uploadParamFile({
  store, nodeId: "n", key: "1:image", file: new File(["png"], "a.png", { type: "image/png" }), apiKey: "k", useOverseas: false,
  previewsField: "rhComfyUploadPreviews", valuesField: "rhComfyParamValues",
});
const BINARY = "/openapi/v2/media/upload/binary";
const LEGACY = "/task/openapi/upload";

it("replaces the old object-URL preview and keeps the uploaded file name as the value", async () => {
  const revoked = vi.spyOn(URL, "revokeObjectURL");
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: BINARY, answers: [{ json: { code: 0, data: { fileName: "api/up.png" } } }] });
  await upload();
  expect(revoked).toHaveBeenCalledWith("blob:old-preview");
  expect(settings().rhComfyParamValues).toEqual({ "2:image": "x", "1:image": "api/up.png" });
  const previews = settings().rhComfyUploadPreviews as Record<string, string>;
  expect(previews["1:image"]).toMatch(/^blob:/);
  expect(previews["2:image"]).toBe("https://keep");
});

it("drops the new preview when both uploads fail, with the first failure's text", async () => {
  const revoked = vi.spyOn(URL, "revokeObjectURL");
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: BINARY, answers: [{ json: { code: 1, msg: "文件过大" } }] });
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: LEGACY, answers: [{ status: 500 }] });
  await expect(upload()).rejects.toThrow("文件过大");
  expect(revoked).toHaveBeenCalledTimes(2);
  expect(settings().rhComfyUploadPreviews).toEqual({ "2:image": "https://keep" });
  expect(settings().rhComfyParamValues).toEqual({ "2:image": "x" });
});
