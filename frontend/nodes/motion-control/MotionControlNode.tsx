// The motion-control body: a Kling model moves the character of a reference image the way a
// reference video moves. The video is uploaded through the Kling dialog in a layer beside the node.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import type { NodeRecord } from "../../common/records";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { dispatchFrameEvent } from "../../editor/events";
import { nodeLookup, useNode } from "../../editor/useNode";
import { isStoredFileRecord, loadStoredFile, saveStoredFile } from "../../media/storedFile";
import { dialogCredentials } from "../generation/controls/dialogHandlers";
import { KlingVideoUpload } from "../generation/controls/dialogs";
import { planMotionRun, referenceImage, referenceVideo } from "./references";

const MODELS = ["kling-video-v2-6", "kling-v3"] as const;
const MODES = ["std", "pro"] as const;
const LAYER_GAP = 12;
const LAYER_WIDTH = 480;

/** A layer fixed beside the node's right edge, followed every frame while open. */
function BesideNode({ anchor, children }: { anchor: React.RefObject<HTMLElement | null>; children: ReactNode }) {
  const zoom = useEditor((s) => s.view.zoom);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    let frame = 0;
    let last: { left: number; top: number } | null = null;
    const measure = () => {
      const el = anchor.current?.closest<HTMLElement>(".node-wrapper") ?? anchor.current;
      if (el) {
        const r = el.getBoundingClientRect();
        const next = { left: r.right + LAYER_GAP, top: r.top };
        if (!last || Math.abs(next.left - last.left) > 0.15 || Math.abs(next.top - last.top) > 0.15) setAt((last = next));
      }
      frame = requestAnimationFrame(measure);
    };
    measure();
    return () => cancelAnimationFrame(frame);
  }, [anchor]);
  if (!at) return null;
  return createPortal(
    <div
      data-testid="motion-upload-layer"
      style={{ position: "fixed", left: at.left, top: at.top, width: LAYER_WIDTH, transform: `scale(${zoom})`, transformOrigin: "top left", zIndex: 1000 }}
    >
      {children}
    </div>,
    document.body,
  );
}

const withSelf = (nodes: readonly NodeRecord[], id: string, read: (self: NodeRecord) => string): string => {
  const self = nodeLookup(nodes).get(id);
  return self ? read(self) : "";
};

function useFileUrl(stored: unknown): string {
  const [url, setUrl] = useState("");
  useEffect(() => {
    let live = true;
    let made = "";
    loadStoredFile(stored).then(
      (f) => {
        if (!live || !f) return;
        made = URL.createObjectURL(f);
        setUrl(made);
      },
      (e: unknown) => console.error("[MotionControl] 参考视频读取失败:", e),
    );
    return () => {
      live = false;
      setUrl("");
      if (made) URL.revokeObjectURL(made);
    };
  }, [stored]);
  return url;
}

function Card({ title, isDark, children }: { title: string; isDark: boolean; children: ReactNode }) {
  return (
    <div className={`flex flex-col gap-1 rounded border p-2 ${isDark ? "border-zinc-700 bg-zinc-800/60" : "border-zinc-200 bg-zinc-50"}`}>
      <div className="text-[11px] font-medium">{title}</div>
      {children}
    </div>
  );
}

