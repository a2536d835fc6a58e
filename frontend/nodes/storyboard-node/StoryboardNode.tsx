// The storyboard node: the shot table in one of three views, the batch actions over all shots,
// the upstream text, image and analysis sources, and hand-offs to video and image nodes.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent } from "react";
import { Check, Copy } from "lucide-react";
import { createNode } from "../../canvas/nodeFactory";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import type { EditorState } from "../../editor/store";
import { nodeLookup, useNode } from "../../editor/useNode";
import { confirmAction } from "../../shell/dialog";
import type { StoryboardShot } from "./shots";
import {
  batchPreset, GRID_PRESETS, gridOf, readCustomCount, readHistoryImage, shotFromHistoryImage, shotsInRange, startStaggered, syncShots, videoDownloads,
  videoHandOff, withPrefix, isEligible, type GridChoice,
} from "./dialogs/storyboardActions";
import { BatchDeleteDialog, BatchSettingsDialog, PrefixDialog, SequenceDialog, SyncDialog } from "./dialogs/StoryboardDialogs";
import { ShotMediaDialogs } from "./dialogs/ShotMediaDialogs";
import { saveVideosOneByOne } from "./dialogs/videoDownload";
import { GridView } from "./views/GridView";
import { markShotLive, shownShot } from "./views/liveShots";
import { RowServicesContext, type RowServices, type ShotDialog } from "./views/rowContext";
import { ShotListItem } from "./views/ShotRow";
import { TableView } from "./views/TableView";
import { shotImages, videoModels, withAddedImages } from "./views/shotRules";

type View = "list" | "grid" | "table";
type Dialog = "sync" | "prefix" | "batch" | "delete" | null;

const TEXT_SOURCES = new Set(["text-node", "custom-agent", "novel-input"]);
const IMAGE_SOURCES = new Set(["input-image", "preview"]);
const ANALYSIS_SOURCES = new Set(["video-analyze"]);
const DEFAULT_CHAT = "gemini-3-pro-preview";
const FROM_TEXT_FAILED = "生成失败，请检查网络连接或稍后重试";
const EMPTY: readonly StoryboardShot[] = [];

const str = (v: unknown) => (typeof v === "string" ? v : "");
const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");
const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** The text a connected text source gives. */
export function sourceText(n: NodeRecord): string {
  const s = n.settings;
  const own = n.type === "custom-agent" ? str(s.outputContent) : "";
  return (own || str(s.text) || str(n.prompt) || str(n.content)).trim();
}

/** The image a connected picture source gives. */
export function sourceImage(n: NodeRecord): string {
  if (n.type === "preview") {
    const grid = Array.isArray(n.previewMjImages) ? (n.previewMjImages as unknown[]) : [];
    return str(n.selectedPreviewImage) || str(grid[0]) || str(n.content);
  }
  return str(n.content);
}

function firstSource(s: EditorState, id: string, types: ReadonlySet<string>): NodeRecord | undefined {
  for (const c of s.connections) {
    if (c.to !== id) continue;
    const n = nodeLookup(s.nodes).get(c.from);
    if (n && types.has(n.type)) return n;
  }
  return undefined;
}

const shotsOf = (n: NodeRecord | undefined): StoryboardShot[] => (n && Array.isArray(n.settings.shots) ? (n.settings.shots as StoryboardShot[]) : []);

type SequenceRun = (nodeId: string, shot: StoryboardShot, options: { model: string; count: number }) => Promise<void>;
type ActiveShotSetter = (value: { nodeId: string; shotId: string }) => void;

