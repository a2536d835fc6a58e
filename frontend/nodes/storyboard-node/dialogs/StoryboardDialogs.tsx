// The storyboard node's five dialogs on the shared dialog frame.
import { useState } from "react";
import type { ModelConfig } from "../../../common/modelConfig";
import type { NodeRecord } from "../../../common/records";
import { getDurationsForModel, getResolutionOptions } from "../../../generation/modelFamilies";
import { Modal } from "../../../ui/Modal";
import type { StoryboardShot } from "../shots";
import { durationLabel, ratioOptions, videoModelLabel } from "../views/shotRules";
import { batchChoice, storyboardLabel } from "./storyboardActions";
import type { ShotChoice } from "../views/shotRules";

type Theme = "dark" | "light";

const buttonClass = (theme: Theme, primary = false) =>
  `rounded px-3 py-1.5 text-xs disabled:opacity-50 ${primary ? "bg-sky-600 text-white hover:bg-sky-500" : theme === "dark" ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`;
const fieldClass = (theme: Theme) => `w-full rounded border px-2 py-1 text-xs ${theme === "dark" ? "border-zinc-700 bg-zinc-950 text-zinc-100" : "border-zinc-300 bg-white"}`;

function Footer({ theme, confirm, disabled, onConfirm, onCancel }: { theme: Theme; confirm: string; disabled: boolean; onConfirm(): void; onCancel(): void }) {
  return (
    <div className="mt-4 flex justify-end gap-2">
      <button type="button" className={buttonClass(theme)} onClick={onCancel}>
        取消
      </button>
      <button type="button" className={buttonClass(theme, true)} disabled={disabled} onClick={onConfirm}>
        {confirm}
      </button>
    </div>
  );
}

export function SyncDialog({ theme, others, onClose, onPick }: { theme: Theme; others: readonly NodeRecord[]; onClose(): void; onPick(id: string): void }) {
  return (
    <Modal isOpen onClose={onClose} title="同步提示词节点" theme={theme}>
      <p className="mb-2 text-xs">请选择要同步的分镜节点：</p>
      <div className="flex flex-col gap-1">
        {others.map((n) => (
          <button key={n.id} type="button" className={`${buttonClass(theme)} flex justify-between`} onClick={() => onPick(n.id)}>
            <span>{storyboardLabel(n)}</span>
            <span className="opacity-70">{Array.isArray(n.settings.shots) ? n.settings.shots.length : 0} 个镜头</span>
          </button>
        ))}
      </div>
    </Modal>
  );
}

export function PrefixDialog({ theme, count, onClose, onConfirm }: { theme: Theme; count: number; onClose(): void; onConfirm(prefix: string): void }) {
  const [prefix, setPrefix] = useState("");
  return (
    <Modal isOpen onClose={onClose} title="批量添加提示词前缀" theme={theme}>
      <p className="mb-2 text-xs opacity-80">将在当前分镜表所有镜头的「画面描述」/ 提示词内容前添加相同前缀，已有内容会保留并接在后边。</p>
      <label className="flex flex-col gap-1 text-xs">
        前缀内容
        <textarea className={fieldClass(theme)} rows={3} placeholder="例如：国风风格，" value={prefix} onChange={(e) => setPrefix(e.target.value)} />
      </label>
      <Footer theme={theme} confirm={`确定（共 ${count} 个镜头）`} disabled={prefix.trim() === ""} onConfirm={() => onConfirm(prefix)} onCancel={onClose} />
    </Modal>
  );
}

