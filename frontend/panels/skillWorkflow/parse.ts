// Reading a model's workflow answer: the JSON object cut out of prose and code fences, trailing
// commas dropped, brackets of a cut-off answer closed, and the object normalised.

export interface SkillWorkflowStep {
  id: string;
  name: string;
  description: string;
  systemPrompt: string;
}

export interface ParsedSkillWorkflow {
  workflowName: string;
  /** The model's list as given; nothing reads it further. */
  workflowInputs?: unknown[];
  steps: SkillWorkflowStep[];
}

export const UNPARSABLE_JSON = "返回格式无效：无法解析 JSON，请重试或精简 Skill 内容";
const NO_OBJECT = "返回格式无效：缺少有效 JSON 对象";
const NO_STEPS = "返回格式无效：缺少 steps 数组或 steps 为空";
const UNNAMED = "未命名工作流";
const FENCE = "```";
/** A name key this early marks the object to start at. */
const NAME_KEY_WINDOW = 600;

const LEADING_FENCE = /^(?:【\s*)?```(?:json)?[ \t]*\r?\n/i;
const ANY_FENCE = /```(?:json)?[ \t]*\r?\n?/i;

function stripBrackets(text: string): string {
  return text.replace(/^【\s*/, "").replace(/\s*】$/, "").trim();
}

/** The inside of the first fenced block (to the next fence or the end), or null without one. */
function firstFenced(text: string): string | null {
  const open = ANY_FENCE.exec(text);
  if (!open) return null;
  const from = open.index + open[0].length;
  const close = text.indexOf(FENCE, from);
  return text.slice(from, close < 0 ? undefined : close);
}

/** Where the workflow object starts: the first "{", or the last "{" before an early name key; -1 without "{". */
function objectStart(text: string): number {
  const first = text.indexOf("{");
  if (first < 0) return -1;
  const keys = [text.indexOf('"workflowName"'), text.indexOf('"workflow_name"')].filter((i) => i >= 0);
  const key = keys.length ? Math.min(...keys) : -1;
  if (key >= 0 && key < NAME_KEY_WINDOW) {
    const before = text.lastIndexOf("{", key);
    if (before >= 0) return before;
  }
  return first;
}

/** The JSON text of an answer: out of its fence, from its object's start to the brace that closes it. */
export function extractWorkflowJson(input: string): string {
  let text = input.trim();
  const lead = LEADING_FENCE.exec(text);
  if (lead) {
    const rest = text.slice(lead[0].length);
    const close = rest.lastIndexOf(FENCE);
    text = close < 0 ? rest : rest.slice(0, close);
  } else {
    text = firstFenced(text) ?? text;
  }
  text = stripBrackets(text.trim());
  const start = objectStart(text);
  if (start < 0) return text;
  let depth = 0;
  let quote: string | null = null;
  for (let i = start; i < text.length; i++) {
    const ch = text[i];
    if (quote) {
      if (ch === "\\") i++;
      else if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
    } else if (ch === "{") {
      depth++;
    } else if (ch === "}" && --depth === 0) {
      return text.slice(start, i + 1);
    }
  }
  return text.slice(start);
}

/** Every comma with only blanks before a closing bracket goes. */
export const removeTrailingCommas = (text: string): string => text.replace(/,\s*(?=[\]}])/g, "");

const record = (v: unknown): Record<string, unknown> | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const nonEmptyText = (...values: unknown[]): string | undefined => values.find((v): v is string => typeof v === "string" && v !== "");
const firstText = (...values: unknown[]): string | undefined => values.find((v): v is string => typeof v === "string");

export function normalizeSkillWorkflow(value: unknown): ParsedSkillWorkflow {
  const top = record(value);
  if (!top) throw new Error(NO_OBJECT);
  const root = record(top.result) ?? record(top.data) ?? top;
  const list = Array.isArray(root.steps) ? root.steps : Array.isArray(root.step_list) ? root.step_list : null;
  if (!list || list.length === 0) throw new Error(NO_STEPS);
  const steps = list.map((raw: unknown, i): SkillWorkflowStep => {
    const s = record(raw) ?? {};
    const description = firstText(s.description, s.desc) ?? "";
    return {
      id: firstText(s.id) ?? `step_${i + 1}`,
      name: firstText(s.name, s.step_name) ?? `步骤${i + 1}`,
      description,
      systemPrompt: nonEmptyText(s.systemPrompt, s.system_prompt) ?? description,
    };
  });
  const workflowName = nonEmptyText(firstText(root.workflowName, root.workflow_name)) ?? UNNAMED;
  const inputs = Array.isArray(root.workflowInputs) ? root.workflowInputs : Array.isArray(root.workflow_inputs) ? root.workflow_inputs : undefined;
  return inputs ? { workflowName, workflowInputs: inputs, steps } : { workflowName, steps };
}

