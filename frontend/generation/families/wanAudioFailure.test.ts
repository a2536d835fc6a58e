// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { fakeScope } from "../../test-fakes";
import { buildGenerationRequest } from "../buildGenerationRequest";
import type { GenerationRequestInput } from "../runTypes";
import { AudioUploader } from "../uploads";

// The shared uploader falls back to Base64 on its own; only its last failure reaches the family.
vi.mock("../uploads", () => ({ AudioUploader: vi.fn() }));

const node: NodeRecord = {
  id: "gen", type: "gen-video", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: "Gen",
  settings: { model: "wan-2.6", wan26AudioConfig: "upload", wan26AudioFile: new File(["ID3"], "voice.mp3", { type: "audio/mpeg" }), wan26AudioSegment: { startTime: 1, endTime: 4 } },
};
const input = { node, currentModel: "wan-2.6", baseUrl: fakeScope.endpoints.DEFAULT_BASE_URL, prompt: "p", ratio: "Auto", resolution: "Auto", refImages: [],
  hasReferenceImage: false, isVideoGeneration: true, isMidjourney: false, isJimeng: false, isNanoBanana2: false, taskId: "t", apiKey: "sk-run",
  getConnectedImageForInput: () => null, setHistory: vi.fn(), updateNode: vi.fn(), nodes: [node], connections: [], angleMetadata: null, markerMasks: [] } satisfies GenerationRequestInput;

const ADVICE = [
  "可能的原因：", "1. 第三方代理服务不支持文件上传", "2. 需要配置 CORS 跨域访问", "", "建议解决方案：", "• 联系第三方代理服务商询问文件上传接口",
  '• 或使用"自动配音"功能', "• 或将音频文件上传到公网（如阿里云 OSS）后提供 URL",
].join("\n");

describe("Wan 2.6 audio upload failures", () => {
  it.each([
    ["a network failure adds the advice", "Failed to fetch", `音频上传失败: Failed to fetch\n\n${ADVICE}`],
    ["a CORS refusal adds the advice", "CORS blocked", `音频上传失败: CORS blocked\n\n${ADVICE}`],
    ["any other failure has none", "音频处理失败：无法上传文件且 Base64 编码失败", "音频上传失败: 音频处理失败：无法上传文件且 Base64 编码失败\n\n"],
  ])("%s", async (_name, message, thrown) => {
    vi.mocked(AudioUploader).mockRejectedValueOnce(new Error(message));
    await expect(buildGenerationRequest(input)).rejects.toThrow(new Error(thrown));
    const [file, segment, key, base] = vi.mocked(AudioUploader).mock.lastCall ?? [];
    expect([file?.name, segment, key, base]).toEqual(["voice.mp3", { startTime: 1, endTime: 4 }, "sk-run", fakeScope.endpoints.DEFAULT_BASE_URL]);
  });
});
