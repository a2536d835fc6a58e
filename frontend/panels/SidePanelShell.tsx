// The frame of a side panel that can also float: docked at the left, it slides in and out and
// ignores the pointer while closed; floating, it is the shared floating frame, hidden while closed.
// Presses and wheel turns inside never reach the canvas.
import type { ReactNode } from "react";
import { FloatingFrame, type FloatingFrameLimits } from "../ui/FloatingFrame";
import type { FloatBounds } from "../ui/floatingBounds";

export interface SidePanelShellProps extends FloatingFrameLimits {
  panelId: string;
  isOpen: boolean;
  isFloating: boolean;
  isDark: boolean;
  storageKey: string;
  defaultBounds: FloatBounds;
  header: ReactNode;
  children: ReactNode;
}

const stop = { onMouseDown: (e: { stopPropagation(): void }) => e.stopPropagation(), onWheel: (e: { stopPropagation(): void }) => e.stopPropagation() };

export function SidePanelShell({ panelId, isOpen, isFloating, isDark, storageKey, defaultBounds, header, children, ...limits }: SidePanelShellProps) {
  if (isFloating) {
    return (
      <div data-panel={panelId} data-open={String(isOpen)} data-canvas-overlay style={isOpen ? undefined : { visibility: "hidden", pointerEvents: "none" }} {...stop}>
        <FloatingFrame storageKey={storageKey} defaultBounds={() => defaultBounds} {...limits} header={header} isDark={isDark} testId={`${panelId}-floating`}>
          {children}
        </FloatingFrame>
      </div>
    );
  }
  const skin = isDark ? "bg-zinc-900/95 text-zinc-100 border-zinc-700" : "bg-white/95 text-zinc-900 border-zinc-200";
  return (
    <div
      data-panel={panelId}
      data-open={String(isOpen)}
      data-testid={`${panelId}-docked`}
      data-canvas-overlay
      className={`absolute bottom-2 left-2 top-16 z-50 flex w-[240px] flex-col overflow-hidden rounded-xl border shadow-2xl ${skin}`}
      style={{
        transform: isOpen ? "translateX(0)" : "translateX(-110%)",
        opacity: isOpen ? 1 : 0,
        transition: "transform 0.25s cubic-bezier(0.4, 0, 0.2, 1), opacity 0.25s cubic-bezier(0.4, 0, 0.2, 1)",
        pointerEvents: isOpen ? "auto" : "none",
      }}
      {...stop}
    >
      <div className="shrink-0 border-b border-inherit px-1.5 py-1">{header}</div>
      <div className="min-h-0 flex-1">{children}</div>
    </div>
  );
}
