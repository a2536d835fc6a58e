// The two ways a Kling dialog sits: beside its node over a dim backdrop that closes it, or inline
// inside a layer the node provides.
import type { ReactNode } from "react";
import type { AttachMode } from "./types";

export function DialogFrame({ attachMode = "floating", isDark, title, onClose, children, testId }: {
  attachMode?: AttachMode;
  isDark: boolean;
  title: string;
  onClose(): void;
  children: ReactNode;
  testId: string;
}) {
  const panel = (
    <div
      role="dialog"
      aria-label={title}
      data-testid={testId}
      className={`flex w-[480px] max-w-full flex-col gap-2 rounded-lg border p-3 text-xs shadow-xl ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-900"}`}
      onMouseDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <div className="text-sm font-semibold">{title}</div>
      {children}
    </div>
  );
  if (attachMode === "inline") return panel;
  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/50" data-testid={`${testId}-backdrop`} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      {panel}
    </div>
  );
}

/** A drop zone that accepts files and history items; `busy` ignores drops. */
export function dropHandlers(setOver: (over: boolean) => void, onDrop: (data: DataTransfer) => void) {
  return {
    onDragOver: (e: React.DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setOver(true);
    },
    onDragLeave: () => setOver(false),
    onDrop: (e: React.DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setOver(false);
      onDrop(e.dataTransfer);
    },
  };
}

export const errorText = (e: unknown, fallback: string): string => (e instanceof Error && e.message ? e.message : fallback);
