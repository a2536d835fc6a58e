// The one dialog frame: a dark backdrop that closes on click, a titled panel whose body scrolls.
import type { ReactNode } from "react";
import { X } from "lucide-react";

export interface ModalProps {
  isOpen: boolean;
  onClose(): void;
  title: ReactNode;
  children?: ReactNode;
  theme?: "dark" | "light";
}

export function Modal({ isOpen, onClose, title, children, theme = "dark" }: ModalProps) {
  if (!isOpen) return null;
  const panel = theme === "dark" ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-900 border-zinc-200";
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center bg-black/60" data-testid="modal-backdrop" onClick={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        className={`flex w-[680px] max-w-[90vw] max-h-[85vh] flex-col rounded-xl border shadow-2xl ${panel}`}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-center justify-between border-b border-inherit px-4 py-3">
          <span className="text-sm font-medium">{title}</span>
          <button type="button" aria-label="关闭" className="rounded p-1 opacity-70 hover:opacity-100" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto p-4">{children}</div>
      </div>
    </div>
  );
}
