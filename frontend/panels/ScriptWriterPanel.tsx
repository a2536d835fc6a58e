// The script writer's panel: four tabs over the script writer's state, docked at the left or
// floating, with its dialogs. The frame carries out the canvas exports.
import { forwardRef, useEffect, useRef, useState, type ReactNode } from "react";
import { ExternalLink, PanelLeftClose, X } from "lucide-react";
import type { ScriptWriter } from "../nodes/story/scriptWriter/types";
import { FloatingFrame, frameLimits, loadFloatBounds, saveFloatBounds, windowSize, type FloatingFrameLimits } from "../ui/FloatingFrame";
import { popOutBounds, type FloatBounds, type WindowSize } from "../ui/floatingBounds";
import { AUTO_STYLE } from "./scriptWriter/bits";
import { EpisodeDialog, ScenesDialog, SettingsDialog } from "./scriptWriter/CentreDialog";
import type { PanelDialog, ScriptWriterExports, TabProps } from "./scriptWriter/panelTypes";
import { PlanTab } from "./scriptWriter/PlanTab";
import { ScenesTab } from "./scriptWriter/ScenesTab";
import { ScriptTab } from "./scriptWriter/ScriptTab";
import { SettingsTab } from "./scriptWriter/SettingsTab";
import { StyleAssistantDialog, StyleManagerDialog } from "./scriptWriter/StyleDialogs";
import { PanelSlot } from "./PanelSlot";
import type { ClosableSlot, FloatingSwitches } from "./slotTypes";

export interface ScriptWriterPanelProps extends ClosableSlot, FloatingSwitches {
  /** Absent until the frame has mounted the script writer. */
  scriptWriter?: ScriptWriter;
  exports?: ScriptWriterExports;
  toastError?(message: string): void;
}

export const SCRIPT_WRITER_BOUNDS_KEY = "scriptWriterPanelFloatBounds";
export const SCRIPT_WRITER_LIMITS: FloatingFrameLimits = { minWidth: 240, maxWidth: 560, minHeight: 320, maxHeight: (win) => win.height * 0.88 };
export const scriptWriterDefaultBounds = (win: WindowSize): FloatBounds => ({ x: 56, y: 72, w: 280, h: Math.min(520, win.height * 0.7) });

type Tab = "plan" | "script" | "scenes" | "settings";
const TABS: readonly [Tab, string][] = [["plan", "计划"], ["script", "剧本"], ["scenes", "镜头"], ["settings", "设定"]];

export default function ScriptWriterPanel(props: ScriptWriterPanelProps) {
  // Without the frame's script writer (a bare panel table) it keeps only its place.
  if (!props.scriptWriter || !props.exports) return <PanelSlot name="script-writer-panel" />;
  return <PanelBody {...props} sw={props.scriptWriter} exports={props.exports} />;
}

