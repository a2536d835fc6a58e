// The Kling subject creator: tag, name, description (typed or described by a chat model), the
// frontal and other-angle images, linked object subjects, and the creation on the relay.
import { useRef, useState, type ReactNode } from "react";
import { X } from "lucide-react";
import type { ModelConfig } from "../../../common/modelConfig";
import type { HistoryItem, LibraryEntry, Setter } from "../../../editor/types";
import { blobToDataUrl } from "../../../media/blobs";
import { subjectsOf } from "../../../nodes/generation/controls/dialogs/subjectRecords";
import {
  addOtherAngles, createKlingSubject, cutText, DESCRIPTION_LIMIT, KLING_TAGS, klingTargetOf, KlingUploadError, NAME_LIMIT, validateSubject,
} from "./klingSubjects";
import { describeSubject } from "./smartDescription";

export type ToastKind = "success" | "error" | "warning" | "info";

export interface CreatorDialogProps {
  isOpen: boolean;
  onClose(): void;
  isDark: boolean;
  history: readonly HistoryItem[];
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  chatModel: string;
  onSetChatModel(id: string): void;
  klingSubjectLibrary: readonly LibraryEntry[];
  onSetKlingSubjectLibrary: Setter<LibraryEntry[]>;
  onShowToast(kind: ToastKind, message: string): void;
}

const CLOSE_AFTER_MS = 1000;

const readFiles = (files: FileList | File[] | null): Promise<string[]> =>
  Promise.all(Array.from(files ?? []).filter((f) => f.type.startsWith("image/")).map((f) => blobToDataUrl(f)));

