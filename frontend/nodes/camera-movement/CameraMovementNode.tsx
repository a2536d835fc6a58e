// The camera-movement node: six preset groups whose choices become tags in the prompt of the
// generation node it feeds; a tag deleted there un-chooses its preset here.
import {
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Box, Circle, Clock, CornerRightDown, CornerUpRight, Cpu, Eye, FastForward, GitBranch, Maximize, Maximize2,
  MoveHorizontal, MoveLeft, MoveRight, Navigation, Navigation2, Pause, Plane, RefreshCcw, RefreshCw, Rewind, RotateCcw, RotateCw, Smartphone, Target,
  TrendingDown, TrendingUp, User, Video, Zap, ZoomIn, type LucideIcon,
} from "lucide-react";
import { memo, useEffect, useRef } from "react";
import { useStore } from "zustand";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import type { NodeRecord } from "../../common/records";
import { useEditorStore } from "../../editor/context";
import type { EditorStore } from "../../editor/store";
import { nodeLookup } from "../../editor/useNode";
import {
  buildMovementPrompt, chosenIds, insertMovementTag, MOVEMENT_GROUPS, movementConfigOf, movementTag, removeMovementTag, syncMovementConfig, toggleMovement,
  type MovementConfig, type MovementGroup, type MovementPreset,
} from "../generation/presets/movement";
import { movementTarget, promptEditorOf, promptTextOf, tagInsertPosition } from "./promptTarget";

const ICONS: Record<string, LucideIcon> = {
  pause: Pause, "move-right": MoveRight, "move-left": MoveLeft, "rotate-cw": RotateCw, "move-horizontal": MoveHorizontal, user: User, circle: Circle, zap: Zap,
  target: Target, "arrow-right": ArrowRight, "arrow-left": ArrowLeft, "arrow-up": ArrowUp, "arrow-down": ArrowDown, eye: Eye, "trending-up": TrendingUp,
  "trending-down": TrendingDown, maximize: Maximize, navigation: Navigation, "rotate-ccw": RotateCcw, "fast-forward": FastForward, rewind: Rewind,
  "corner-up-right": CornerUpRight, "corner-right-down": CornerRightDown, "refresh-cw": RefreshCw, box: Box, "maximize-2": Maximize2, "zoom-in": ZoomIn,
  "refresh-ccw": RefreshCcw, clock: Clock, "navigation-2": Navigation2, plane: Plane, smartphone: Smartphone, "git-branch": GitBranch, cpu: Cpu, video: Video,
};

// Whole class names, so the style sheet's scan finds them.
const CHOSEN: Record<MovementGroup["colour"], string> = {
  cyan: "border-cyan-400 bg-cyan-400/15 text-cyan-300",
  blue: "border-blue-400 bg-blue-400/15 text-blue-300",
  purple: "border-purple-400 bg-purple-400/15 text-purple-300",
  green: "border-green-400 bg-green-400/15 text-green-300",
  amber: "border-amber-400 bg-amber-400/15 text-amber-300",
  rose: "border-rose-400 bg-rose-400/15 text-rose-300",
};

function writeConfig(store: EditorStore, self: NodeRecord, config: MovementConfig): void {
  store.getState().updateNode(self.id, { settings: { ...self.settings, movementConfig: config }, content: buildMovementPrompt(config) });
}

function insertTag(store: EditorStore, target: NodeRecord, tag: string): void {
  const editor = promptEditorOf(target.id);
  const text = promptTextOf(editor, target.prompt);
  if (text.includes(tag)) return;
  const { text: next, caret } = insertMovementTag(text, tag, tagInsertPosition(editor, text));
  store.getState().updateNode(target.id, { prompt: next });
  editor?.setAttribute("data-cursor-pos", String(caret));
}

function removeTag(store: EditorStore, target: NodeRecord, tag: string): void {
  const next = removeMovementTag(target.prompt, tag);
  if (next !== target.prompt) store.getState().updateNode(target.id, { prompt: next });
}

