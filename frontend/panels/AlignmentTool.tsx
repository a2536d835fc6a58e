// The node alignment tool: a panel of the fourteen alignment modes, toggled by the backquote
// or tilde key (never while typing, so the characters reach the field).
import { useEffect, useState } from "react";
import { X } from "lucide-react";
import { ALIGN_MODES, type AlignMode } from "../canvas/alignment";
import { isTypingTarget } from "./overlays/typing";
import type { SlotBase } from "./slotTypes";

export interface AlignmentToolProps extends SlotBase {
  onAlign(mode: AlignMode): void;
  /** Given together, the tool is controlled; else it keeps its own flag. */
  visible?: boolean;
  onVisibleChange?(visible: boolean): void;
}

const BASIC: ReadonlyArray<(typeof ALIGN_MODES)[number]> = ALIGN_MODES.slice(0, 6);
const DISTRIBUTE = ALIGN_MODES.slice(6);

export default function AlignmentTool({ isDark, onAlign, visible, onVisibleChange }: AlignmentToolProps) {
  const [own, setOwn] = useState(false);
  const controlled = visible !== undefined && onVisibleChange !== undefined;
  const shown = controlled ? visible : own;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.key !== "`" && e.key !== "~") || e.ctrlKey || e.metaKey || e.altKey || isTypingTarget(e.target)) return;
      e.preventDefault();
      if (controlled) onVisibleChange(!visible);
      else setOwn((v) => !v);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [controlled, visible, onVisibleChange]);

  const close = () => (controlled ? onVisibleChange(false) : setOwn(false));
  if (!shown) return <div hidden data-panel="alignment-tool" data-open="false" />;
  const button = `rounded px-2 py-1.5 text-xs ${isDark ? "bg-zinc-800 text-zinc-200 hover:bg-zinc-700" : "bg-zinc-100 text-zinc-700 hover:bg-zinc-200"}`;
  return (
    <div
      data-panel="alignment-tool"
      data-open="true"
      className={`fixed z-[60] w-[320px] rounded-xl border p-3 shadow-xl ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-200" : "border-zinc-200 bg-white text-zinc-800"}`}
      style={{ top: 80, right: 32 }}
    >
      <div className="mb-2 flex items-center justify-between">
        <span className="text-sm font-medium">节点对齐</span>
        <button type="button" title="关闭" onClick={close} className="rounded p-1 hover:bg-zinc-500/20">
          <X size={14} />
        </button>
      </div>
      <ModeSection title="基础对齐" modes={BASIC} columns="grid-cols-3" button={button} onAlign={onAlign} />
      <ModeSection title="分布对齐" modes={DISTRIBUTE} columns="grid-cols-2" button={button} onAlign={onAlign} />
      <p className="text-[11px] text-zinc-500">Ctrl+拖动框选 ≥2 个节点后可对齐 · 按 ` 或 ~ 关闭</p>
    </div>
  );
}

function ModeSection({ title, modes, columns, button, onAlign }: { title: string; modes: typeof BASIC; columns: string; button: string; onAlign(mode: AlignMode): void }) {
  return (
    <>
      <p className="mb-1 text-xs text-zinc-500">{title}</p>
      <div className={`mb-3 grid gap-1.5 ${columns}`}>
        {modes.map(([mode, label]) => (
          <button key={mode} type="button" className={button} onClick={() => onAlign(mode)}>
            {label}
          </button>
        ))}
      </div>
    </>
  );
}