/** Extract, drop trailing commas, parse, normalise; throws the format texts. */
export function parseSkillWorkflow(text: string): ParsedSkillWorkflow {
  let value: unknown;
  try {
    value = JSON.parse(removeTrailingCommas(extractWorkflowJson(text)));
  } catch {
    throw new Error(UNPARSABLE_JSON);
  }
  return normalizeSkillWorkflow(value);
}

const CLOSER: Record<string, string> = { "{": "}", "[": "]" };

/**
 * A cut-off answer's JSON with its open brackets closed in nesting order, or null when that does
 * not parse; brackets inside strings do not count, and a cut inside a string stays unparsable.
 */
export function closeOpenBrackets(text: string): string | null {
  const json = extractWorkflowJson(text);
  const open: string[] = [];
  let inString = false;
  for (let i = 0; i < json.length; i++) {
    const ch = json[i]!;
    if (inString) {
      if (ch === "\\") i++;
      else if (ch === '"') inString = false;
    } else if (ch === '"') {
      inString = true;
    } else if (ch === "{" || ch === "[") {
      open.push(CLOSER[ch]!);
    } else if ((ch === "}" || ch === "]") && open[open.length - 1] === ch) {
      open.pop();
    }
  }
  if (inString) return null;
  const closed = json + open.reverse().join("");
  try {
    JSON.parse(removeTrailingCommas(closed));
    return closed;
  } catch {
    return null;
  }
}

/** The object from its start to a closing "]" then "}" at the very end, or null. */
export function findWorkflowCandidate(input: string): string | null {
  const text = stripBrackets(firstFenced(stripBrackets(input.trim())) ?? stripBrackets(input.trim()));
  const start = objectStart(text);
  if (start < 0) return null;
  const end = /\]\s*\}\s*$/.exec(text);
  if (!end) return null;
  const stop = text.lastIndexOf("}") + 1;
  return stop > start ? text.slice(start, stop) : null;
}

export interface WorkflowParse {
  result: ParsedSkillWorkflow | null;
  /** The last stage's failure when none succeeded. */
  errorMessage: string;
}

const REMARK = /上述\s*json\s*已经/gi;

function cleaned(text: string): string {
  return text.replace(/\uFEFF/g, "").replace(/\r\n?/g, "\n").replace(/\0/g, "").trim();
}

/** The text from its first fence on, without the fence line, up to its last fence. */
function fencedCandidate(text: string): string | null {
  const at = text.indexOf(FENCE);
  if (at < 0) return null;
  const afterLine = text.indexOf("\n", at);
  if (afterLine < 0) return null;
  const body = text.slice(afterLine + 1);
  const close = body.lastIndexOf(FENCE);
  return (close < 0 ? body : body.slice(0, close)).trim();
}

function parseObjectText(text: string, extract: boolean): ParsedSkillWorkflow {
  let value: unknown;
  try {
    value = JSON.parse(removeTrailingCommas(extract ? extractWorkflowJson(text) : text));
  } catch {
    throw new Error(UNPARSABLE_JSON);
  }
  return normalizeSkillWorkflow(value);
}

/** The dialog's local parse: six ways of reading the text, in order, without the network. */
export function parseWorkflowText(input: string): WorkflowParse {
  const text = cleaned(input);
  let errorMessage = "";
  const stages: (() => ParsedSkillWorkflow | null)[] = [
    () => {
      const c = fencedCandidate(stripBrackets(text));
      return c?.startsWith("{") ? parseObjectText(c, true) : null;
    },
    () => {
      const inside = stripBrackets(firstFenced(text) ?? text);
      return inside.startsWith("{") ? parseObjectText(inside, false) : null;
    },
    () => parseSkillWorkflow(text),
    () => {
      const c = findWorkflowCandidate(text);
      return c ? parseSkillWorkflow(c) : null;
    },
    () => {
      const remark = [...text.matchAll(REMARK)].pop();
      if (!remark) return null;
      const before = text.slice(0, remark.index).trim();
      try {
        return parseSkillWorkflow(before);
      } catch (e) {
        errorMessage = messageOf(e);
        const c = findWorkflowCandidate(before);
        return c ? parseSkillWorkflow(c) : null;
      }
    },
    () => {
      const closed = closeOpenBrackets(text);
      if (closed) {
        try {
          return parseSkillWorkflow(closed);
        } catch (e) {
          errorMessage = messageOf(e);
        }
      }
      const c = findWorkflowCandidate(text);
      const closedCandidate = c ? closeOpenBrackets(c) : null;
      return closedCandidate ? parseSkillWorkflow(closedCandidate) : null;
    },
  ];
  for (const stage of stages) {
    try {
      const result = stage();
      if (result) return { result, errorMessage: "" };
    } catch (e) {
      errorMessage = messageOf(e);
    }
  }
  return { result: null, errorMessage: errorMessage || UNPARSABLE_JSON };
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));