/** Chooses or un-chooses a preset from the store's current records, tagging the target to match. */
export function toggleMovementPreset(store: EditorStore, id: string, group: MovementGroup, preset: MovementPreset): void {
  const { nodes, connections } = store.getState();
  const self = nodeLookup(nodes).get(id);
  if (!self) {
    console.warn("[CameraMovement] 节点已不存在:", id);
    return;
  }
  const { config, chosen } = toggleMovement(movementConfigOf(self.settings.movementConfig), group.key, preset.id);
  writeConfig(store, self, config);
  const target = movementTarget(id, nodes, connections);
  if (!target) return;
  const tag = movementTag(group, preset);
  if (chosen) insertTag(store, target, tag);
  else removeTag(store, target, tag);
}

/** Follows the target's prompt: a change that lost a tag drops its choice. */
function usePromptSync(store: EditorStore, id: string, target: NodeRecord | undefined): void {
  const targetId = target?.id;
  const prompt = target?.prompt;
  const seen = useRef<{ id: string; prompt: string } | null>(null);
  useEffect(() => {
    const last = seen.current;
    seen.current = targetId === undefined || prompt === undefined ? null : { id: targetId, prompt };
    // A target first seen (a new connection, a load) is not a change of its prompt.
    if (!last || !seen.current || last.id !== targetId || last.prompt === prompt) return;
    const self = nodeLookup(store.getState().nodes).get(id);
    if (!self) return;
    const next = syncMovementConfig(movementConfigOf(self.settings.movementConfig), seen.current.prompt);
    if (next) writeConfig(store, self, next);
  }, [store, id, targetId, prompt]);
}

export const CameraMovementNode = memo(function CameraMovementNode({ node, isDark }: Pick<NodeBodyProps, "node" | "isDark">) {
  const store = useEditorStore();
  const target = useStore(store, (s) => movementTarget(node.id, s.nodes, s.connections));
  usePromptSync(store, node.id, target);
  const config = movementConfigOf(node.settings.movementConfig);
  return (
    <div className="flex h-full flex-col gap-2 overflow-y-auto p-2" data-testid="camera-movement">
      {MOVEMENT_GROUPS.map((group) => {
        const chosen = chosenIds(config[group.key]);
        return (
          <section key={group.key} className="flex flex-col gap-1" data-group={group.key}>
            <h3 className={`text-xs font-medium ${isDark ? "text-zinc-200" : "text-zinc-700"}`}>
              {group.title} <span className="opacity-60">{`(${group.titleEn})`}</span>
            </h3>
            <div className="flex flex-wrap gap-1">
              {group.presets.map((preset) => {
                const Icon = ICONS[preset.icon] ?? Video;
                const on = chosen.includes(preset.id);
                return (
                  <button
                    key={preset.id}
                    type="button"
                    data-preset-id={preset.id}
                    aria-pressed={on}
                    title={`${preset.name} (${preset.nameEn})`}
                    onClick={() => toggleMovementPreset(store, node.id, group, preset)}
                    className={`flex items-center gap-1 rounded border px-1.5 py-0.5 text-[11px] ${
                      on ? CHOSEN[group.colour] : isDark ? "border-zinc-700 text-zinc-300 hover:border-zinc-500" : "border-zinc-200 text-zinc-700 hover:border-zinc-400"
                    }`}
                  >
                    <Icon size={12} />
                    {preset.name}
                  </button>
                );
              })}
            </div>
          </section>
        );
      })}
      {node.content !== "" && (
        <div className={`mt-1 rounded p-1.5 text-[11px] ${isDark ? "bg-zinc-800 text-zinc-300" : "bg-zinc-100 text-zinc-700"}`}>
          <div className="mb-0.5 opacity-70">生成的运镜提示词:</div>
          <div className="break-words" data-testid="movement-content">{node.content}</div>
        </div>
      )}
    </div>
  );
});
