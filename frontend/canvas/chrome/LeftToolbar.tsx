// The vertical tool bar at the canvas's left edge. Its buttons are data: each names its tip, its
// icon, its handler and its open flag, and whether the collapsed form shows it.
import {
  AlignCenter, BadgeCheck, BookOpen, Briefcase, ChevronDown, ChevronUp, Cloud, FileInput, GitBranch, GitMerge, History,
  MessageSquare, Save, Search, Type, Users, Video, type LucideIcon,
} from "lucide-react";
import type { ComponentType } from "react";
import { DoodleStrokeIcon } from "./DoodleStrokeIcon";

type Handler = (() => void) | undefined;

export interface LeftToolbarProps {
  collapsed: boolean;
  onToggleCollapsed?: () => void;
  /** Distance from the window's left edge; the frame moves the bar aside for a docked panel. */
  left?: number;
  isDark: boolean;
  historyOpen?: boolean;
  charactersOpen?: boolean;
  klingSubjectsOpen?: boolean;
  rhAppLibraryOpen?: boolean;
  seedanceRolesOpen?: boolean;
  projectPanelOpen?: boolean;
  scriptWriterOpen?: boolean;
  poseLibraryOpen?: boolean;
  chatOpen?: boolean;
  textToolActive?: boolean;
  doodleToolActive?: boolean;
  hideConnections?: boolean;
  onToggleHistory?: () => void;
  onToggleCharacters?: () => void;
  onToggleKlingSubjects?: () => void;
  onToggleRhAppLibrary?: () => void;
  onToggleSeedanceRoles?: () => void;
  onToggleProjectPanel?: () => void;
  onToggleScriptWriter?: () => void;
  onTogglePoseLibrary?: () => void;
  onToggleChat?: () => void;
  onToggleTextTool?: () => void;
  onToggleDoodleTool?: () => void;
  onToggleConnections?: () => void;
  onSaveProject?: () => void;
  onImportWorkflow?: () => void;
  onOpenSkillToWorkflow?: () => void;
  onToggleAlignPanel?: () => void;
}

export interface ToolbarItem {
  id: string;
  tip: string;
  icon: LucideIcon | ComponentType<{ size?: number; className?: string }>;
  run: Handler;
  active?: boolean | undefined;
}
export type ToolbarEntry = ToolbarItem | "divider";

/** The buttons of each form, top to bottom. */
export function leftToolbarItems(p: LeftToolbarProps): ToolbarEntry[] {
  const text: ToolbarItem = { id: "text", tip: "文本工具（在画布拖拽框选后直接输入）", icon: Type, run: p.onToggleTextTool, active: p.textToolActive };
  const doodle: ToolbarItem = { id: "doodle", tip: "涂鸦画笔（在空白画布上拖拽手绘）", icon: DoodleStrokeIcon, run: p.onToggleDoodleTool, active: p.doodleToolActive };
  const history: ToolbarItem = { id: "history", tip: "生成历史", icon: History, run: p.onToggleHistory, active: p.historyOpen };
  const pose: ToolbarItem = { id: "pose", tip: "本地资料查阅", icon: Search, run: p.onTogglePoseLibrary, active: p.poseLibraryOpen };
  if (p.collapsed) {
    return [
      { id: "expand", tip: "展开工具栏", icon: ChevronUp, run: p.onToggleCollapsed },
      text, doodle, history, pose,
      { id: "project", tip: "项目管理", icon: Briefcase, run: p.onToggleProjectPanel, active: p.projectPanelOpen },
      { id: "chat", tip: "AI对话", icon: MessageSquare, run: p.onToggleChat, active: p.chatOpen },
    ];
  }
  return [
    { id: "collapse", tip: "收缩工具栏（仅显示常用功能）", icon: ChevronDown, run: p.onToggleCollapsed },
    { id: "align", tip: "节点对齐（按 ` 或点击，需选中 ≥2 个节点）", icon: AlignCenter, run: p.onToggleAlignPanel },
    text, doodle,
    { id: "connections", tip: p.hideConnections ? "显示连接线" : "隐藏连接线", icon: GitBranch, run: p.onToggleConnections, active: p.hideConnections },
    history,
    { id: "characters", tip: "角色库", icon: Users, run: p.onToggleCharacters, active: p.charactersOpen },
    { id: "seedance", tip: "Seedance 过审角色（素材审核）", icon: BadgeCheck, run: p.onToggleSeedanceRoles, active: p.seedanceRolesOpen },
    pose,
    { id: "kling", tip: "可灵主体库", icon: Video, run: p.onToggleKlingSubjects, active: p.klingSubjectsOpen },
    { id: "rh", tip: "RH AI 应用库", icon: Cloud, run: p.onToggleRhAppLibrary, active: p.rhAppLibraryOpen },
    { id: "project", tip: "项目管理（工作流+画布素材，不含生成历史）", icon: Briefcase, run: p.onToggleProjectPanel, active: p.projectPanelOpen },
    { id: "script", tip: "剧本创作", icon: BookOpen, run: p.onToggleScriptWriter, active: p.scriptWriterOpen },
    "divider",
    { id: "chat", tip: "AI 对话", icon: MessageSquare, run: p.onToggleChat, active: p.chatOpen },
    "divider",
    { id: "save", tip: "保存项目", icon: Save, run: p.onSaveProject },
    { id: "import", tip: "导入工作流", icon: FileInput, run: p.onImportWorkflow },
    { id: "skill", tip: "从 Skill 生成工作流", icon: GitMerge, run: p.onOpenSkillToWorkflow },
  ];
}

