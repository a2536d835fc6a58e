// The Skill-to-workflow dialog: a Skill's text (typed, pasted or picked from the saved Skills)
// turned by a chat model into chained agent steps, which the frame lays out on the canvas.
import { useEffect, useState } from "react";
import { RefreshCw } from "lucide-react";
import type { ModelConfig } from "../common/modelConfig";
import { getSavedSkills, onSavedSkillsChange, type SavedSkill } from "../common/savedSkills";
import type { SkillWorkflow } from "../editor/types";
import { Modal } from "../ui/Modal";
import { DropListBox, useDropList } from "./skillWorkflow/DropList";
import { chatModelsOf, modelLabel } from "./skillWorkflow/target";
import { useSkillWorkflow } from "./skillWorkflow/useSkillWorkflow";
import type { DialogSlot } from "./slotTypes";

export interface SkillToWorkflowDialogProps extends DialogSlot {
  initialText: string;
  toastError(message: string, duration?: number): void;
  /** Puts the workflow on the canvas as grouped agent nodes and closes the dialog; rejects on failure. */
  onCreate(workflow: SkillWorkflow): Promise<void>;
  apiConfigs?: readonly ModelConfig[];
  globalApiKey?: string;
  /** The chat's selected model id. */
  chatModel?: string;
  /** Tests shorten the stream's inactivity limit. */
  idleMs?: number;
}

const NO_CONFIGS: readonly ModelConfig[] = [];

