// Picks Kling subjects from the library for a node: a four-column grid with a hover card, floating
// beside its node over a light backdrop, or inline in a layer the node provides.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { Check, Image as ImageIcon } from "lucide-react";
import { KLING_SUBJECT_LIMIT } from "../../../../generation/modelFamilies";
import { subjectsOf, toggleSubject, type KlingSubject } from "./subjectRecords";
import type { KlingSubjectPickerProps } from "./types";

const GAP_PX = 16;
const WIDTH_PX = 480;

/** Where the floating panel sits: 16 px right of the anchor's box, kept inside the window. */
function floatingStyle(anchor: DOMRect | null): CSSProperties {
  const maxHeight = Math.round(window.innerHeight * 0.9);
  if (!anchor) return { left: "50%", top: "5%", transform: "translateX(-50%)", maxHeight };
  const left = Math.max(8, Math.min(anchor.right + GAP_PX, window.innerWidth - WIDTH_PX - 8));
  const top = Math.max(8, Math.min(anchor.top, window.innerHeight - maxHeight - 8));
  return { left, top, maxHeight };
}

export default function KlingSubjectPicker({
  isDark, klingSubjectLibrary, selectedSubjects, onClose, onConfirm, onChange, onCreateSubject, attachMode = "floating", maxSubjects = KLING_SUBJECT_LIMIT,
}: KlingSubjectPickerProps) {
  const subjects = subjectsOf(klingSubjectLibrary);
  // Never more than the node takes, whatever the caller asks for.
  const limit = Math.min(maxSubjects, KLING_SUBJECT_LIMIT);
  const [selection, setSelection] = useState<string[]>(() => selectedSubjects.slice(0, limit));
  const [hovered, setHovered] = useState<KlingSubject | null>(null);
  const marker = useRef<HTMLSpanElement>(null);
  const [anchor, setAnchor] = useState<DOMRect | null>(null);
  useLayoutEffect(() => {
    if (attachMode !== "floating") return;
    const host = marker.current?.closest("[data-node-id]") ?? marker.current?.parentElement ?? null;
    setAnchor(host ? host.getBoundingClientRect() : null);
  }, [attachMode]);

  const toggle = (id: string) => {
    const next = toggleSubject(selection, id, limit);
    if (next.length === selection.length && !selection.includes(id)) return;
    setSelection(next);
    onChange?.(next);
  };
  const confirm = () => {
    onConfirm(selection);
    onClose();
  };
  const skin = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-900";
  const button = isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200";

  const panel = (
    <div
      role="dialog"
      aria-label="选择可灵主体"
      data-testid="kling-subject-picker"
      className={`flex flex-col gap-2 overflow-hidden rounded-lg border p-3 text-xs shadow-xl ${skin} ${attachMode === "inline" ? "w-full" : "fixed z-[1001] w-[480px]"}`}
      style={attachMode === "inline" ? undefined : floatingStyle(anchor)}
      onMouseDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <div className="flex items-center">
        <span className="flex-1 text-sm font-semibold">{`选择主体（最多 ${limit} 个）`}</span>
        <button type="button" className={`rounded px-2 py-0.5 ${button}`} onClick={onCreateSubject}>新建</button>
      </div>
      {subjects.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-6 opacity-80">
          <span>暂无主体</span>
          <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white" onClick={onCreateSubject}>创建第一个主体</button>
        </div>
      ) : (
        <div className="grid min-h-0 grid-cols-4 gap-2 overflow-y-auto">
          {subjects.map((s) => {
            const on = selection.includes(s.id);
            return (
              <button
                key={s.id}
                type="button"
                data-subject-id={s.id}
                aria-pressed={on}
                className={`relative overflow-hidden rounded border text-left ${on ? "border-blue-500 ring-1 ring-blue-500" : "border-transparent"}`}
                onClick={() => toggle(s.id)}
                onMouseEnter={() => setHovered(s)}
                onMouseLeave={() => setHovered((h) => (h === s ? null : h))}
              >
                <div className="relative aspect-square w-full bg-black/10">
                  {s.mainImage ? <img src={s.mainImage} alt={s.name} className="h-full w-full object-cover" /> : <ImageIcon className="m-auto h-full opacity-40" size={20} />}
                  {on && <Check className="absolute right-1 top-1 rounded-full bg-blue-600 p-0.5 text-white" size={14} />}
                  {s.type && <span className="absolute bottom-1 left-1 rounded bg-black/60 px-1 text-[10px] text-white">{s.type}</span>}
                </div>
                <div className="truncate px-1 py-0.5">{s.name}</div>
              </button>
            );
          })}
        </div>
      )}
      {hovered && (
        <div data-testid="kling-subject-hover" className={`rounded border p-2 ${skin}`}>
          <div className="font-medium">{hovered.name}</div>
          <div className="opacity-70">{`类型: ${hovered.type}`}</div>
          {hovered.description && <div className="opacity-80">{hovered.description}</div>}
          <div className="mt-1 opacity-70">{`辅助图 (${hovered.auxiliaryImages.length})`}</div>
          <div className="flex gap-1">
            {hovered.auxiliaryImages.slice(0, 3).map((u, i) => <img key={i} src={u} alt="" className="h-10 w-10 rounded object-cover" />)}
          </div>
        </div>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className={`rounded px-3 py-1 ${button}`} onClick={onClose}>取消</button>
        <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white" onClick={confirm}>
          {selection.length > 0 ? `确认 (${selection.length})` : "确认"}
        </button>
      </div>
    </div>
  );
  if (attachMode === "inline") return panel;
  return (
    <>
      <span ref={marker} hidden />
      {createPortal(
        <>
          <div className="fixed inset-0 z-[1000] bg-black/30" data-testid="kling-subject-picker-backdrop" onMouseDown={onClose} />
          {panel}
        </>,
        document.body,
      )}
    </>
  );
}
