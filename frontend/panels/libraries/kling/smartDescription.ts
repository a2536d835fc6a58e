// The creator's "智能描述": one non-streamed chat request that describes the frontal image.
import type { ModelConfig } from "../../../common/modelConfig";
import { chatTargetOf, CHAT_COMPLETIONS_PATH } from "../../../chat/chatRequest";
import { cutText, DESCRIPTION_LIMIT } from "./klingSubjects";

export const DESCRIBE_SYSTEM_PROMPT = [
  "你是一个专业的图像描述助手。请根据用户上传的图片，生成简洁准确的主体描述。",
  "规则：",
  "1. 描述主体的核心特征（如：一只橘色短毛猫，圆脸，绿色眼睛）；",
  "2. 写明需要保持的细节（如：红色围巾、左耳缺口）；",
  "3. 写明需要避免的特征（如：不要出现其他动物）；",
  "4. 不超过100个字；",
  "5. 使用中文；",
  "6. 只输出描述内容，不要任何解释或前缀。",
].join("\n");

export interface DescribeInput {
  configs: readonly ModelConfig[];
  chatModel: string;
  globalApiKey: string;
  image: string;
  name: string;
  tag: string;
}

export function describeUserText(name: string, tag: string): string {
  return `请描述这张图片中的主体${name.trim() ? `（名称：${name.trim()}）` : ""}${tag ? `（类型：${tag}）` : ""}。`;
}

/** The description, cut to the field's limit; rejects with the failure's text. */
export async function describeSubject(input: DescribeInput, doFetch: typeof fetch = (i, init) => fetch(i, init)): Promise<string> {
  const entry = input.configs.find((c) => c.id === input.chatModel);
  if (!entry) throw new Error("未找到选择的模型配置");
  const target = chatTargetOf(entry, input.globalApiKey);
  if (!target.apiKey) throw new Error("请先配置 API Key");
  const reply = await doFetch(target.baseUrl + CHAT_COMPLETIONS_PATH, {
    method: "POST",
    headers: { Authorization: `Bearer ${target.apiKey}`, "Content-Type": "application/json" },
    body: JSON.stringify({
      model: entry.modelName || "gpt-4o",
      messages: [
        { role: "system", content: DESCRIBE_SYSTEM_PROMPT },
        { role: "user", content: [{ type: "text", text: describeUserText(input.name, input.tag) }, { type: "image_url", image_url: { url: input.image } }] },
      ],
      max_tokens: 200,
      temperature: 0.7,
    }),
  });
  if (!reply.ok) throw new Error(`API 错误 (${reply.status}): ${await reply.text().catch(() => "")}`);
  const data = (await reply.json()) as { choices?: { message?: { content?: unknown } }[] };
  const content = data.choices?.[0]?.message?.content;
  const text = typeof content === "string" ? content.trim() : "";
  if (!text) throw new Error("未能生成描述");
  return cutText(text, DESCRIPTION_LIMIT);
}
