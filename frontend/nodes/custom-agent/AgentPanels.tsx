// The two panels of the meta-prompt header: the prompt library and the saved Skills. Both apply
// an entry as the meta prompt, and edit or delete entries (deletions asked first).
import { useCallback, useEffect, useState } from "react";
import { addSavedSkill, deleteSavedSkill, getSavedSkills, onSavedSkillsChange, updateSavedSkill, type SavedSkill } from "../../common/savedSkills";
import type { PromptTemplate } from "../../editor/types";
import { confirmAction } from "../../shell/dialog";

export const FORM_LIMIT = 80_000;
export const DELETE_TEMPLATE_QUESTION = "确定要删除这个模板吗？";
export const DELETE_SKILL_QUESTION = "确定从 Skill 库中删除该项？";
const NO_SKILLS = "暂无保存的 Skill。在 Chat 中切换到「Skill」模式，与 AI 制作 Skill 后对助手回复点击「保存为 Skill」即可在此应用。";

interface Form {
  editingId: string | null;
  name: string;
  text: string;
}

const button = "rounded px-2 py-0.5 text-[11px]";

function EntryForm(props: {
  form: Form; isDark: boolean; titles: [string, string]; namePlaceholder: string; textPlaceholder: string; saveLabels: [string, string];
  onChange(form: Form): void; onSave(): void; onCancel(): void;
}) {
  const { form, isDark, titles, saveLabels } = props;
  const field = `w-full rounded border px-2 py-1 text-xs outline-none ${isDark ? "border-zinc-700 bg-zinc-950 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900"}`;
  return (
    <div className="flex flex-col gap-1 border-t border-zinc-700/50 pt-1" data-testid="agent-entry-form">
      <div className="text-[11px] font-medium">{form.editingId ? titles[1] : titles[0]}</div>
      <input className={field} value={form.name} placeholder={props.namePlaceholder} onChange={(e) => props.onChange({ ...form, name: e.target.value })} />
      <textarea
        className={`${field} h-20 resize-none`}
        value={form.text}
        maxLength={FORM_LIMIT}
        placeholder={props.textPlaceholder}
        onChange={(e) => props.onChange({ ...form, text: e.target.value })}
        data-scrollable="true"
      />
      <div className="flex gap-1">
        <button type="button" className={`${button} bg-sky-600 text-white`} onClick={props.onSave}>{form.editingId ? saveLabels[1] : saveLabels[0]}</button>
        <button type="button" className={`${button} bg-zinc-600 text-white`} onClick={props.onCancel}>取消</button>
      </div>
    </div>
  );
}

function EntryRow(props: { name: string; text: string; onApply(): void; onEdit(): void; onDelete(): void }) {
  return (
    <div className="flex items-center gap-1 rounded px-1 py-0.5 hover:bg-zinc-500/10" data-testid="agent-entry">
      <div className="min-w-0 flex-1">
        <div className="truncate text-[11px] font-medium">{props.name}</div>
        <div className="truncate text-[10px] opacity-60">{props.text.slice(0, 80)}</div>
      </div>
      <button type="button" className={`${button} bg-sky-600 text-white`} onClick={props.onApply}>应用</button>
      <button type="button" className={`${button} bg-zinc-600 text-white`} title="编辑" onClick={props.onEdit}>编辑</button>
      <button type="button" className={`${button} bg-red-700 text-white`} title="删除" onClick={props.onDelete}>删除</button>
    </div>
  );
}

const frame = (isDark: boolean) =>
  `nodrag flex max-h-64 flex-col gap-1 overflow-y-auto rounded border p-2 text-xs ${isDark ? "border-zinc-700 bg-zinc-900" : "border-zinc-300 bg-zinc-50"}`;

