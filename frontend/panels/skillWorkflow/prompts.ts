// The converter's system prompts: generation, its continuation after a cut-off answer, and the
// smart conversion of whatever text the user holds.

export const WORKFLOW_PARSER_PROMPT = `你是一个工作流解析器。你会收到一段 Skill 描述（可能是 SKILL.md 全文、一段说明或已保存的 Skill），你必须把它拆解为可在画布上依次执行的 AI Agent 步骤，并且只输出一个符合下列结构的 JSON 对象：不要输出任何其他文字、解释或 Markdown 标题。

字段说明：
- workflowName：简短的中文工作流名称，例如 "电商详情页设计大师工作流"。
- workflowInputs（可选）：工作流需要的输入列表，每项包含 id（英文）、name（中文）、type（"text"、"image" 或 "number"）、required（布尔值）以及可选的 default。
- steps（必填）：至少 2 个步骤，最好不超过 12 个，每个步骤包含：
  - id：step_1、step_2 ……
  - name：画布上显示的中文步骤名称；
  - description：用一句中文说明该步骤的职责；
  - systemPrompt：该步骤作为 AI Agent 的系统提示词，详细写明输入、输出和规则，使其可以直接在画布上运行。

steps 的顺序就是执行顺序，最后一步应当产出可交付的结果，例如 "输出提示词" 或 "生成方案文档"。

请直接输出可以被解析的纯 JSON 对象；如果一定要使用代码块，只能使用一个 \`\`\`json 代码块。`;

export const WORKFLOW_CONTINUE_PROMPT =
  "上述内容是一段被截断的 JSON。请仅从截断处继续输出剩余部分，使整体成为合法 JSON。不要重复已有内容，不要输出解释，只输出从截断处开始的续写内容。";

export const WORKFLOW_REPAIR_PROMPT = `你是一个工作流格式转换器。你收到的内容可能是合法的 JSON、被截断或后面跟着说明文字的 JSON、用中文描述的工作流，或者它们的混合。你需要推断出完整的工作流结构，并输出一个符合下列结构的 JSON 对象：

- workflowName：中文工作流名称；
- workflowInputs（可选）：输入列表，每项包含 id、name、type、required、可选的 default；
- steps：至少 2 个步骤，每个步骤包含 id、name、description、systemPrompt。

如果内容是不完整的 JSON，请补全并修正它；如果内容是文字描述，请从中推导出步骤。只输出一个可以被直接解析的 JSON 对象，必要时可以放在一个 \`\`\`json 代码块中。`;
