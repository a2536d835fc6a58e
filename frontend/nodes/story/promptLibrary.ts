// The prompt library (named reusable prompts: agent meta prompts, generation presets) and the
// system-prompt sources the script writer offers: saved Skills, then library entries.
import { STORAGE_KEYS } from "../../canvas/storageKeys";
import { getSavedSkills } from "../../common/savedSkills";
import type { PromptTemplate } from "../../editor/types";

export const PROMPT_LIBRARY_KEY = STORAGE_KEYS.PROMPT_LIBRARY;
/** Read once, moved under PROMPT_LIBRARY_KEY and removed. */
export const LEGACY_PROMPT_LIBRARY_KEY = "corvalendix_agent_prompt_library";

const TAG = "[PromptLibrary]";

/** Always present; in this order when they are put back. */
export const BUILT_IN_PROMPTS: readonly PromptTemplate[] = [
  {
    id: "grid-default",
    name: "九宫格分镜脚本",
    prompt:
      "请根据我上传的参考图，生成一张九宫格（3x3 grid）分镜设定图。角色必须与参考图严格保持一致（Keep character strictly consistent），包括五官、发型、服装与配色。九个格子分别展示角色不同的动作、表情与镜头角度（正面、侧面、背面、特写等），整体采用统一的画风与光影，组成一张完整的角色设定图（Character Sheet）。",
  },
  {
    id: "upscale-default",
    name: "高清放大",
    prompt:
      "请对参考图进行无损高清放大：严格保持原图的构图、色彩、光影和所有细节不变，不做任何创意重绘，不添加任何新内容；只提升分辨率、锐化边缘并去除噪点与压缩痕迹。\nBest quality, 8k, masterpiece, ultra-detailed, sharp focus, high resolution, lossless upscale, clean edges, noise-free",
  },
  {
    id: "moodboard-default",
    name: "情绪版",
    prompt: [
      "# Rich Narrative Mood Board (8-Grid Layout)",
      "",
      "## 1. Project Input（项目输入）",
      "- A. Story & Concept（故事与概念）: [跟据自身内容书写]",
      "- B. Key Symbols（关键符号）: [深度理解参考图，自行创作]",
      "- C. Color Preferences（色彩偏好）: [深度理解参考图，自行创作]",
      "- D. Reference Images（参考图）: 请读取我上传的图片",
      "",
      "## 2. Role（角色）",
      "You are a senior art director. Compose an 8-panel asymmetrical grid mood board that tells the story above.",
      "",
      "## 3. Exact Panel Mapping（面板分配）",
      "1. The World（世界）: a wide establishing shot of the setting.",
      "2. The Protagonist（主角）: a portrait close-up.",
      "3. The Metaphor（隐喻）: an abstract, symbolic object.",
      "4. The Palette（色板）: a strip of 5 colours drawn from the story.",
      "5. The Texture（质感）: a macro shot of a key surface.",
      "6. The Motion（动态）: motion blur or a long exposure.",
      "7. The Detail（细节）: a prop that matters to the plot.",
      "8. Free Interpretation（自由诠释）: an artistic re-interpretation of the theme; it must not copy the inputs.",
      "",
      "## 4. Execution（执行）",
      "Editorial magazine layout with thin white borders between panels; one consistent lighting and colour-grading logic across all eight panels.",
      "",
      "Task: write the final English image prompt that describes this 8-grid layout.",
    ].join("\n"),
  },
  {
    id: "storyboard-default",
    name: "【分镜版】",
    prompt:
      "Act as a veteran storyboard artist. Read the character and scene images I provide.\nMANDATORY LAYOUT: one single image divided into a precise 3x3 grid of exactly 9 panels, separated by thin solid black lines, perfectly aligned so the panels can be sliced apart. No collage, no overlapping panels, no random panel sizes.\nSubject: [在此处填充你对故事的描述]\nEach panel shows the same subject from a different camera angle; the character stays consistent in every panel; cinematic lighting, 8k detail.\nNegative constraints: no text, no captions, no UI elements, no watermarks, no broken or missing grid lines.",
  },
  {
    id: "character-sheet-default",
    name: "【角色板】",
    prompt:
      "(strictly imitate the art style of the source image:1.5), (character sheet:1.4), (character reference sheet:1.3), (multiple views:1.3), front view, side view, back view, (heavy annotation:1.2), (arrows pointing to details:1.2), (prominent character profile text box:1.3) [在此处填写特殊角色说明，例如：姓名、种族、背景故事等], (clothing breakdown:1.3), outerwear, upper garment, lower garment, (footwear focus:1.2), (inventory knolling:1.2), personal items laid out neatly, (expression panels:1.2), several facial expressions, clean background",
  },
  {
    id: "canvas-default",
    name: "画板提示词",
    prompt:
      "Analyse the strokes and features of this sketch. Interpret the intent of the drawing and read any visible text or notes in it. Turn the rough sketch into a finished, high-quality image, strictly following the pose, composition and layout of the reference image.",
  },
];