export function PromptLibraryPanel(props: {
  isDark: boolean; library: readonly PromptTemplate[]; setLibrary(next: PromptTemplate[]): void; currentPrompt: string;
  onApply(prompt: string): void; onClose(): void; alert(message: string): void;
}) {
  const { library, setLibrary, alert } = props;
  const [form, setForm] = useState<Form | null>(null);
  const save = () => {
    if (!form) return;
    if (!form.name.trim() || !form.text.trim()) return alert("请填写模板名称和内容");
    if (form.editingId) setLibrary(library.map((t) => (t.id === form.editingId ? { ...t, name: form.name, prompt: form.text } : t)));
    else setLibrary([...library, { id: `custom-${Date.now()}`, name: form.name, prompt: form.text }]);
    setForm(null);
  };
  const remove = async (id: string) => {
    if (!(await confirmAction(DELETE_TEMPLATE_QUESTION))) return;
    setLibrary(library.filter((t) => t.id !== id));
  };
  return (
    <div className={frame(props.isDark)} data-testid="agent-prompt-library" onWheel={(e) => e.stopPropagation()}>
      <div className="flex items-center gap-1">
        <span className="flex-1 font-medium">{`常用提示词库 (${library.length} 项)`}</span>
        <button type="button" className={`${button} bg-zinc-600 text-white`} onClick={() => setForm({ editingId: null, name: "", text: "" })}>新建</button>
        <button
          type="button"
          className={`${button} bg-zinc-600 text-white`}
          onClick={() => (props.currentPrompt.trim() ? setForm({ editingId: null, name: "", text: props.currentPrompt }) : alert("请先输入元提示词"))}
        >
          保存当前
        </button>
        <button type="button" className={`${button} bg-zinc-600 text-white`} onClick={props.onClose}>收起</button>
      </div>
      {library.map((t) => (
        <EntryRow
          key={t.id}
          name={t.name}
          text={t.prompt}
          onApply={() => props.onApply(t.prompt)}
          onEdit={() => setForm({ editingId: t.id, name: t.name, text: t.prompt })}
          onDelete={() => void remove(t.id)}
        />
      ))}
      {form && (
        <EntryForm
          form={form} isDark={props.isDark} titles={["新建模板", "编辑模板"]} namePlaceholder="自定义名称 (例如: 柔光人像)" textPlaceholder="输入提示词内容..."
          saveLabels={["添加到常用提示词库", "保存修改"]} onChange={setForm} onSave={save} onCancel={() => setForm(null)}
        />
      )}
    </div>
  );
}

export function SkillPanel(props: { isDark: boolean; onApply(content: string): void; onClose(): void; alert(message: string): void }) {
  const { alert } = props;
  const [skills, setSkills] = useState<SavedSkill[]>(() => getSavedSkills());
  const reload = useCallback(() => setSkills(getSavedSkills()), []);
  useEffect(() => onSavedSkillsChange(reload), [reload]);
  const [form, setForm] = useState<Form | null>(null);
  const save = () => {
    if (!form) return;
    const name = form.name.trim();
    if (!name || !form.text.trim()) return alert("请填写名称和内容");
    if (form.editingId) updateSavedSkill(form.editingId, { name, content: form.text });
    else addSavedSkill({ name, content: form.text });
    setForm(null);
    reload();
  };
  const remove = async (id: string) => {
    if (!(await confirmAction(DELETE_SKILL_QUESTION))) return;
    deleteSavedSkill(id);
    reload();
  };
  return (
    <div className={frame(props.isDark)} data-testid="agent-skill-panel" onWheel={(e) => e.stopPropagation()}>
      <div className="flex items-center gap-1">
        <span className="flex-1 font-medium">{`Skill 库（来自对话保存，共 ${skills.length} 项）`}</span>
        <button type="button" className={`${button} bg-zinc-600 text-white`} onClick={() => setForm({ editingId: null, name: "", text: "" })}>新建保存</button>
        <button type="button" className={`${button} bg-zinc-600 text-white`} onClick={props.onClose}>收起</button>
      </div>
      {skills.length === 0 && !form && <div className="text-[11px] opacity-70">{NO_SKILLS}</div>}
      {skills.map((s) => (
        <EntryRow
          key={s.id}
          name={s.name}
          text={s.content}
          onApply={() => props.onApply(s.content)}
          onEdit={() => setForm({ editingId: s.id, name: s.name, text: s.content })}
          onDelete={() => void remove(s.id)}
        />
      ))}
      {form && (
        <EntryForm
          form={form} isDark={props.isDark} titles={["新建 Skill", "编辑 Skill"]} namePlaceholder="Skill 名称" textPlaceholder="Skill 内容..."
          saveLabels={["保存到 Skill 库", "保存修改"]} onChange={setForm} onSave={save} onCancel={() => setForm(null)}
        />
      )}
    </div>
  );
}
