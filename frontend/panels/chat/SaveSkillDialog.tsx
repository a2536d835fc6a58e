// Saving a reply or a run of messages as a Skill: the name starts as proposed; a refused write
// keeps the dialog open with the reason.
import { useEffect, useState } from "react";
import { addSavedSkill } from "../../common/savedSkills";
import { Modal } from "../../ui/Modal";
import { errorText } from "../../shell";

export interface SkillDraft {
  name: string;
  content: string;
  afterSave(): void;
}

export function SaveSkillDialog({ draft, onClose, isDark }: { draft: SkillDraft; onClose(): void; isDark: boolean }) {
  const [name, setName] = useState(draft.name);
  const [error, setError] = useState("");
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  const save = () => {
    try {
      addSavedSkill({ name: name.trim() || draft.name, content: draft.content });
    } catch (e) {
      console.error("[ChatPanel] 保存 Skill 失败:", e);
      setError(`保存失败: ${errorText(e)}`);
      return;
    }
    onClose();
    draft.afterSave();
  };
  const field = isDark ? "bg-zinc-800 border-zinc-600" : "bg-white border-zinc-300";
  return (
    <Modal isOpen onClose={onClose} title="保存为 Skill" theme={isDark ? "dark" : "light"}>
      <div data-testid="save-skill-dialog" className="flex flex-col gap-3 text-sm">
        <label className="flex flex-col gap-1">
          <span>名称</span>
          <input className={`rounded border px-2 py-1 ${field}`} placeholder="Skill 名称" value={name} onChange={(e) => setName(e.target.value)} autoFocus />
        </label>
        {error && <div role="alert" className="text-red-500">{error}</div>}
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded px-3 py-1 opacity-80 hover:opacity-100" onClick={onClose}>取消</button>
          <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white" onClick={save}>保存</button>
        </div>
      </div>
    </Modal>
  );
}
