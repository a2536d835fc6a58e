// The body of the image and video generation nodes: inputs and badges, the reference strip, the
// prompt, the model choice, the family controls and the run, expanded and collapsed.
import { useCallback, useEffect, type ComponentProps, useMemo, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent, type ReactNode, type WheelEvent } from "react";
import { ChevronDown, ChevronUp, Loader2, Play, Plus, X } from "lucide-react";
import { saveModelSettingsMemory } from "../../canvas/modelMemory";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import type { NodeRecord } from "../../canvas/types";
import { generateId as newId } from "../../common/ids";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { dispatchFrameEvent, onFrameEvent } from "../../editor/events";
import type { EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { buildCharacterAnglePrompt, type MultiAngleConfig } from "../../generation/angles";
import { getRatioOptions, getResolutionOptions, supportsStartEndFrames } from "../../generation/modelFamilies";
import { useLazyContents } from "../../media/useLazyContent";
import { FamilyBlocksAbovePrompt, FamilyBlocksBelowPrompt, FamilyBottomBar, SeedanceMaterials, showsSeedanceMaterials, useFamilyRules } from "./controls";
import {
  autoConnectPreviewNode, chooseModel, collapsedHeight, collapsePatch, defaultPortSources, expandPatch, isMidjourneyModel, markerLines,
  mergedPrompt, MIDJOURNEY_MIN_HEIGHT, modelButtonLabel, modelOf, modelsFor, moveReference, promptPlaceholder, referenceLimit, referenceSources, referenceMention,
  storyboardBadge, storyboardSyncedPrompt, upstreamBadge, upstreamText, wheelModel, type DocumentOps,
} from "./generationNodeLogic";
import { buildCinemaLabel, cinemaConfigOf } from "./presets/cinema";
import { countMovementGroups } from "./presets/movementCount";
import { confirmedKlingVideo, forgetKlingVideo } from "./klingVideoHandOff";
import { PromptTagEditor } from "./PromptTagEditor";

const STORYBOARD_SYNC_MS = 100;

function documentOps(store: EditorStore): DocumentOps {
  const s = () => store.getState();
  return {
    getNodes: () => s().nodes,
    getConnections: () => s().connections,
    setNodes: (u) => s().setNodes(u),
    setConnections: (u) => s().setConnections(u),
    updateNodeSettings: (id, patch) => s().updateNodeSettings(id, patch),
  };
}

interface Relight {
  settings: unknown;
  prompt: string;
}

/** Inserts text at the editor's remembered caret (its end when it has none) and focuses it. */
function insertAtCaret(nodeId: string, prompt: string, text: string): { prompt: string; caret: number } {
  const editor = document.querySelector<HTMLElement>(`[data-node-type="gen-node"][data-node-id="${CSS.escape(nodeId)}"]`);
  const attr = editor?.getAttribute("data-cursor-pos");
  const stored = attr ? Number(attr) : NaN;
  const at = Number.isInteger(stored) && stored >= 0 && stored <= prompt.length ? stored : prompt.length;
  editor?.focus();
  const caret = at + text.length;
  editor?.setAttribute("data-cursor-pos", String(caret));
  return { prompt: prompt.slice(0, at) + text + prompt.slice(at), caret };
}

export function GenImageVideoNode({ node: framed, isDark }: NodeBodyProps) {
  const id = framed.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const { node: stored, queries } = useNode(id);
  const node = stored ?? framed;
  const nodes = useEditor((s) => s.nodes);
  const connections = useEditor((s) => s.connections);
  const dataVersion = useEditor((s) => s.dataVersion);
  const activeDropdown = useEditor((s) => s.activeDropdown);
  useFamilyRules(id);

  const model = modelOf(node);
  const mj = isMidjourneyModel(model);
  const collapsed = node.settings.isCollapsed === true;
  const ops = useMemo(() => documentOps(store), [store]);
  const makeId = services?.generateId ?? newId;

  const upstream = useMemo(() => upstreamText(id, nodes, connections), [id, nodes, connections]);
  const references = useMemo(
    () => queries.getConnectedInputImages(id),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- recomputed on each change of the document
    [queries, id, dataVersion],
  );
  const seedance = showsSeedanceMaterials(node.type, model);
  const materials = Array.isArray(node.settings.seedanceMaterials) ? (node.settings.seedanceMaterials as Array<{ type: string; url?: string }>) : [];
  const framesOn = node.settings.veoFramesMode === true && supportsStartEndFrames(model);
  const frames = framesOn ? ["veo_start", "veo_end"].map((p) => queries.getConnectedImageForInput(id, p)).filter((u): u is string => !!u) : [];
  const hasReferences = references.length > 0 || (seedance && materials.length > 0) || frames.length > 0;

  const patchSettings = useCallback((patch: Record<string, unknown>) => store.getState().updateNodeSettings(id, patch), [store, id]);
  const current = useCallback(() => store.getState().nodes.find((n) => n.id === id), [store, id]);

  // Storyboard sync: the JSON follows into the prompt until the user writes a prompt of their own.
  const lastSynced = useRef<string | null>(null);
  const storyboardJson = upstream.storyboard?.json ?? null;
  useEffect(() => {
    if (storyboardJson === null) {
      lastSynced.current = null;
      return;
    }
    const timer = setTimeout(() => {
      const n = current();
      if (!n) return;
      const next = storyboardSyncedPrompt(n.prompt ?? "", storyboardJson, lastSynced.current);
      if (next !== null) store.getState().updateNode(id, { prompt: next });
      lastSynced.current = storyboardJson;
    }, STORYBOARD_SYNC_MS);
    return () => clearTimeout(timer);
  }, [storyboardJson, node.prompt, current, store, id]);

  // While collapsed the height follows the references; an expanded Midjourney node keeps its room.
  useEffect(() => {
    const n = current();
    if (!n) return;
    if (collapsed) {
      const h = collapsedHeight(hasReferences);
      if (n.height !== h) store.getState().updateNode(id, { height: h, settings: { ...n.settings, savedNodeHeight: h } });
    } else if (mj && n.height < MIDJOURNEY_MIN_HEIGHT) {
      store.getState().updateNode(id, { height: MIDJOURNEY_MIN_HEIGHT });
    }
  }, [collapsed, hasReferences, mj, current, store, id]);

  // Relight and multi-angle news from connected sources.
  const [relights, setRelights] = useState<ReadonlyMap<string, Relight>>(new Map());
  const [angleTick, setAngleTick] = useState(0);
  const sourceIds = useMemo(() => new Set(connections.filter((c) => c.to === id).map((c) => c.from)), [connections, id]);
  const latestSources = useRef(sourceIds);
  latestSources.current = sourceIds;
  useEffect(() => {
    const offAngle = onFrameEvent("multiAngleUpdated", (d) => {
      if (latestSources.current.has(d.nodeId)) setAngleTick((t) => t + 1);
    });
    const offLight = onFrameEvent("inputImageLightingUpdated", (d) => {
      if (!latestSources.current.has(d.nodeId)) return;
      const settings = d.lightingSettings as { isActive?: boolean } | null;
      if (settings?.isActive !== true) return;
      setRelights((m) => new Map(m).set(d.nodeId, { settings, prompt: d.prompt }));
    });
    return () => {
      offAngle();
      offLight();
    };
  }, []);
  const activeRelights = [...relights].filter(([source]) => sourceIds.has(source)).map(([, r]) => r);

  const imageSources = useMemo(() => defaultPortSources(id, "input-image", nodes, connections), [id, nodes, connections]);
  const markers = useMemo(() => markerLines(imageSources), [imageSources]);
  const hasTextEdit = imageSources.some((s) => s.settings.textEditData !== undefined && s.settings.textEditData !== null && s.settings.textEditData !== "");
  const angle = useMemo(() => {
    void angleTick;
    let picked: MultiAngleConfig | null = null;
    for (const s of imageSources) {
      const config = s.settings.multiAngle as MultiAngleConfig | undefined;
      if (!config) continue;
      picked = config;
      if (buildCharacterAnglePrompt(config).augmentedPrompt !== "") break;
    }
    return picked;
  }, [imageSources, angleTick]);
  const directors = queries.getConnectedDirectorNodes(id);
  const cameraLabels = directors.filter((d) => d.type === "professional-camera").map((d) => buildCinemaLabel(cinemaConfigOf(d.settings.cinemaConfig))).filter(Boolean);
  const movementSources = directors.filter((d) => d.type === "camera-movement");
  const movementCount = movementSources.reduce((sum, d) => sum + countMovementGroups(d.settings.movementConfig), 0);

  // Dropdowns: one open on the whole canvas.
  const isOpen = (type: string) => activeDropdown?.nodeId === id && activeDropdown.type === type;
  const toggle = (type: string) => store.getState().setActiveDropdown(isOpen(type) ? null : { nodeId: id, type });

  const models = useMemo(() => modelsFor(node.type, services?.apiConfigs, services?.filterJimengModels), [node.type, services?.apiConfigs, services?.filterJimengModels]);
  const pickModel = (modelId: string) => {
    const n = current();
    if (n) store.getState().updateNode(id, { settings: chooseModel(n, modelId) });
  };
  const onModelWheel = (e: WheelEvent) => {
    const next = wheelModel(models, model, e.deltaY);
    if (next && next !== model) pickModel(next);
  };

  // Runs.
  const generate = services?.generate;
  useEffect(() => {
    forgetKlingVideo(id);
    return () => forgetKlingVideo(id);
  }, [id]);
  const noEngine = () => console.error("[GenImage] 生成服务不可用，无法运行节点:", id);
  const startedWhileCollapsed = useRef(false);
  const runExpanded = () => {
    const n = current();
    if (!n) return;
    if (!generate) return noEngine();
    const previewId = autoConnectPreviewNode(id, ops, makeId);
    const settings = { ...(current()?.settings ?? n.settings), _autoCreatedPreviewId: previewId, ...confirmedKlingVideo(id) };
    store.getState().updateNode(id, { settings });
    if (previewId) requestAnimationFrame(() => dispatchFrameEvent("previewGenerationStarted", { targetPreviewId: previewId }));
    const u = upstreamText(id, store.getState().nodes, store.getState().connections);
    const merged = mergedPrompt(n.prompt ?? "", u.text);
    void generate({ ...n, prompt: merged || n.prompt, settings }).catch((e: unknown) => console.error("[GenImage] 生成失败:", e));
  };
  const runCollapsed = () => {
    const n = current();
    if (!n) return;
    if (!generate) return noEngine();
    const s = store.getState();
    const previews = new Set(s.nodes.filter((x) => x.type === "preview").map((x) => x.id));
    const first = s.connections.find((c) => c.from === id && previews.has(c.to));
    if (first) dispatchFrameEvent("previewGenerationStarted", { targetPreviewId: first.to });
    startedWhileCollapsed.current = true;
    void generate({ ...n, prompt: n.prompt ?? "" }).catch((e: unknown) => console.error("[GenImage] 生成失败:", e));
  };
  // The floating prompt box closes when a collapsed run ends.
  const wasGenerating = useRef(node.isGenerating === true);
  useEffect(() => {
    const ended = wasGenerating.current && node.isGenerating !== true;
    wasGenerating.current = node.isGenerating === true;
    if (ended && startedWhileCollapsed.current) {
      startedWhileCollapsed.current = false;
      const open = store.getState().activeDropdown;
      if (open?.nodeId === id && open.type === "collapsed-prompt") store.getState().setActiveDropdown(null);
    }
  }, [node.isGenerating, store, id]);

  const collapse = () => {
    const n = current();
    if (!n) return;
    store.getState().updateNode(id, collapsePatch(n, hasReferences));
    const open = store.getState().activeDropdown;
    if (open?.nodeId === id && open.type === "collapsed-prompt") store.getState().setActiveDropdown(null);
  };
  const expand = () => {
    const n = current();
    if (n) store.getState().updateNode(id, expandPatch(n));
  };


  const prompt = node.prompt ?? "";
  const placeholder = promptPlaceholder(prompt, upstream);
  const readOnlyPrompt = prompt.trim() === "" && placeholder === "提示词由上游节点提供";
  const setPrompt = (text: string) => store.getState().updateNode(id, { prompt: text });
  const mention = (n: number) => setPrompt(insertAtCaret(id, prompt, referenceMention(model, n)).prompt);
  const unlink = (url: string) => {
    const s = store.getState();
    const sources = referenceSources(id, url, s.nodes, s.connections);
    s.setConnections((list) => list.filter((c) => !(c.to === id && sources.has(c.from))));
  };
  const reorder = (from: number, to: number) => patchSettings({ inputImageOrder: moveReference(references, from, to) });

  const label = modelButtonLabel(models, model);
  const modelButton = (
    // The canvas leaves wheel turns over the model area to it.
    <div className="relative" data-model-select-area onWheel={isOpen("model") ? onModelWheel : undefined}>
      <button type="button" className="flex items-center gap-1 rounded px-2 py-1 text-xs hover:bg-zinc-700/40" data-gen-model-button onClick={() => toggle("model")}>
        {label}
        <ChevronDown size={12} />
      </button>
      {isOpen("model") && (
        <div className="absolute bottom-full left-0 z-50 mb-1 max-h-64 w-56 overflow-y-auto rounded border border-zinc-700 bg-zinc-900 py-1 shadow-lg" data-gen-model-list>
          {models.map((m) => (
            <button
              key={m.id}
              type="button"
              data-model-id={m.id}
              className={`block w-full px-3 py-1 text-left text-xs hover:bg-zinc-700 ${m.id === model ? "text-blue-400" : ""}`}
              onClick={() => {
                pickModel(m.id);
                store.getState().setActiveDropdown(null);
              }}
            >
              {m.provider}
            </button>
          ))}
        </div>
      )}
    </div>
  );
  const spinner = node.isGenerating === true ? <Loader2 size={14} className="animate-spin text-blue-400" data-gen-spinner /> : null;

  if (collapsed) {
    const shown = frames.length > 0 ? frames : seedance && materials.length > 0 ? materials.map((m) => m.url ?? "") : references;
    return (
      <CollapsedBody
        nodeId={id}
        thumbs={shown}
        modelButton={modelButton}
        spinner={spinner}
        model={model}
        settings={node.settings}
        isOpen={isOpen}
        toggle={toggle}
        patchSettings={patchSettings}
        onRun={runCollapsed}
        onExpand={expand}
        prompt={prompt}
        readOnly={readOnlyPrompt}
        onPrompt={setPrompt}
        onFieldMouseDown={(e) => services?.startHoldToDrag(e, id, node.type)}
        close={() => store.getState().setActiveDropdown(null)}
      />
    );
  }

  const upstreamLine = upstreamBadge(upstream);
  const storyLine = storyboardBadge(upstream);
  return (
    <div className={`flex h-full flex-col gap-1 p-2 text-xs ${isDark ? "text-zinc-200" : "text-zinc-800"}`} data-gen-node={id}>
      {(markers.length > 0 || hasTextEdit || activeRelights.length > 0) && (
        <div className="flex flex-wrap gap-1">
          {markers.length > 0 && <span className="rounded bg-amber-500/20 px-1" title={markers.join("\n")}>📍 文字标记 ({markers.length})</span>}
          {hasTextEdit && <span className="rounded bg-emerald-500/20 px-1">文字编辑</span>}
          {activeRelights.length > 0 && <span className="rounded bg-yellow-500/20 px-1" title={activeRelights.map((r) => r.prompt).join("\n")}>灯光 {activeRelights.length}</span>}
        </div>
      )}
      {seedance ? <SeedanceMaterials nodeId={id} /> : references.length > 0 && <ReferenceStrip urls={references.slice(0, referenceLimit(model))} onMention={mention} onRemove={unlink} onMove={reorder} />}
      <FamilyBlocksAbovePrompt nodeId={id} />
      {(upstreamLine || storyLine || cameraLabels.length > 0 || movementCount > 0 || angle) && (
        <div className="flex flex-wrap gap-1 text-[10px]" data-gen-badges>
          {storyLine && <span className="rounded bg-purple-500/20 px-1">{storyLine}</span>}
          {upstreamLine && <span className="rounded bg-blue-500/20 px-1">{upstreamLine}</span>}
          {cameraLabels.length > 0 && <span className="rounded bg-zinc-500/20 px-1">📷 {cameraLabels.join(" | ")}</span>}
          {movementCount > 0 && <span className="rounded bg-zinc-500/20 px-1">🎬 包含 {movementCount} 个运镜设置</span>}
          {angle && <span className="rounded bg-zinc-500/20 px-1">📷 3D角度: {angle.isActive ? "已启动" : "已配置但未启用"}</span>}
        </div>
      )}
      <div className="min-h-0 flex-1 rounded border border-zinc-700/60">
        <PromptTagEditor nodeId={id} value={prompt} onChange={setPrompt} placeholder={placeholder} isDark={isDark} videoUrl={typeof node.settings.klingVideoUrl === "string" ? node.settings.klingVideoUrl : undefined} seedanceMaterials={seedance ? (materials as ComponentProps<typeof PromptTagEditor>["seedanceMaterials"]) : undefined} />
      </div>
      <FamilyBlocksBelowPrompt nodeId={id} />
      <div className="flex items-center gap-1">
        {modelButton}
        <FamilyBottomBar nodeId={id} />
        <div className="flex-1" />
        {spinner}
        <button type="button" title="折叠节点" className="rounded p-1 hover:bg-zinc-700/40" onClick={collapse}>
          <ChevronUp size={14} />
        </button>
        <button type="button" className="flex items-center gap-1 rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" disabled={node.isGenerating === true} onClick={runExpanded} data-gen-run>
          <Play size={12} />
          生成
        </button>
      </div>
    </div>
  );
}

function ReferenceStrip({ urls, onMention, onRemove, onMove }: { urls: string[]; onMention(n: number): void; onRemove(url: string): void; onMove(from: number, to: number): void }) {
  const shown = useLazyContents(urls, { useThumbnail: true });
  const [dragging, setDragging] = useState<number | null>(null);
  const drop = (e: DragEvent, to: number) => {
    e.preventDefault();
    if (dragging !== null) onMove(dragging, to);
    setDragging(null);
  };
  return (
    <div className="flex flex-wrap items-center gap-1" data-gen-references>
      {urls.map((url, i) => (
        <div
          key={`${i}-${url.slice(0, 40)}`}
          className="group relative h-10 w-10 cursor-pointer overflow-hidden rounded border border-zinc-600"
          draggable
          title="长按拖拽可调换图片顺序"
          data-reference-index={i + 1}
          onDragStart={() => setDragging(i)}
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => drop(e, i)}
          onClick={() => onMention(i + 1)}
        >
          {shown[i]?.content ? <img src={shown[i].content} alt="" className="h-full w-full object-cover" draggable={false} /> : null}
          <span className="absolute left-0 top-0 rounded-br bg-black/60 px-1 text-[9px] text-white">{i + 1}</span>
          <button
            type="button"
            title="取消引用"
            className="absolute right-0 top-0 hidden bg-black/60 text-white group-hover:block"
            onClick={(e) => {
              e.stopPropagation();
              onRemove(url);
            }}
          >
            <X size={10} />
          </button>
        </div>
      ))}
      <div className="flex h-10 w-10 items-center justify-center rounded border border-dashed border-zinc-600 text-zinc-500" title="可以继续连接更多图片节点">
        <Plus size={14} />
      </div>
    </div>
  );
}

