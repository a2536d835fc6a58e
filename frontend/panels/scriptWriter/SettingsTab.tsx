// The "设定" tab: full and single-item extraction, its model, Skill identity and style, and the result.
import { useState } from "react";
import { Loader2, Maximize2, RefreshCw } from "lucide-react";
import { getSavedSkills, type SavedSkill } from "../../common/savedSkills";
import type { ExtractionItem } from "../../nodes/story/scriptWriter/exports";
import type { ExtractionKind } from "../../nodes/story/scriptWriter/types";
import { ModelSelect, Section, StylePicker, StyleTools, toneOf, type Tone } from "./bits";
import type { TabProps } from "./panelTypes";

const KINDS: readonly [ExtractionKind, string, string][] = [
  ["character", "提取为角色", "角色"],
  ["scene", "提取为场景", "场景"],
  ["prop", "提取为道具", "道具"],
];

export function SettingsTab(props: TabProps & { extractionStyle: string; setExtractionStyle(id: string): void }) {
  const { sw, isDark, openDialog, exports, extractionStyle, setExtractionStyle } = props;
  const tone = toneOf(isDark);
  const { project } = sw;
  const [name, setName] = useState("");
  const [skills, setSkills] = useState<SavedSkill[]>(getSavedSkills);
  const [openItem, setOpenItem] = useState<string | null>(null);
  const outlineBlank = !project.outline.trim();
  const busy = sw.isExtracting;
  const extraction = project.extraction;
  const hasResult = Boolean(extraction && (extraction.characters.length || extraction.scenes.length || extraction.props.length));

  return (
    <div className="space-y-3 p-3" data-testid="settings-tab">
      <button
        type="button"
        disabled={busy || outlineBlank}
        className={`flex w-full items-center justify-center gap-1 rounded py-1.5 text-xs disabled:opacity-50 ${tone.accent}`}
        onClick={() => void sw.extractCharactersScenesProps(extractionStyle)}
      >
        {busy ? <><Loader2 size={12} className="animate-spin" />提取中...</> : "AI 自动提取角色/场景/道具"}
      </button>

      <Section title="手动指定提取" tone={tone}>
        <input className={`w-full rounded border px-2 py-1 text-xs ${tone.field}`} placeholder="输入名称，如：张三、舰桥、天命杠杆" value={name} onChange={(e) => setName(e.target.value)} />
        <div className="grid grid-cols-3 gap-1">
          {KINDS.map(([kind, label, word]) => (
            <button
              key={kind}
              type="button"
              title={`请提取***这个${word}`}
              disabled={busy || !name.trim() || outlineBlank}
              className={`rounded py-1 text-[11px] disabled:opacity-50 ${tone.button}`}
              onClick={() => void sw.extractCharactersScenesPropsManual(extractionStyle, kind, name.trim())}
            >
              {label}
            </button>
          ))}
        </div>
      </Section>

      <Section title="提取使用模型" tone={tone}>
        <ModelSelect value={project.extractionModelId || sw.scriptModel} onChange={sw.setExtractionModelId} models={sw.chatModels} tone={tone} />
      </Section>

      <Section
        title="识别 Skill 身份（可选）"
        tone={tone}
        extra={
          <button type="button" className={`flex items-center gap-0.5 rounded px-1.5 py-0.5 text-[11px] ${tone.button}`} onClick={() => setSkills(getSavedSkills())}>
            <RefreshCw size={10} />
            刷新 Skill 库
          </button>
        }
      >
        <select
          disabled={busy || skills.length === 0}
          className={`w-full rounded border px-2 py-1 text-xs disabled:opacity-50 ${tone.field}`}
          value={project.extractionSkillId ?? ""}
          onChange={(e) => sw.setExtractionSkillId(e.target.value)}
        >
          <option value="">不使用 Skill 身份（默认）</option>
          {skills.map((s) => (
            <option key={s.id} value={s.id}>{s.name}</option>
          ))}
        </select>
        {project.extractionSkillId && <div className={`text-[10px] ${tone.muted}`}>将在系统提示词前注入所选 Skill 内容，用作「身份+世界观」增强提取。</div>}
      </Section>

      <Section
        title="生成风格"
        tone={tone}
        extra={
          <StyleTools
            assistantTip="AI 帮你出风格"
            onAssistant={() => openDialog({ kind: "styleAssistant", target: "extraction" })}
            onManager={() => openDialog({ kind: "styleManager", target: "extraction" })}
            tone={tone}
          />
        }
      >
        <StylePicker value={extractionStyle} onChange={setExtractionStyle} styles={sw.allStyles} disabled={busy} tone={tone} />
      </Section>

      {outlineBlank && <div className="text-[11px] text-amber-500">请先在「剧本」标签页输入大纲内容</div>}
      {sw.extractProgress && <div className={`text-[11px] ${tone.muted}`}>{sw.extractProgress}</div>}

      {hasResult && extraction ? (
        <div className="space-y-2">
          <button type="button" className={`flex w-full items-center justify-center gap-1 rounded py-1 text-[11px] ${tone.button}`} onClick={() => openDialog({ kind: "settings" })}>
            <Maximize2 size={11} />
            展开查看全部设定
          </button>
          <ItemList title="角色" kind="character" items={extraction.characters} {...{ tone, openItem, setOpenItem, exports }} />
          <ItemList title="场景" kind="scene" items={extraction.scenes} {...{ tone, openItem, setOpenItem, exports }} />
          <ItemList title="道具" kind="prop" items={extraction.props} {...{ tone, openItem, setOpenItem, exports }} />
        </div>
      ) : (
        <div className={`py-3 text-center text-[11px] ${tone.muted}`}>
          <div>点击上方按钮</div>
          <div>AI 将自动从大纲中提取</div>
          <div>角色、场景和道具信息</div>
        </div>
      )}
    </div>
  );
}

/** What an item shows under its name: the role of a character, the owner of a prop. */
export function itemSubtitle(item: ExtractionItem, kind: ExtractionKind): string {
  if (kind === "character" && "role" in item && item.role) return item.role;
  if (kind === "prop" && "owner" in item && item.owner) return `属于: ${item.owner}`;
  return "";
}

function ItemList({ title, kind, items, tone, openItem, setOpenItem, exports }: {
  title: string; kind: ExtractionKind; items: readonly ExtractionItem[]; tone: Tone; openItem: string | null; setOpenItem(id: string | null): void; exports: TabProps["exports"];
}) {
  return (
    <Section title={`${title} (${items.length})`} tone={tone}>
      {items.map((item) => {
        const key = `${kind}:${item.id}`;
        const sub = itemSubtitle(item, kind);
        return (
          <div key={key} data-testid="extraction-item" className={`cursor-pointer rounded border p-1.5 text-[11px] ${tone.card}`} onClick={() => setOpenItem(openItem === key ? null : key)}>
            <div className="font-medium">{item.name}{sub && <span className={`ml-1 font-normal ${tone.muted}`}>{sub}</span>}</div>
            {item.description && <div className={tone.muted}>{item.description}</div>}
            {openItem === key && (
              <div className="mt-1 space-y-1">
                <div className="whitespace-pre-wrap">{item.visualPrompt}</div>
                <button type="button" className={`rounded px-1.5 py-0.5 ${tone.button}`} onClick={(e) => { e.stopPropagation(); exports.onExportItemToCanvas(item, kind); }}>
                  发送到画布
                </button>
              </div>
            )}
          </div>
        );
      })}
    </Section>
  );
}