export function BatchSettingsDialog({
  theme, count, configs, preset, onClose, onConfirm,
}: { theme: Theme; count: number; configs: readonly ModelConfig[]; preset: ShotChoice; onClose(): void; onConfirm(choice: ShotChoice): void }) {
  const [choice, setChoice] = useState(preset);
  const resolutions = getResolutionOptions(choice.model);
  const durations = getDurationsForModel(choice.model, choice.resolution);
  const ready = Boolean(choice.model && choice.ratio && choice.duration && (resolutions.length === 0 || choice.resolution));
  const choose = (label: string, value: string, options: readonly string[], onChange: (v: string) => void, show = (v: string) => v) => (
    <label className="flex flex-col gap-1 text-xs">
      {label}
      <select className={fieldClass(theme)} aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map((o) => (
          <option key={o} value={o}>
            {show(o)}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <Modal isOpen onClose={onClose} title="批量设置模型 / 比例 / 时长" theme={theme}>
      <p className="mb-2 text-xs opacity-80">该操作会将当前分镜表中所有镜头的模型、画面比例和时长统一为下面选择的配置（已有镜头会被覆盖）。</p>
      <div className="flex flex-col gap-2">
        <label className="flex flex-col gap-1 text-xs">
          模型
          <select className={fieldClass(theme)} aria-label="模型" value={choice.model} onChange={(e) => setChoice(batchChoice(e.target.value, choice.ratio, choice.duration, choice.resolution))}>
            {!configs.some((c) => c.id === choice.model) && <option value={choice.model}>{choice.model}</option>}
            {configs.map((c) => (
              <option key={c.id} value={c.id}>
                {videoModelLabel(c)}
              </option>
            ))}
          </select>
        </label>
        {choose("比例", choice.ratio, ratioOptions(choice.model), (ratio) => setChoice({ ...choice, ratio }))}
        {choose("时长", choice.duration, durations, (duration) => setChoice({ ...choice, duration }), durationLabel)}
        {resolutions.length > 0 && choose("分辨率", choice.resolution, resolutions, (resolution) => setChoice(batchChoice(choice.model, choice.ratio, choice.duration, resolution)))}
      </div>
      <Footer theme={theme} confirm={`确定（共 ${count} 个镜头）`} disabled={!ready} onConfirm={() => onConfirm(choice)} onCancel={onClose} />
    </Modal>
  );
}

/** A count that does not read as a number is 4; otherwise it is kept within 1–20. */
export function readSequenceCount(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.min(20, Math.max(1, n)) : 4;
}

export function SequenceDialog({
  theme, chats, busy, onClose, onConfirm,
}: { theme: Theme; shot: StoryboardShot; chats: readonly ModelConfig[]; busy: boolean; onClose(): void; onConfirm(model: string, count: number): void }) {
  const first = chats[0];
  const [model, setModel] = useState(first ? first.modelName || first.id : "");
  const [count, setCount] = useState("4");
  return (
    <Modal isOpen onClose={onClose} title="生成分镜序列" theme={theme}>
      <div className="flex flex-col gap-2">
        <label className="flex flex-col gap-1 text-xs">
          Chat对话大模型
          <select className={fieldClass(theme)} aria-label="Chat对话大模型" value={model} onChange={(e) => setModel(e.target.value)}>
            {chats.map((c) => (
              <option key={c.id} value={c.modelName || c.id}>
                {c.provider} - {c.modelName}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col gap-1 text-xs">
          生成镜头数量
          <input className={fieldClass(theme)} type="number" min={1} max={20} value={count} onChange={(e) => setCount(e.target.value)} />
        </label>
      </div>
      <Footer theme={theme} confirm={busy ? "生成中..." : "确定"} disabled={busy || !model} onConfirm={() => onConfirm(model, readSequenceCount(count))} onCancel={onClose} />
    </Modal>
  );
}

export function BatchDeleteDialog({
  theme, count, onClose, onConfirm,
}: { theme: Theme; count: number; onClose(): void; onConfirm(from: string, to: string): void }) {
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  return (
    <Modal isOpen onClose={onClose} title="批量删除" theme={theme}>
      <div className="flex items-center gap-2 text-xs">
        删除范围
        <input className={fieldClass(theme)} type="number" min={1} max={count} placeholder="起始镜号" value={from} onChange={(e) => setFrom(e.target.value)} />
        到
        <input className={fieldClass(theme)} type="number" min={1} max={count} placeholder="结束镜号" value={to} onChange={(e) => setTo(e.target.value)} />
      </div>
      <Footer theme={theme} confirm="确认删除" disabled={from === "" || to === ""} onConfirm={() => onConfirm(from, to)} onCancel={onClose} />
    </Modal>
  );
}