interface CollapsedProps {
  nodeId: string;
  thumbs: string[];
  modelButton: ReactNode;
  spinner: ReactNode;
  model: string;
  settings: NodeRecord["settings"];
  isOpen(type: string): boolean;
  toggle(type: string): void;
  patchSettings(patch: Record<string, unknown>): void;
  onRun(): void;
  onExpand(): void;
  prompt: string;
  readOnly: boolean;
  onPrompt(text: string): void;
  onFieldMouseDown(e: ReactMouseEvent): void;
  close(): void;
}

function CollapsedBody(p: CollapsedProps) {
  const shown = useLazyContents(p.thumbs.slice(0, 8), { useThumbnail: true });
  const ratios = getRatioOptions(p.model);
  const resolutions = isMidjourneyModel(p.model) ? [] : getResolutionOptions(p.model);
  const ratio = typeof p.settings.ratio === "string" ? p.settings.ratio : (ratios[0] ?? "");
  const resolution = typeof p.settings.resolution === "string" ? p.settings.resolution : (resolutions[0] ?? "");
  const option = (type: string, value: string, options: string[], write: (v: string) => void) => (
    <div className="relative">
      <button type="button" className="rounded px-1 py-0.5 hover:bg-zinc-700/40" onClick={() => p.toggle(type)}>
        {value}
      </button>
      {p.isOpen(type) && (
        <div className="absolute top-full left-0 z-50 mt-1 rounded border border-zinc-700 bg-zinc-900 py-1 shadow-lg">
          {options.map((o) => (
            <button key={o} type="button" className="block w-full px-3 py-0.5 text-left hover:bg-zinc-700" onClick={() => { write(o); p.close(); }}>
              {o}
            </button>
          ))}
        </div>
      )}
    </div>
  );
  return (
    <div className="relative flex h-full flex-col justify-center gap-1 px-2 text-xs" data-gen-collapsed>
      {p.thumbs.length > 0 && (
        <div className="flex items-center gap-1">
          {shown.map((r, i) => (
            <span key={i} className="h-6 w-6 overflow-hidden rounded-full border border-zinc-600">
              {r.content ? <img src={r.content} alt="" className="h-full w-full object-cover" /> : null}
            </span>
          ))}
          <span className="text-zinc-500">{p.thumbs.length}张引用</span>
        </div>
      )}
      <div className="flex items-center gap-1">
        {p.modelButton}
        {option("ratio", ratio, ratios, (v) => {
          p.patchSettings({ ratio: v });
          saveModelSettingsMemory(p.model, { aspectRatio: v });
        })}
        {resolutions.length > 0 && option("resolution", resolution, resolutions, (v) => {
          p.patchSettings({ resolution: v });
          saveModelSettingsMemory(p.model, { resolution: v });
        })}
        <div className="flex-1" />
        {p.spinner}
        <button type="button" title="生成" className="rounded bg-blue-600 p-1 text-white" onClick={p.onRun} data-gen-run-collapsed>
          <Play size={12} />
        </button>
        <button type="button" title="展开节点" className="rounded p-1 hover:bg-zinc-700/40" onClick={p.onExpand}>
          <ChevronDown size={14} />
        </button>
      </div>
      <button type="button" aria-label="collapsed-prompt" className="h-1 w-full rounded bg-zinc-600/60" onClick={() => p.toggle("collapsed-prompt")} />
      {p.isOpen("collapsed-prompt") && (
        <textarea
          autoFocus
          className="absolute top-full left-0 z-50 mt-1 h-32 w-full rounded border border-zinc-700 bg-zinc-900 p-2"
          value={p.prompt}
          readOnly={p.readOnly}
          onChange={(e) => p.onPrompt(e.target.value)}
          onMouseDown={p.onFieldMouseDown}
          onKeyDown={(e) => {
            if (e.key === "Escape") p.close();
          }}
        />
      )}
    </div>
  );
}