export function MotionControlNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const store = useEditorStore();
  const services = useFrameServices();
  const [uploadOpen, setUploadOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const settings = node.settings ?? {};
  const model = typeof settings.model === "string" && settings.model ? settings.model : "kling-video-v2-6";
  // Texts, so that edits elsewhere in the document leave the body alone.
  const image = useEditor((s) => withSelf(s.nodes, framed.id, (self) => referenceImage(self, s.nodes, s.connections)));
  const video = useEditor((s) => withSelf(s.nodes, framed.id, (self) => referenceVideo(self, s.nodes, s.connections)));
  const uploadedUrl = useFileUrl(settings.klingVideoFile);
  const hasVideo = video !== "" || isStoredFileRecord(settings.klingVideoFile);
  const entries = MODELS.map((id) => services?.apiConfigs?.find((c) => c.id === id)).filter((c) => c !== undefined);
  const patch = (p: Record<string, unknown>) => store.getState().updateNodeSettings(node.id, p);
  const generating = node.isGenerating === true;

  const confirmVideo = (file: File, _start: number, _end: number, url?: string, _referType?: string, keepSound?: string) => {
    setUploadOpen(false);
    saveStoredFile(file).then(
      (record) => patch({ klingVideoFile: record, klingVideoUrl: url ?? "", klingVideoKeepSound: keepSound || "yes" }),
      (e: unknown) => {
        console.error("[MotionControl] 参考视频保存失败:", e);
        store.getState().updateNode(node.id, { errorMsg: e instanceof Error ? e.message : String(e) });
      },
    );
  };

  const run = () => {
    const generate = services?.generate;
    if (!generate || generating) return;
    const s = store.getState();
    const current: NodeRecord = s.nodes.find((n) => n.id === node.id) ?? node;
    const plan = planMotionRun(current, s.nodes, s.connections, services.generateId);
    const created = plan.created;
    s.setNodes((list) => [...list.map((n) => (n.id === current.id ? { ...n, settings: plan.settings } : n)), ...(created ? [created.preview] : [])]);
    if (created) s.setConnections((list) => [...list, created.connection]);
    requestAnimationFrame(() => dispatchFrameEvent("previewGenerationStarted", { targetPreviewId: plan.previewId }));
    generate({ ...current, settings: plan.settings }).catch((e: unknown) => console.error("[MotionControl] 生成失败:", e));
  };

  const credentials = dialogCredentials(services?.apiConfigs, model, services?.globalApiKey, true);
  const chip = (on: boolean) => `rounded px-2 py-0.5 text-[11px] ${on ? "bg-blue-600 text-white" : isDark ? "bg-zinc-700" : "bg-zinc-200"}`;
  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const keepSound = settings.klingVideoKeepSound === "no" ? "no" : "yes";
  const orientation = settings.klingMotionControlCharacterOrientation === "video" ? "video" : "image";
  const watermark = settings.klingMotionControlWatermarkEnabled !== false;
  const mode = settings.klingMotionControlMode === "pro" ? "pro" : "std";
  return (
    <div ref={root} className={`flex h-full flex-col gap-2 overflow-y-auto p-2 text-xs ${isDark ? "text-zinc-100" : "text-zinc-900"}`} data-testid="motion-control-body" data-node-id={node.id}>
      <div className="flex flex-col gap-1">
        <span>Kling 模型</span>
        <div className="flex flex-wrap gap-1">
          {entries.map((c) => (
            <button key={c.id} type="button" className={chip(model === c.id)} onClick={() => patch({ model: c.id })}>{c.provider}</button>
          ))}
        </div>
      </div>
      <div className="flex items-center gap-1">
        <span>模式</span>
        {MODES.map((m) => (
          <button key={m} type="button" className={chip(mode === m)} onClick={() => patch({ klingMotionControlMode: m })}>{m.toUpperCase()}</button>
        ))}
      </div>
      <label className="flex flex-col gap-1">
        <span>动作迁移提示词</span>
        <textarea
          className={`h-16 resize-none rounded border p-1 ${isDark ? "border-zinc-700 bg-zinc-900" : "border-zinc-300 bg-white"}`}
          placeholder="描述你希望角色/场景如何发生动作迁移..."
          value={node.prompt ?? ""}
          onChange={(e) => store.getState().updateNode(node.id, { prompt: e.target.value })}
          onMouseDown={(e) => {
            e.stopPropagation();
            services?.startHoldToDrag(e, node.id, node.type);
          }}
          onWheel={(e) => e.stopPropagation()}
        />
      </label>
      <Card title="参考图（图片输入端）" isDark={isDark}>
        {image ? (
          <>
            <span className="text-green-500">已连接（1张）</span>
            <img src={image} alt="" className="max-h-24 rounded object-contain" draggable={false} />
          </>
        ) : (
          <span className={muted}>未连接图片输入端</span>
        )}
      </Card>
      <Card title="参考视频" isDark={isDark}>
        {hasVideo ? (
          <>
            <span className="text-green-500">已上传</span>
            <video src={uploadedUrl || video} className="max-h-24 rounded bg-black" controls muted />
          </>
        ) : (
          <span className={muted}>未上传</span>
        )}
        <button type="button" className={chip(false)} onClick={() => setUploadOpen(true)}>上传参考视频</button>
      </Card>
      <div className="grid grid-cols-3 gap-1">
        <Card title="保留原声" isDark={isDark}>
          <div className="flex gap-1">
            <button type="button" className={chip(keepSound === "yes")} onClick={() => patch({ klingVideoKeepSound: "yes" })}>开</button>
            <button type="button" className={chip(keepSound === "no")} onClick={() => patch({ klingVideoKeepSound: "no" })}>关</button>
          </div>
        </Card>
        <Card title="朝向来源" isDark={isDark}>
          <div className="flex gap-1">
            <button type="button" className={chip(orientation === "image")} onClick={() => patch({ klingMotionControlCharacterOrientation: "image" })}>图</button>
            <button type="button" className={chip(orientation === "video")} onClick={() => patch({ klingMotionControlCharacterOrientation: "video" })}>视频</button>
          </div>
        </Card>
        <Card title="水印" isDark={isDark}>
          <button type="button" className={chip(watermark)} onClick={() => patch({ klingMotionControlWatermarkEnabled: !watermark })}>{watermark ? "启用" : "关闭"}</button>
        </Card>
      </div>
      {services?.generate && (
        <button type="button" className="rounded bg-blue-600 py-1.5 text-white disabled:opacity-50" disabled={generating || !image || !hasVideo} onClick={run}>
          {generating ? "生成中..." : "开始动作迁移"}
        </button>
      )}
      {node.errorMsg && <div className="text-red-500" data-testid="motion-control-error">{node.errorMsg}</div>}
      {uploadOpen && (
        <BesideNode anchor={root}>
          <KlingVideoUpload
            isOpen
            attachMode="inline"
            isDark={isDark}
            maxDuration={10}
            currentVideoFile={isStoredFileRecord(settings.klingVideoFile) ? settings.klingVideoFile : null}
            apiKey={credentials.apiKey}
            baseUrl={credentials.baseUrl}
            onClose={() => setUploadOpen(false)}
            onConfirm={confirmVideo}
          />
        </BesideNode>
      )}
    </div>
  );
}