export function CreatorDialog(p: CreatorDialogProps) {
  const [tag, setTag] = useState("");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [frontal, setFrontal] = useState<string | null>(null);
  const [others, setOthers] = useState<string[]>([]);
  const [linked, setLinked] = useState<string[]>([]);
  const [picking, setPicking] = useState<"frontal" | "others" | null>(null);
  const [creating, setCreating] = useState(false);
  const [describing, setDescribing] = useState(false);
  const [done, setDone] = useState(false);
  const frontalInput = useRef<HTMLInputElement>(null);
  const othersInput = useRef<HTMLInputElement>(null);
  if (!p.isOpen) return null;

  const reset = () => {
    setTag("");
    setName("");
    setDescription("");
    setFrontal(null);
    setOthers([]);
    setLinked([]);
    setDone(false);
  };
  const addOthers = (batch: string[]) => {
    if (batch.length === 0) return;
    setOthers((cur) => {
      const next = addOtherAngles(cur, batch);
      if (next) return next;
      p.onShowToast("warning", "最多只能上传 3 张其他视角图");
      return cur;
    });
  };
  const onFiles = (which: "frontal" | "others", files: FileList | File[] | null) => {
    readFiles(files).then(
      (urls) => (which === "frontal" ? urls[0] && setFrontal(urls[0]) : addOthers(urls)),
      (e: unknown) => {
        console.error("[KlingSubject] 读取图片失败:", e);
        p.onShowToast("error", "无法读取该图片");
      },
    );
  };

  const chatModels = p.apiConfigs.filter((c) => c.type === "Chat");
  const describe = async () => {
    if (!frontal || describing) return;
    setDescribing(true);
    try {
      setDescription(await describeSubject({ configs: p.apiConfigs, chatModel: p.chatModel, globalApiKey: p.globalApiKey, image: frontal, name, tag }));
    } catch (e) {
      console.error("[KlingSubject] 智能描述失败:", e);
      p.onShowToast("error", "智能描述生成失败，请重试或手动输入描述");
    } finally {
      setDescribing(false);
    }
  };

  const create = async () => {
    if (creating) return;
    const invalid = validateSubject({ frontal, others, name, tag, description });
    if (invalid) return p.onShowToast("warning", invalid);
    setCreating(true);
    try {
      const target = klingTargetOf(p.apiConfigs, p.globalApiKey);
      if (typeof target === "string") throw new Error(target);
      const knownIds = new Set(subjectsOf(p.klingSubjectLibrary).map((s) => s.id));
      const outcome = await createKlingSubject(target, { frontal: frontal!, others, name, tag, description, linked: tag === "物品" ? linked : [], knownIds });
      if (outcome.kind === "created") {
        p.onSetKlingSubjectLibrary((list) => [...list, outcome.subject as unknown as LibraryEntry]);
        setDone(true);
      } else {
        p.onShowToast("warning", "主体已创建，但无法验证。请在主体库中查看。");
      }
      setTimeout(() => {
        reset();
        p.onClose();
      }, CLOSE_AFTER_MS);
    } catch (e) {
      console.error("[KlingSubject] 创建主体失败:", e);
      const message = e instanceof Error && e.message ? e.message : "未知错误";
      p.onShowToast("error", e instanceof KlingUploadError ? message : `创建主体失败: ${message}`);
    } finally {
      setCreating(false);
    }
  };

  const skin = p.isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-900";
  const field = p.isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-300 bg-white";
  const items = subjectsOf(p.klingSubjectLibrary).filter((s) => s.type === "物品");
  const historyImages = p.history.flatMap((h) => (h.type === "image" && h.status === "completed" && h.url ? [{ ...h, url: h.url }] : []));

  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/50" data-panel="kling-subject-creator" data-testid="kling-subject-creator-backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.onClose()}>
      <div role="dialog" aria-label="新建主体" data-testid="kling-subject-creator" className={`relative flex max-h-[90vh] w-[560px] flex-col gap-3 overflow-y-auto rounded-xl border p-4 text-xs shadow-2xl ${skin}`}>
        <div className="flex items-center">
          <span className="flex-1 text-sm font-semibold">新建主体</span>
          <button type="button" aria-label="关闭" onClick={p.onClose}><X size={14} /></button>
        </div>
        <Row label="主参考图">
          {frontal ? (
            <Thumb url={frontal} onRemove={() => setFrontal(null)} />
          ) : (
            <DropZone onDropFiles={(f) => onFiles("frontal", f)} onClick={() => frontalInput.current?.click()} label="点击或拖拽上传主参考图" />
          )}
          <button type="button" className="underline" onClick={() => setPicking("frontal")}>从历史选择</button>
          <input ref={frontalInput} data-testid="kling-frontal-input" type="file" accept="image/*" hidden onChange={(e) => {
            onFiles("frontal", e.target.files);
            e.target.value = "";
          }} />
        </Row>
        <Row label={`其他视角图 (${others.length}/3)`}>
          {others.map((u, i) => <Thumb key={i} url={u} onRemove={() => setOthers((cur) => cur.filter((_, j) => j !== i))} />)}
          <DropZone onDropFiles={(f) => onFiles("others", f)} onClick={() => othersInput.current?.click()} label="添加" />
          <button type="button" className="underline" onClick={() => setPicking("others")}>从历史选择</button>
          <input ref={othersInput} data-testid="kling-others-input" type="file" accept="image/*" multiple hidden onChange={(e) => {
            onFiles("others", e.target.files);
            e.target.value = "";
          }} />
        </Row>
        {picking && (
          <div data-testid="kling-history-picker" className={`rounded border p-2 ${field}`}>
            {historyImages.length === 0 ? (
              <div className="opacity-60">暂无历史图片</div>
            ) : (
              <div className="grid max-h-48 grid-cols-2 gap-2 overflow-y-auto">
                {historyImages.map((h) => (
                  <button key={h.id} type="button" onClick={() => {
                    if (picking === "frontal") setFrontal(h.url);
                    else addOthers([h.url]);
                    setPicking(null);
                  }}>
                    <img src={h.url} alt={h.prompt} className="h-20 w-full rounded object-cover" />
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
        <Row label="名称">
          <input data-testid="kling-subject-name" className={`flex-1 rounded border px-2 py-1 ${field}`} value={name} placeholder="主体名称（最多 20 个字符）"
            onChange={(e) => setName(cutText(e.target.value, NAME_LIMIT))} />
        </Row>
        <Row label="标签">
          {KLING_TAGS.map((t) => (
            <button key={t} type="button" aria-pressed={tag === t} className={`rounded px-2 py-0.5 ${tag === t ? "bg-blue-600 text-white" : field}`} onClick={() => setTag(t)}>{t}</button>
          ))}
        </Row>
        {tag === "物品" && (
          <Row label="关联主体">
            {items.length === 0 ? <span className="opacity-60">暂无物品主体可关联</span> : items.map((s) => (
              <label key={s.id} className="flex items-center gap-1">
                <input type="checkbox" checked={linked.includes(s.id)} onChange={(e) => setLinked((cur) => (e.target.checked ? [...cur, s.id] : cur.filter((id) => id !== s.id)))} />
                {s.name}
              </label>
            ))}
          </Row>
        )}
        <Row label="描述">
          <div className="flex w-full flex-col gap-1">
            <textarea data-testid="kling-subject-description" className={`h-16 w-full rounded border px-2 py-1 ${field}`} value={description} placeholder="主体描述（最多 100 个字符）"
              onChange={(e) => setDescription(cutText(e.target.value, DESCRIPTION_LIMIT))} />
            <div className="flex items-center gap-2">
              <select className={`rounded border px-1 py-0.5 ${field}`} value={p.chatModel} onChange={(e) => p.onSetChatModel(e.target.value)} aria-label="描述模型">
                {chatModels.map((c) => <option key={c.id} value={c.id}>{c.modelName}</option>)}
              </select>
              <button type="button" disabled={!frontal || describing} className="rounded bg-violet-600 px-2 py-0.5 text-white disabled:opacity-50" onClick={() => void describe()}>
                {describing ? "生成中..." : "智能描述"}
              </button>
            </div>
          </div>
        </Row>
        <div className="flex justify-end gap-2">
          <button type="button" className={`rounded px-3 py-1 ${field}`} onClick={p.onClose}>取消</button>
          <button type="button" data-testid="kling-subject-create" disabled={creating} className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" onClick={() => void create()}>
            {creating ? "创建中..." : "创建"}
          </button>
        </div>
        {done && <div className="absolute inset-0 flex items-center justify-center rounded-xl bg-green-600/90 text-base text-white">主体创建成功！</div>}
      </div>
    </div>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="opacity-70">{label}</span>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </div>
  );
}

function Thumb({ url, onRemove }: { url: string; onRemove(): void }) {
  return (
    <div className="relative h-16 w-16">
      <img src={url} alt="" className="h-full w-full rounded object-cover" />
      <button type="button" aria-label="移除" className="absolute -right-1 -top-1 rounded-full bg-black/70 p-0.5 text-white" onClick={onRemove}><X size={10} /></button>
    </div>
  );
}

function DropZone({ onDropFiles, onClick, label }: { onDropFiles(files: FileList): void; onClick(): void; label: string }) {
  return (
    <button
      type="button"
      className="flex h-16 min-w-16 items-center justify-center rounded border border-dashed px-2 opacity-80 hover:opacity-100"
      onClick={onClick}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        onDropFiles(e.dataTransfer.files);
      }}
    >
      {label}
    </button>
  );
}
