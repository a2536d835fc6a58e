// Small pieces every tab of the script writer draws: colours, a spinner and the style dropdown.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDown, Loader2, Settings2, Sparkles } from "lucide-react";
import type { StyleTag } from "../../nodes/story/scriptWriter/types";

export interface Tone {
  text: string;
  muted: string;
  field: string;
  card: string;
  button: string;
  accent: string;
}

export function toneOf(isDark: boolean): Tone {
  return isDark
    ? {
        text: "text-zinc-100", muted: "text-zinc-400", field: "bg-zinc-800 border-zinc-700 text-zinc-100 placeholder:text-zinc-500",
        card: "bg-zinc-800/60 border-zinc-700", button: "bg-zinc-800 hover:bg-zinc-700 text-zinc-200", accent: "bg-blue-600 hover:bg-blue-500 text-white",
      }
    : {
        text: "text-zinc-900", muted: "text-zinc-500", field: "bg-white border-zinc-300 text-zinc-900 placeholder:text-zinc-400",
        card: "bg-zinc-50 border-zinc-200", button: "bg-zinc-100 hover:bg-zinc-200 text-zinc-700", accent: "bg-blue-600 hover:bg-blue-500 text-white",
      };
}

export const Spinner = ({ size = 12 }: { size?: number }) => <Loader2 size={size} className="animate-spin" aria-label="loading" />;

export function Section({ title, tone, extra, children }: { title: ReactNode; tone: Tone; extra?: ReactNode; children?: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <div className={`flex items-center justify-between text-xs font-medium ${tone.muted}`}>
        <span>{title}</span>
        {extra}
      </div>
      {children}
    </div>
  );
}

const GROUPS: readonly [StyleTag["category"], string][] = [
  ["cinematic", "影视写实 (Cinematic)"],
  ["stylized", "艺术风格 (Stylized)"],
  ["custom", "自定义风格"],
];
export const AUTO_STYLE = "auto";
const AUTO_LABEL = "跟随全局设定 (默认)";

/** The style dropdown: "auto" then the non-empty groups. Closes on a press outside it. */
export function StylePicker({ value, onChange, styles, disabled, tone, testId }: {
  value: string; onChange(id: string): void; styles: readonly StyleTag[]; disabled?: boolean; tone: Tone; testId?: string;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);
  const label = value === AUTO_STYLE ? AUTO_LABEL : styles.find((s) => s.id === value)?.label ?? AUTO_LABEL;
  const pick = (id: string) => {
    onChange(id);
    setOpen(false);
  };
  const item = (id: string, text: string) => (
    <button key={id} type="button" role="option" aria-selected={id === value} className={`block w-full truncate px-2 py-1 text-left text-xs ${id === value ? "bg-blue-600/30" : ""} hover:bg-blue-600/20`} onClick={() => pick(id)}>
      {text}
    </button>
  );
  return (
    <div ref={box} className="relative" data-testid={testId}>
      <button type="button" disabled={disabled} className={`flex w-full items-center justify-between rounded border px-2 py-1 text-xs disabled:opacity-50 ${tone.field}`} onClick={() => setOpen((v) => !v)}>
        <span className="truncate">{label}</span>
        <ChevronDown size={12} />
      </button>
      {open && (
        <div role="listbox" className={`absolute left-0 right-0 z-10 mt-1 max-h-64 overflow-y-auto rounded border shadow-lg ${tone.field}`}>
          {item(AUTO_STYLE, AUTO_LABEL)}
          {GROUPS.map(([category, title]) => {
            const members = styles.filter((s) => s.category === category);
            if (members.length === 0) return null;
            return (
              <div key={category}>
                <div className={`px-2 pt-1.5 text-[10px] ${tone.muted}`}>{title}</div>
                {members.map((s) => item(s.id, s.label))}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** A select of chat models, shown by provider, else model name, else id; the current value is kept even when unlisted. */
export function ModelSelect({ value, onChange, models, disabled, tone, testId }: {
  value: string; onChange(id: string): void; models: readonly { id: string; provider: string; modelName: string }[]; disabled?: boolean; tone: Tone; testId?: string;
}) {
  const listed = models.some((m) => m.id === value);
  return (
    <select data-testid={testId} disabled={disabled} className={`w-full rounded border px-2 py-1 text-xs ${tone.field}`} value={value} onChange={(e) => onChange(e.target.value)}>
      {!listed && <option value={value}>{value}</option>}
      {models.map((m) => (
        <option key={m.id} value={m.id}>
          {m.provider || m.modelName || m.id}
        </option>
      ))}
    </select>
  );
}

/** The two icon buttons beside a style dropdown: the assistant and the manager. */
export function StyleTools({ assistantTip, onAssistant, onManager, tone }: { assistantTip: string; onAssistant(): void; onManager(): void; tone: Tone }) {
  const button = `rounded p-1 ${tone.button}`;
  return (
    <span className="flex gap-1">
      <button type="button" title={assistantTip} className={button} onClick={onAssistant}>
        <Sparkles size={11} />
      </button>
      <button type="button" title="管理风格标签" className={button} onClick={onManager}>
        <Settings2 size={11} />
      </button>
    </span>
  );
}
