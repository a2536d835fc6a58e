// Shown over an empty canvas: how to begin, the credits, and the recent projects.
import { useState, type ReactNode } from "react";
import { Heart, MousePointer2 } from "lucide-react";
import { Modal } from "../../ui/Modal";

export interface EmptyCanvasWelcomeProps {
  isDark: boolean;
  projectBar?: ReactNode;
}

export function EmptyCanvasWelcome({ isDark, projectBar }: EmptyCanvasWelcomeProps) {
  const [credits, setCredits] = useState(false);
  const pill = isDark ? "border-zinc-700 bg-zinc-900/80 text-zinc-300" : "border-zinc-300 bg-white/80 text-zinc-600";
  return (
    <div className="pointer-events-none absolute inset-0 z-10 flex flex-col items-center justify-center gap-4" data-testid="empty-canvas-welcome">
      <div className="flex items-center gap-2">
        <div className={`flex items-center gap-2 rounded-full border px-4 py-2 text-sm ${pill}`}>
          <MousePointer2 size={14} />
          <span>双击</span>
          <span className="h-4 w-px bg-zinc-500/40" />
          <span>Corvalendix画布为守护设计师的肝和钱包而生</span>
        </div>
        <button type="button" title="致谢" onClick={() => setCredits(true)} className={`pointer-events-auto flex h-9 w-9 items-center justify-center rounded-full border ${pill}`}>
          <Heart size={14} className="text-rose-400" />
        </button>
      </div>
      {projectBar}
      <div className="pointer-events-auto">
        <Modal isOpen={credits} onClose={() => setCredits(false)} title="致谢" theme={isDark ? "dark" : "light"}>
          <p className="text-sm leading-relaxed">感谢每一位使用、反馈和分享 Corvalendix 的设计师，以及它所依赖的开源项目：React、Vite、Tailwind CSS、zustand、lucide、WebKitGTK、Boost、libvips 等。</p>
        </Modal>
      </div>
    </div>
  );
}