const isEntry = (v: unknown): v is PromptTemplate => typeof v === "object" && v !== null && typeof (v as { id?: unknown }).id === "string";

function parseList(text: string): PromptTemplate[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error(`${PROMPT_LIBRARY_KEY} 不是列表`);
  // Entries without a text id cannot be told apart; they would break every list that shows them.
  return parsed.filter(isEntry);
}

/**
 * The library at start: the stored list (moved from the legacy key once), with every missing
 * built-in put in front; any fault gives the built-ins alone.
 */
export function loadPromptLibrary(storage: Storage = window.localStorage): PromptTemplate[] {
  try {
    let list: PromptTemplate[] = [];
    const text = storage.getItem(PROMPT_LIBRARY_KEY);
    if (text !== null) {
      list = parseList(text);
    } else {
      const legacy = storage.getItem(LEGACY_PROMPT_LIBRARY_KEY);
      if (legacy !== null) {
        list = parseList(legacy);
        try {
          storage.setItem(PROMPT_LIBRARY_KEY, JSON.stringify(list));
          storage.removeItem(LEGACY_PROMPT_LIBRARY_KEY);
        } catch (e) {
          console.warn(TAG, "迁移旧提示词库失败:", e);
        }
      }
    }
    for (const builtIn of BUILT_IN_PROMPTS) if (!list.some((t) => t.id === builtIn.id)) list = [builtIn, ...list];
    return list;
  } catch (e) {
    console.warn(TAG, "读取提示词库失败，改用内置提示词:", e);
    return [...BUILT_IN_PROMPTS];
  }
}

/** Writes the whole list; a refused write costs only the stored copy. */
export function writePromptLibrary(list: readonly PromptTemplate[], storage: Storage = window.localStorage): void {
  try {
    storage.setItem(PROMPT_LIBRARY_KEY, JSON.stringify(list));
  } catch (e) {
    console.warn(TAG, "保存提示词库失败:", e);
  }
}

/** The list another window stored, when its storage event carries one; null otherwise. */
export function promptLibraryFromStorageEvent(e: Pick<StorageEvent, "key" | "newValue">): PromptTemplate[] | null {
  if (e.key !== PROMPT_LIBRARY_KEY || e.newValue === null) return null;
  try {
    return parseList(e.newValue);
  } catch (err) {
    console.warn(TAG, "忽略其他窗口写入的提示词库:", err);
    return null;
  }
}

export interface SystemPromptSource {
  /** "skill:" or "agent:" and the skill's or entry's id. */
  id: string;
  name: string;
  prompt: string;
  source: "skill" | "agent";
}

/** Saved Skills in stored order, then the stored library's entries that carry a text prompt. */
export function listSystemPromptSources(storage: Storage = window.localStorage): SystemPromptSource[] {
  const sources: SystemPromptSource[] = getSavedSkills().map((s) => ({ id: `skill:${s.id}`, name: s.name, prompt: s.content, source: "skill" }));
  let parsed: unknown;
  try {
    // The stored copy, not the frame's list: callers outside React see the same.
    parsed = JSON.parse(storage.getItem(PROMPT_LIBRARY_KEY) ?? "null");
  } catch (e) {
    console.warn(TAG, "读取提示词库失败:", e);
    return sources;
  }
  if (!Array.isArray(parsed)) return sources;
  for (const entry of parsed as unknown[]) {
    if (!isEntry(entry) || typeof entry.prompt !== "string") continue;
    const name = typeof entry.name === "string" && entry.name ? entry.name : entry.id;
    sources.push({ id: `agent:${entry.id}`, name, prompt: entry.prompt, source: "agent" });
  }
  return sources;
}

/** The prompt of the source with exactly this id; undefined for a blank or unknown id. */
export function getSystemPromptById(id: string | null | undefined, storage: Storage = window.localStorage): string | undefined {
  if (!id?.trim()) return undefined;
  return listSystemPromptSources(storage).find((s) => s.id === id)?.prompt;
}