export function StoryboardNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const theme = isDark ? "dark" : "light";
  const rawShots = Array.isArray(node.settings.shots) ? (node.settings.shots as StoryboardShot[]) : EMPTY;
  const shots = useMemo(() => rawShots.map((s) => shownShot(id, s)), [rawShots, id]);
  const textSource = useEditor((s) => firstSource(s, id, TEXT_SOURCES));
  const imageSource = useEditor((s) => firstSource(s, id, IMAGE_SOURCES));
  const analysisSource = useEditor((s) => firstSource(s, id, ANALYSIS_SOURCES));
  const hasOtherBoards = useEditor((s) => s.nodes.some((n) => n.type === "storyboard-node" && n.id !== id));
  const characterLibrary = useEditor((s) => s.characterLibrary);
  const klingSubjectLibrary = useEditor((s) => s.klingSubjectLibrary);

  const apiConfigs = services?.apiConfigs;
  const videoConfigs = useMemo(() => videoModels(apiConfigs), [apiConfigs]);
  const chats = useMemo(() => (apiConfigs ?? []).filter((c) => c.type === "Chat"), [apiConfigs]);
  const [view, setView] = useState<View>("list");
  const [grid, setGrid] = useState<GridChoice>("original");
  const [customCount, setCustomCount] = useState("10");
  const [chatModel, setChatModel] = useState(() => (chats[0] ? chats[0].modelName || chats[0].id : DEFAULT_CHAT));
  const jsonData = str(node.settings.jsonData);
  const [jsonText, setJsonText] = useState(jsonData);
  const [jsonOpen, setJsonOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [dialog, setDialog] = useState<Dialog>(null);
  const [sequenceShot, setSequenceShot] = useState<StoryboardShot | null>(null);
  const [busy, setBusy] = useState({ text: false, image: false, sequence: false });
  const [ownDownload, setOwnDownload] = useState<{ current: number; total: number } | null>(null);
  const [shotDialog, setShotDialog] = useState<{ kind: ShotDialog; shotId: string } | null>(null);
  const [pendingAudio, setPendingAudio] = useState<{ shotId: string; file: File } | null>(null);

  useEffect(() => setJsonText(jsonData), [jsonData]);

  const missing = (what: string) => console.error(`[StoryboardNode] 服务不可用: ${what}`);
  const currentShots = useCallback(() => shotsOf(store.getState().nodes.find((n) => n.id === id)), [store, id]);
  const writeShots = (change: (shots: StoryboardShot[]) => StoryboardShot[]) => store.getState().updateNodeSettings(id, { shots: change(currentShots()) });

  const runShot = (shot: StoryboardShot) => {
    if (!services?.generateSingleShot) return missing("generateSingleShot");
    markShotLive(id, shot.id);
    services.generateSingleShot(id, shot).catch((e: unknown) => console.error("[StoryboardNode] 生成视频失败:", e));
  };

  // The rows read these through a ref: the node may hand out new closures without redrawing them.
  const rowServices = useRef<RowServices>(null as unknown as RowServices);
  rowServices.current = {
    nodeId: id,
    updateShot: (shotId, patch) => (services?.updateShot ? services.updateShot(id, shotId, patch) : missing("updateShot")),
    generateShot: (shot) => {
      const latest = currentShots().find((s) => s.id === shot.id);
      if (latest) runShot(shownShot(id, latest));
    },
    deleteShot: (shotId) => (services?.deleteShot ? services.deleteShot(id, shotId) : missing("deleteShot")),
    insertAfter: (index) => (services?.addEmptyShot ? services.addEmptyShot(id, index) : missing("addEmptyShot")),
    setActiveShot: (shotId) => (store.getState() as { setActiveShot?: ActiveShotSetter }).setActiveShot?.({ nodeId: id, shotId }),
    openShotDialog: (kind, shotId) => setShotDialog({ kind, shotId }),
    pickAudio: (shotId, file) => setPendingAudio({ shotId, file }),
    showInLightbox: (item) => {
      services?.setLightboxItem?.(item);
      services?.setLightboxOpen?.(true);
    },
    characterLibrary,
    klingSubjectLibrary,
  };

  const openSequence = useCallback(
    (shot: StoryboardShot) => {
      if (shotImages(shot).length === 0) return;
      if (!(shot.prompt || shot.description)) return void window.alert("镜头没有提示词，无法生成分镜序列");
      setSequenceShot(shot);
    },
    [],
  );

  const sendToVideo = useCallback(
    (shot: StoryboardShot, index: number) => {
      const state = store.getState();
      const board = state.nodes.find((n) => n.id === id);
      if (!board) return;
      const ids = () => services?.generateId() ?? crypto.randomUUID();
      const made = videoHandOff(board, shot, index, ids, (nid, type, x, y, name, settings) => createNode(nid, type, x, y, name, settings, state.nodes));
      state.setNodes((prev) => [...prev, ...made.nodes]);
      state.setConnections((prev: ConnectionRecord[]) => [...prev, ...made.connections]);
    },
    [store, id, services],
  );

  const eligible = shots.some(isEligible);
  const withVideo = shots.some((s) => s.video_url);
  const appDownloader = services?.onDownloadStoryboardVideos;
  const downloading = appDownloader ? services?.isDownloading === true : ownDownload !== null;
  const progress = appDownloader ? services?.downloadProgress : ownDownload ?? undefined;

  const downloadVideos = async (selection?: ReadonlySet<string>) => {
    const files = videoDownloads(currentShots(), selection);
    if (files.length === 0) return void window.alert(selection ? "选中的镜头中没有已生成的视频" : "当前分镜表没有已生成的视频");
    if (appDownloader) {
      await Promise.resolve(appDownloader(files)).catch((e: unknown) => console.error("[Storyboard] 下载视频失败:", e));
      return;
    }
    setOwnDownload({ current: 0, total: files.length });
    try {
      await saveVideosOneByOne(files, (current, total) => setOwnDownload({ current, total }));
    } finally {
      setOwnDownload(null);
    }
  };

  const generateAll = () => {
    const started = startStaggered(currentShots().map((s) => shownShot(id, s)), (shot) => {
      const latest = currentShots().find((s) => s.id === shot.id);
      if (latest) runShot(shownShot(id, latest));
    });
    if (started === 0) window.alert("当前没有可生成的镜头（请确保镜头有画面描述/提示词或至少一张参考图，且未在生成中）");
  };

  const fromText = async () => {
    const text = textSource ? sourceText(textSource) : "";
    if (!text) return void window.alert("连接的文本节点没有内容");
    if (!services?.generateFromScript) return missing("generateFromScript");
    setBusy((b) => ({ ...b, text: true }));
    try {
      const result = await services.generateFromScript(id, text, gridOf(grid, readCustomCount(customCount)), chatModel);
      if (result) {
        setJsonText(JSON.stringify(result, null, 2));
        setJsonOpen(false);
      }
    } catch (e) {
      setJsonText("");
      window.alert(`从文本生成分镜失败: ${messageOf(e) || FROM_TEXT_FAILED}`);
    } finally {
      setBusy((b) => ({ ...b, text: false }));
    }
  };

  const splitImage = async () => {
    const image = imageSource ? sourceImage(imageSource) : "";
    if (!image) return void window.alert("连接的图片节点没有图片");
    if (!services?.splitImageToShots) return missing("splitImageToShots");
    setBusy((b) => ({ ...b, image: true }));
    try {
      await services.splitImageToShots(id, image, gridOf(grid, readCustomCount(customCount), true)!);
    } catch (e) {
      console.error("[StoryboardNode] 拆解为分镜失败:", e);
    } finally {
      setBusy((b) => ({ ...b, image: false }));
    }
  };

  const openSync = () => (hasOtherBoards ? setDialog("sync") : window.alert("画布中没有其他分镜节点"));
  const syncFrom = (sourceId: string) => {
    if (!services?.generateId) return void window.alert("更新功能不可用");
    const source = store.getState().nodes.find((n) => n.id === sourceId);
    if (!source || source.type !== "storyboard-node") return void window.alert("选中的节点无效");
    const from = shotsOf(source);
    if (from.length === 0) {
      setDialog(null);
      return void window.alert("选中的分镜节点没有镜头");
    }
    const result = syncShots(currentShots(), from, services.generateId);
    writeShots(() => result.shots);
    setDialog(null);
    window.alert(result.message);
  };

  const deleteRange = async (fromText: string, toText: string) => {
    const picked = shotsInRange(currentShots(), fromText, toText);
    if ("error" in picked) return void window.alert(picked.error);
    const yes = await confirmAction(`确定要删除镜号 ${picked.from} 到 ${picked.to} 的 ${picked.shots.length} 个镜头吗？`);
    setDialog(null);
    if (!yes) return;
    if (!services?.deleteShot) return missing("deleteShot");
    for (const s of picked.shots) services.deleteShot(id, s.id);
  };

  const runSequence = async (model: string, count: number) => {
    const shot = sequenceShot;
    const run = services?.generateSequenceFromShot as SequenceRun | undefined;
    if (!shot) return;
    if (!run) return missing("generateSequenceFromShot");
    setBusy((b) => ({ ...b, sequence: true }));
    markShotLive(id, shot.id);
    try {
      await run(id, shot, { model, count });
      setSequenceShot(null);
    } catch (e) {
      console.error("[StoryboardNode] 生成分镜序列失败:", e);
    } finally {
      setBusy((b) => ({ ...b, sequence: false }));
    }
  };

  // A history image is taken before the rows see it: onto the shot under the pointer, else as a new shot.
  const onDropCapture = (e: DragEvent) => {
    const drop = readHistoryImage(e.dataTransfer.getData("application/json"));
    if (!drop) return;
    e.preventDefault();
    e.stopPropagation();
    const target = (e.target as Element | null)?.closest?.("[data-shot-id]");
    const shotId = target?.getAttribute("data-shot-id");
    const shot = shotId ? currentShots().find((s) => s.id === shotId) : undefined;
    if (shot) return rowServices.current.updateShot(shot.id, withAddedImages(shot, [drop.url]));
    writeShots((list) => [...list, shotFromHistoryImage(list, drop, services?.generateId() ?? `shot-${Date.now()}`)]);
  };
  const onDragOverCapture = (e: DragEvent) => {
    if (e.dataTransfer.types.includes("application/json")) e.preventDefault();
  };

  const copyJson = () => {
    navigator.clipboard
      .writeText(jsonText)
      .then(() => {
        setCopied(true);
        setTimeout(() => setCopied(false), 2000);
      })
      .catch((e: unknown) => console.error("[StoryboardNode] 复制JSON失败:", e));
  };

  const button = `rounded px-2 py-1 text-[11px] disabled:opacity-50 ${isDark ? "bg-zinc-800 hover:bg-zinc-700 text-zinc-100" : "bg-zinc-100 hover:bg-zinc-200 text-zinc-800"}`;
  const panel = `flex flex-wrap items-center gap-2 rounded border px-2 py-1.5 text-[11px] ${isDark ? "border-zinc-700 bg-zinc-900/60" : "border-zinc-200 bg-zinc-50"}`;
  const gridBar = Boolean(textSource || imageSource);
  const dialogShot = shotDialog ? shots.find((s) => s.id === shotDialog.shotId) : undefined;
  const audioShot = pendingAudio ? shots.find((s) => s.id === pendingAudio.shotId) : undefined;

  return (
    <div
      className={`storyboard-container flex h-full flex-col gap-2 overflow-hidden p-2 text-xs ${isDark ? "text-zinc-100" : "text-zinc-800"}`}
      onDropCapture={onDropCapture}
      onDragOverCapture={onDragOverCapture}
    >
      <div className="flex flex-wrap items-center gap-1" onMouseDown={stop}>
        <span className="mr-auto text-sm font-medium">分镜表</span>
        {shots.length > 0 && (
          <button type="button" className={button} title="在所有镜头的画面描述/提示词前批量添加相同前缀" onClick={() => setDialog("prefix")}>
            批量添加前缀
          </button>
        )}
        {eligible && (
          <button type="button" className={button} title="一键启动所有可生成镜头（有提示词或参考图且未在生成中的镜头）" onClick={generateAll}>
            一键生成
          </button>
        )}
        {shots.length > 0 && (
          <button type="button" className={button} title="一键批量调整本分镜表中所有镜头的模型 / 比例 / 时长" onClick={() => setDialog("batch")}>
            批量设置
          </button>
        )}
        {withVideo && (
          <button
            type="button"
            className={button}
            disabled={downloading}
            title={appDownloader ? "批量下载选中的图片/视频（保存到指定目录）" : "下载本分镜表所有已生成视频"}
            onClick={() => void downloadVideos()}
          >
            {downloading ? (progress && progress.total > 0 ? `下载中 ${progress.current}/${progress.total}` : "下载中...") : "批量下载视频"}
          </button>
        )}
        {(["list", "grid", "table"] as const).map((v) => (
          <button key={v} type="button" aria-pressed={view === v} className={`${button} ${view === v ? "ring-1 ring-sky-500" : ""}`} onClick={() => setView(v)}>
            {{ list: "列表", grid: "宫格", table: "表格" }[v]}
          </button>
        ))}
      </div>

      {textSource && (
        <div className={panel} onMouseDown={stop}>
          <span>已连接文本节点</span>
          <button type="button" className={button} disabled={busy.text} onClick={() => void fromText()}>
            {busy.text ? "生成中..." : "从文本生成"}
          </button>
          <label className="flex items-center gap-1">
            模型:
            <select className={button} aria-label="文本模型" value={chatModel} onChange={(e) => setChatModel(e.target.value)}>
              {!chats.some((c) => (c.modelName || c.id) === chatModel) && <option value={chatModel}>{chatModel}</option>}
              {chats.map((c) => (
                <option key={c.id} value={c.modelName || c.id}>
                  {c.provider || c.id}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      {imageSource && (
        <div className={panel} onMouseDown={stop}>
          <span>已连接图片节点</span>
          <button type="button" className={button} title="同步提示词节点" onClick={openSync}>
            同步提示词
          </button>
          <button type="button" className={button} disabled={busy.image} onClick={() => void splitImage()}>
            {busy.image ? "拆解中..." : "拆解为分镜"}
          </button>
        </div>
      )}
      {analysisSource && (
        <div className={panel} onMouseDown={stop}>
          <span>已连接视频分析节点</span>
          <button type="button" className={button} onClick={() => (services?.importShotsFromAnalysis ? services.importShotsFromAnalysis(id) : missing("importShotsFromAnalysis"))}>
            导入分析结果
          </button>
        </div>
      )}
      {gridBar && (
        <div className={panel} onMouseDown={stop}>
          <span>宫格布局</span>
          {(["original", ...GRID_PRESETS, "custom"] as const).map((g) => (
            <button key={g} type="button" aria-pressed={grid === g} className={`${button} ${grid === g ? "ring-1 ring-sky-500" : ""}`} onClick={() => setGrid(g)}>
              {g === "original" ? "原" : g === "custom" ? "自定义" : g.toUpperCase()}
            </button>
          ))}
          {grid === "custom" && (
            <label className="flex items-center gap-1">
              # 镜头总数
              <input className={`${button} w-14`} type="number" min={1} max={100} value={customCount} onChange={(e) => setCustomCount(e.target.value)} />
            </label>
          )}
          {shots.length > 0 && <span className="ml-auto opacity-70"># 镜头总数 {shots.length}</span>}
        </div>
      )}
      {jsonText && (
        <div className={`rounded border ${isDark ? "border-zinc-700" : "border-zinc-200"}`} onMouseDown={stop}>
          <button type="button" className="w-full px-2 py-1 text-left text-[11px] font-mono" onClick={() => setJsonOpen((o) => !o)}>
            {jsonOpen ? "JSON数据" : "JSON Code"}
          </button>
          {jsonOpen && (
            <div className="relative border-t border-inherit">
              <button type="button" className="absolute right-1 top-1 rounded p-1" title={copied ? "已复制" : "复制JSON"} aria-label={copied ? "已复制" : "复制JSON"} onClick={copyJson}>
                {copied ? <Check size={12} /> : <Copy size={12} />}
              </button>
              <pre className="max-h-48 overflow-auto p-2 text-[10px]" data-scrollable="true" data-node-id={id} data-testid="storyboard-json">
                <code>{jsonText}</code>
              </pre>
            </div>
          )}
        </div>
      )}

      <RowServicesContext.Provider value={rowServices}>
        <div className="min-h-0 flex-1 overflow-y-auto pr-1" data-testid="storyboard-body">
          {view === "list" &&
            (shots.length === 0 ? (
              <div className="py-6 text-center opacity-60">暂无分镜，请添加或同步分析结果</div>
            ) : (
              <div className="flex flex-col gap-1">
                {shots.map((shot, i) => (
                  <ShotListItem key={shot.id} shot={shot} index={i} isDark={isDark} videoConfigs={videoConfigs} onSendToVideo={sendToVideo} onSequence={openSequence} />
                ))}
              </div>
            ))}
          {view === "grid" && <GridView shots={shots} isDark={isDark} onOpenSequence={openSequence} />}
          {view === "table" && (
            <TableView
              nodeId={id}
              shots={shots}
              isDark={isDark}
              selected={selected}
              onSelect={setSelected}
              downloading={downloading}
              onDownload={(sel) => void downloadVideos(sel)}
              onBatchDelete={() => setDialog("delete")}
              updateShot={rowServices.current.updateShot}
              deleteShot={rowServices.current.deleteShot}
            />
          )}
        </div>
      </RowServicesContext.Provider>

      <div onMouseDown={stop}>
        <button type="button" className={`${button} w-full`} onClick={() => (services?.addEmptyShot ? services.addEmptyShot(id) : missing("addEmptyShot"))}>
          添加空白镜头
        </button>
      </div>

      {dialog === "sync" && (
        <SyncDialog theme={theme} others={store.getState().nodes.filter((n) => n.type === "storyboard-node" && n.id !== id)} onClose={() => setDialog(null)} onPick={syncFrom} />
      )}
      {dialog === "prefix" && (
        <PrefixDialog
          theme={theme}
          count={shots.length}
          onClose={() => setDialog(null)}
          onConfirm={(prefix) => {
            writeShots((list) => withPrefix(list, prefix));
            setDialog(null);
          }}
        />
      )}
      {dialog === "batch" && (
        <BatchSettingsDialog
          theme={theme}
          count={shots.length}
          configs={videoConfigs}
          preset={batchPreset(shots[0])}
          onClose={() => setDialog(null)}
          onConfirm={(choice) => {
            writeShots((list) => list.map((s) => ({ ...s, ...choice })));
            setDialog(null);
          }}
        />
      )}
      {dialog === "delete" && <BatchDeleteDialog theme={theme} count={shots.length} onClose={() => setDialog(null)} onConfirm={(f, t) => void deleteRange(f, t)} />}
      {sequenceShot && <SequenceDialog theme={theme} shot={sequenceShot} chats={chats} busy={busy.sequence} onClose={() => setSequenceShot(null)} onConfirm={(m, n) => void runSequence(m, n)} />}
      <ShotMediaDialogs
        isDark={isDark}
        open={shotDialog && dialogShot ? { kind: shotDialog.kind, shot: dialogShot } : null}
        audio={pendingAudio && audioShot ? { shot: audioShot, file: pendingAudio.file } : null}
        apiConfigs={apiConfigs ?? []}
        globalApiKey={services?.globalApiKey ?? ""}
        klingSubjectLibrary={klingSubjectLibrary}
        openSubjectLibrary={services?.setKlingSubjectsOpen ? () => services.setKlingSubjectsOpen?.(true) : undefined}
        updateShot={rowServices.current.updateShot}
        onClose={() => setShotDialog(null)}
        onAudioClose={() => setPendingAudio(null)}
      />
    </div>
  );
}