function PanelBody({ sw, exports, isDark, isFloating, onFloat, onClose, onDock, toastError }: ScriptWriterPanelProps & { sw: ScriptWriter; exports: ScriptWriterExports }) {
  const [tab, setTab] = useState<Tab>("script");
  const [dialog, setDialog] = useState<PanelDialog | null>(null);
  const [conceptStyle, setConceptStyle] = useState(AUTO_STYLE);
  const [extractionStyle, setExtractionStyle] = useState(sw.project.extractionArtStyle ?? AUTO_STYLE);
  const [expandedEpisode, setExpandedEpisode] = useState<string | null>(null);
  const dockedRef = useRef<HTMLDivElement>(null);

  // The extraction style follows the project.
  const projectId = sw.project.id;
  const storedStyle = sw.project.extractionArtStyle;
  const storedStyleRef = useRef(storedStyle);
  storedStyleRef.current = storedStyle;
  useEffect(() => setExtractionStyle(storedStyleRef.current ?? AUTO_STYLE), [projectId]);

  // Failures the script writer reports become error toasts, each once.
  const { notices, dismissNotice } = sw;
  useEffect(() => {
    for (const n of notices) {
      if (toastError) toastError(n.message);
      else console.error("[ScriptWriter]", n.message);
      dismissNotice(n.id);
    }
  }, [notices, dismissNotice, toastError]);

  // An episode that finishes with a scene-by-scene script opens in the scenes tab.
  const writing = sw.generatingEpisodeIds;
  const wasWriting = useRef<ReadonlySet<string>>(writing);
  const episodesRef = useRef(sw.project.episodes);
  episodesRef.current = sw.project.episodes;
  useEffect(() => {
    for (const id of wasWriting.current) {
      if (writing.has(id)) continue;
      const ep = episodesRef.current.find((e) => e.id === id);
      if (ep && !ep.segmentDetail && ep.expandedScript) {
        setTab("scenes");
        setExpandedEpisode(id);
      }
    }
    wasWriting.current = writing;
  }, [writing]);

  const popOut = () => {
    const win = windowSize();
    const limits = frameLimits(SCRIPT_WRITER_LIMITS, win);
    const rect = dockedRef.current?.getBoundingClientRect();
    const docked = rect ? { x: rect.left, y: rect.top, w: rect.width, h: rect.height } : null;
    const stored = loadFloatBounds(SCRIPT_WRITER_BOUNDS_KEY, limits, scriptWriterDefaultBounds(win));
    saveFloatBounds(SCRIPT_WRITER_BOUNDS_KEY, popOutBounds(docked, stored, limits, win));
    onFloat();
  };

  const tabProps: TabProps = { sw, exports, isDark, openDialog: setDialog };
  const header = (
    <div className="flex items-center gap-0.5">
      {TABS.map(([id, label]) => (
        <button
          key={id}
          type="button"
          data-tab={id}
          className={`rounded px-2 py-0.5 text-xs ${tab === id ? "bg-blue-600 text-white" : "opacity-70 hover:opacity-100"}`}
          onClick={() => setTab(id)}
        >
          {label}
        </button>
      ))}
      <span className="flex-1" />
      {!isFloating && (
        <button type="button" title="弹出为悬浮窗口" className="rounded p-1 opacity-70 hover:opacity-100" onClick={popOut}>
          <ExternalLink size={13} />
        </button>
      )}
      <button type="button" title={isFloating ? "收起为侧边栏" : "关闭"} className="rounded p-1 opacity-70 hover:opacity-100" onClick={isFloating ? onDock : onClose}>
        {isFloating ? <PanelLeftClose size={13} /> : <X size={13} />}
      </button>
    </div>
  );
  const body = (
    <div className="h-full overflow-y-auto">
      {tab === "plan" && <PlanTab {...tabProps} />}
      {tab === "script" && <ScriptTab {...tabProps} />}
      {tab === "scenes" && <ScenesTab {...tabProps} {...{ conceptStyle, setConceptStyle, expandedEpisode, setExpandedEpisode }} />}
      {tab === "settings" && <SettingsTab {...tabProps} {...{ extractionStyle, setExtractionStyle }} />}
    </div>
  );

  return (
    <>
      {isFloating ? (
        <FloatingFrame storageKey={SCRIPT_WRITER_BOUNDS_KEY} defaultBounds={scriptWriterDefaultBounds} {...SCRIPT_WRITER_LIMITS} header={header} isDark={isDark} testId="script-writer-panel">
          <Guard>{body}</Guard>
        </FloatingFrame>
      ) : (
        <DockedBox ref={dockedRef} isDark={isDark} header={header}>
          {body}
        </DockedBox>
      )}
      {dialog && <PanelDialogs dialog={dialog} onClose={() => setDialog(null)} {...{ sw, exports, isDark, conceptStyle, setConceptStyle, setExtractionStyle }} />}
    </>
  );
}

// Presses inside the panel never reach the canvas under it.
const Guard = ({ children }: { children: ReactNode }) => (
  <div className="h-full" data-canvas-overlay="true" onMouseDown={(e) => e.stopPropagation()} onWheel={(e) => e.stopPropagation()}>
    {children}
  </div>
);

const DockedBox = forwardRef<HTMLDivElement, { isDark: boolean; header: ReactNode; children: ReactNode }>(function DockedBox({ isDark, header, children }, ref) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const t = window.requestAnimationFrame(() => setShown(true));
    return () => window.cancelAnimationFrame(t);
  }, []);
  const skin = isDark ? "bg-zinc-900/95 text-zinc-100 border-zinc-700" : "bg-white/95 text-zinc-900 border-zinc-200";
  return (
    <div
      ref={ref}
      data-testid="script-writer-panel"
      data-canvas-overlay="true"
      className={`absolute bottom-2 left-2 top-16 z-50 flex w-[240px] flex-col overflow-hidden rounded-xl border shadow-2xl transition-transform duration-200 ${skin}`}
      style={{ transform: shown ? "translateX(0)" : "translateX(-110%)" }}
      onMouseDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <div className="shrink-0 border-b border-inherit px-1.5 py-1">{header}</div>
      <div className="min-h-0 flex-1">{children}</div>
    </div>
  );
});

function PanelDialogs({ dialog, onClose, sw, exports, isDark, conceptStyle, setConceptStyle, setExtractionStyle }: {
  dialog: PanelDialog; onClose(): void; sw: ScriptWriter; exports: ScriptWriterExports; isDark: boolean; conceptStyle: string;
  setConceptStyle(id: string): void; setExtractionStyle(id: string): void;
}) {
  const common = { sw, exports, isDark, conceptStyle, onClose };
  switch (dialog.kind) {
    case "scenes":
      return <ScenesDialog {...common} episodeId={dialog.episodeId} />;
    case "episode":
      return <EpisodeDialog {...common} episodeId={dialog.episodeId} />;
    case "settings":
      return <SettingsDialog {...common} />;
    case "styleAssistant":
      return (
        <StyleAssistantDialog
          sw={sw}
          target={dialog.target}
          isDark={isDark}
          onClose={onClose}
          onAdopt={(tag) => (dialog.target === "concept" ? setConceptStyle(tag.id) : setExtractionStyle(tag.id))}
        />
      );
    case "styleManager":
      return <StyleManagerDialog sw={sw} target={dialog.target} isDark={isDark} onClose={onClose} />;
  }
}