/** Absent handlers hide their buttons; dividers never stand at an end or next to each other. */
export function shownEntries(entries: readonly ToolbarEntry[]): ToolbarEntry[] {
  const out: ToolbarEntry[] = [];
  for (const e of entries) {
    if (e === "divider") {
      if (out.length && out[out.length - 1] !== "divider") out.push(e);
    } else if (e.run) out.push(e);
  }
  while (out[out.length - 1] === "divider") out.pop();
  return out;
}

// The top bar is 56 px high; the bottom bar sits 12 px above the window's lower edge.
const TOP_CLEARANCE_PX = 64;
const BOTTOM_CLEARANCE_PX = 56;

export function LeftToolbar(p: LeftToolbarProps) {
  const entries = shownEntries(leftToolbarItems(p));
  const bar = p.isDark ? "bg-zinc-900 border-zinc-800" : "bg-[#f6f6f6] border-zinc-200 shadow-lg";
  // The rail spans the room between the top bar and the bottom bar; the bar is centred in it,
  // its buttons shrink on short windows and it scrolls when even that does not fit.
  return (
    <div
      className="pointer-events-none absolute z-40 flex flex-col justify-center"
      style={{ left: p.left ?? 16, top: TOP_CLEARANCE_PX, bottom: BOTTOM_CLEARANCE_PX }}
      data-testid="left-toolbar"
    >
      <div
        className={`pointer-events-auto flex max-h-full flex-col items-center gap-0.5 overflow-y-auto overscroll-contain rounded-2xl border p-1 [scrollbar-width:none] [&::-webkit-scrollbar]:hidden ${bar}`}
        data-testid="left-toolbar-bar"
        data-canvas-overlay="true"
        onMouseDown={(e) => e.stopPropagation()}
      >
        {entries.map((e, i) =>
          e === "divider" ? (
            <div key={`d${i}`} className={`mx-1.5 my-0.5 h-px w-6 shrink-0 ${p.isDark ? "bg-zinc-800" : "bg-zinc-200"}`} />
          ) : (
            <button
              key={e.id}
              type="button"
              title={e.tip}
              aria-label={e.tip}
              data-testid={`left-toolbar-${e.id}`}
              className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-lg transition-colors [@media(max-height:760px)]:h-6 ${
                e.active
                  ? p.isDark ? "bg-white text-zinc-900" : "bg-black text-white"
                  : p.isDark ? "text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100" : "text-zinc-600 hover:bg-zinc-200 hover:text-zinc-900"
              }`}
              onClick={(ev) => {
                ev.preventDefault();
                ev.stopPropagation();
                e.run?.();
              }}
            >
              <e.icon size={16} />
            </button>
          ),
        )}
      </div>
    </div>
  );
}