export default function SkillToWorkflowDialog(props: SkillToWorkflowDialogProps) {
  const { isOpen, isDark, apiConfigs = NO_CONFIGS } = props;
  const flow = useSkillWorkflow(
    { apiConfigs, globalApiKey: props.globalApiKey ?? "", onCreate: props.onCreate, onError: (m) => props.toastError(m), onClose: props.onClose, idleMs: props.idleMs },
    { text: props.initialText, model: props.chatModel ?? "", open: isOpen },
  );
  const [skills, setSkills] = useState<SavedSkill[]>([]);
  const skillList = useDropList({ min: 160, max: 280, flip: false });
  const modelList = useDropList({ min: 240, max: 400, flip: true });
  const closeSkillList = skillList.close;
  const closeModelList = modelList.close;

  useEffect(() => {
    if (!isOpen) {
      closeSkillList();
      closeModelList();
      return;
    }
    setSkills(getSavedSkills());
    return onSavedSkillsChange(() => setSkills(getSavedSkills()));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the closers are fresh each render; opening is the trigger
  }, [isOpen]);

  const chats = chatModelsOf(apiConfigs);
  const busy = flow.generating || flow.converting;
  const onCancel = () => {
    if (!flow.stop()) props.onClose();
  };
  const onDismiss = () => {
    flow.stop();
    props.onClose();
  };

  const dark = isDark;
  const field = `w-full rounded border px-2 py-1.5 text-xs ${dark ? "border-zinc-700 bg-zinc-950 text-zinc-100" : "border-zinc-300 bg-white text-zinc-800"}`;
  const button = `rounded px-3 py-1.5 text-xs disabled:opacity-50 ${dark ? "bg-zinc-800 text-zinc-100 hover:bg-zinc-700" : "bg-zinc-100 text-zinc-800 hover:bg-zinc-200"}`;
  const row = `block w-full px-2 py-1.5 text-left ${dark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`;
  const label = "mb-1 text-xs font-medium opacity-80";
  const pickSkill = (skill: SavedSkill | undefined) => {
    if (skill) flow.setSkillText(skill.content);
    skillList.close();
  };
  const showOutput = !(flow.generating && !flow.output);

  return (
    <Modal isOpen={isOpen} onClose={onDismiss} title="从 Skill 生成工作流" theme={dark ? "dark" : "light"}>
      <div className="flex flex-col gap-3" data-panel="skill-to-workflow-dialog" data-testid="skill-workflow-dialog">
        <div className="flex items-center gap-2">
          <span className="text-xs opacity-80">已保存的 Skill</span>
          {dark ? (
            <button type="button" ref={skillList.anchor} className={`${field} flex-1 text-left`} onClick={skillList.toggle} data-testid="skill-workflow-skill-picker">
              {skills.length ? "选择…" : "暂无"}
            </button>
          ) : (
            <select className={`${field} flex-1`} value="" onChange={(e) => pickSkill(skills.find((s) => s.id === e.target.value))} data-testid="skill-workflow-skill-picker">
              <option value="">{skills.length ? "选择…" : "暂无"}</option>
              {skills.map((s) => (
                <option key={s.id} value={s.id}>{s.name}</option>
              ))}
            </select>
          )}
          <button type="button" className={button} title="刷新 Skill 库" aria-label="刷新 Skill 库" onClick={() => setSkills(getSavedSkills())}>
            <RefreshCw size={12} />
          </button>
        </div>
        {skillList.placement && (
          <DropListBox placement={skillList.placement} list={skillList.list} isDark={dark} testId="skill-workflow-skill-list">
            {skills.length === 0 && <div className="px-2 py-1.5 opacity-60">暂无</div>}
            {skills.map((s) => (
              <button key={s.id} type="button" className={row} onClick={() => pickSkill(s)}>{s.name}</button>
            ))}
          </DropListBox>
        )}

        <div>
          <div className={label}>Skill 内容</div>
          <textarea
            className={`${field} h-40 resize-y`}
            placeholder="粘贴 Skill 全文或描述"
            value={flow.skillText}
            disabled={flow.generating}
            onChange={(e) => flow.setSkillText(e.target.value)}
            data-testid="skill-workflow-text"
          />
        </div>

        {showOutput && (
          <div>
            <div className="mb-1 flex items-center justify-between">
              <span className={label}>{flow.generating ? "解析中（流式）" : "解析结果"}</span>
              {!flow.generating && (
                <span className="flex gap-1">
                  <button type="button" className={button} disabled={flow.converting} onClick={flow.paste}>粘贴</button>
                  <button type="button" className={button} disabled={flow.converting || !flow.output.trim()} onClick={flow.createFromOutput} data-testid="skill-workflow-from-output">
                    {flow.converting ? "智能转换中…" : "从当前结果创建"}
                  </button>
                  <button type="button" className={button} disabled={flow.converting || !flow.output.trim() || chats.length === 0} onClick={flow.continueOutput}>续写</button>
                </span>
              )}
            </div>
            <textarea
              className={`${field} h-40 max-h-[280px] resize-y font-mono`}
              placeholder="解析结果将在此显示"
              value={flow.output}
              readOnly={busy}
              onChange={(e) => flow.setOutput(e.target.value)}
              data-testid="skill-workflow-output"
            />
          </div>
        )}

        <div className="flex items-center gap-2">
          <span className="text-xs opacity-80">解析用模型</span>
          <button
            type="button"
            ref={modelList.anchor}
            className={`${field} flex-1 text-left`}
            disabled={chats.length === 0}
            onClick={modelList.toggle}
            data-testid="skill-workflow-model"
          >
            {flow.model ? modelLabel(flow.model) : "请先在设置中添加对话模型"}
          </button>
        </div>
        {modelList.placement && (
          <DropListBox placement={modelList.placement} list={modelList.list} isDark={dark} testId="skill-workflow-model-list">
            {chats.map((m) => (
              <button
                key={m.id}
                type="button"
                className={`${row} ${m.id === flow.model?.id ? "font-semibold" : ""}`}
                onClick={() => {
                  flow.setModelId(m.id);
                  modelList.close();
                }}
              >
                {modelLabel(m)}
              </button>
            ))}
          </DropListBox>
        )}

        <div className="flex justify-end gap-2">
          <button type="button" className={button} onClick={onCancel} data-testid="skill-workflow-cancel">取消</button>
          <button
            type="button"
            className="rounded bg-sky-600 px-3 py-1.5 text-xs text-white hover:bg-sky-500 disabled:opacity-50"
            disabled={flow.generating || chats.length === 0}
            onClick={flow.generate}
            data-testid="skill-workflow-generate"
          >
            {flow.generating ? "生成中…" : "生成工作流"}
          </button>
        </div>
      </div>
    </Modal>
  );
}
