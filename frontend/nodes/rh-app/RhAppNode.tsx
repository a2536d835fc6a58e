// The RunningHub app node: fetch a published app, edit its inputs (fed by linked text nodes and
// connected media), run it and show its results.
import { useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { RH_DOMESTIC_BASE_URL } from "../../generation/endpoints";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { AudioPlayer } from "../../ui/AudioPlayer";
import { usePortDot } from "../generation/controls/nodeAccess";
import { ErrorBox, RhHeader, RhResults, rhTone, useRhKey, WebLink, type RhTone } from "../shared/RhControls";
import { droppedImage } from "../shared/rhDrop";
import { generatedOf, mapSetting, messageOf, uploadParamFile, type RhPhase } from "../shared/rhRuns";
import { readRhSecret, writeRhSecret } from "../shared/rhSecrets";
import { isPromptLike, isSecretField, isUploadedName, listOptions, listShownValue, paramKey, valueText, type RhField } from "../shared/runningHubFields";
import { defaultTextOf, fetchRhApp, isAppRunning, runRhApp, str, stringPorts, tagPort, templateOf, upperType } from "./appRun";

let fallbackIds = 0;
const localId = () => `rh-${Date.now()}-${++fallbackIds}`;

interface EntryContext {
  t: RhTone;
  isDark: boolean;
  nodeId: string;
  prompt: string;
  values: Record<string, unknown>;
  previews: Record<string, unknown>;
  portText(port: string): string | null;
  defaultText: { text: string; count: number };
  hasMedia: boolean;
  setValue(key: string, value: string): void;
  setPrompt(key: string, value: string): void;
  upload(field: RhField, file: File): void;
  fail(message: string): void;
  openList: string | null;
  setOpenList(key: string | null): void;
}

function Tag({ c, port, linked }: { c: EntryContext; port: string; linked: boolean }) {
  const dot = usePortDot(c.nodeId, port);
  return (
    <button type="button" className={c.t.tag} title="点击后拖到文本节点可单独连接此框" onMouseDown={dot.onMouseDown} onMouseUp={dot.onMouseUp}>
      {linked ? "已连接" : "链接"}
    </button>
  );
}

/** An entry that takes a released link drag for its port, and its label row with the tag. */
function LinkedEntry({ c, port, label, linked, children }: { c: EntryContext; port: string; label: string; linked: boolean; children: ReactNode }) {
  const dot = usePortDot(c.nodeId, port);
  return (
    <div className="flex flex-col gap-1" onMouseUp={dot.onMouseUp}>
      <div className="flex items-center justify-between gap-1">
        <span className={c.t.label}>{label}</span>
        <Tag c={c} port={port} linked={linked} />
      </div>
      {children}
    </div>
  );
}

function StringEntry({ c, f, port }: { c: EntryContext; f: RhField; port: string }) {
  const key = paramKey(f);
  const value = valueText(c.values[key] ?? f.fieldValue);
  const portText = c.portText(port);
  const label = f.description || f.fieldName;
  if (isSecretField(f.fieldName)) return <SecretEntry c={c} f={f} />;
  if (!isPromptLike(f)) {
    return <PlainInput c={c} f={f} port={port} />;
  }
  const viaDefault = c.hasMedia && c.defaultText.text ? c.defaultText.text : "";
  const shown = c.prompt || portText || viaDefault || value;
  return (
    <LinkedEntry c={c} port={port} label={label} linked={!!portText}>
      {viaDefault && <span className={c.t.muted}>上游已连接: 文字节点({c.defaultText.count}个)</span>}
      <textarea
        className={c.t.input} rows={5} value={shown} placeholder="可连接文字节点（图片连接后，default 端口的文字节点会自动识别）"
        onChange={(e) => c.setPrompt(key, e.target.value)}
      />
      {portText ? <span className={c.t.muted}>已连接文字节点</span> : viaDefault ? <span className={c.t.muted}>已识别 default 端口文字节点</span> : null}
    </LinkedEntry>
  );
}

/** A key-like input: a password box whose value lives in memory only. */
function SecretEntry({ c, f }: { c: EntryContext; f: RhField }) {
  const key = paramKey(f);
  const [value, setValue] = useState(() => readRhSecret(c.nodeId, key));
  return (
    <Labelled c={c} label={f.description || f.fieldName}>
      <input
        type="password" autoComplete="off" className={c.t.input} value={value}
        onChange={(e) => {
          setValue(e.target.value);
          writeRhSecret(c.nodeId, key, e.target.value);
        }}
      />
    </Labelled>
  );
}

function Labelled({ c, label, children }: { c: EntryContext; label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <span className={c.t.label}>{label}</span>
      {children}
    </div>
  );
}

function ListEntry({ c, f }: { c: EntryContext; f: RhField }) {
  const key = paramKey(f);
  const options = useMemo(() => listOptions({ fieldData: f.fieldData, fieldName: f.fieldName, description: f.description }), [f]);
  const value = valueText(c.values[key]);
  const current = listShownValue(f, value, options);
  const shown = options.find((o) => o.index === current)?.name ?? (current || "请选择");
  const open = c.openList === key;
  return (
    <Labelled c={c} label={f.description || f.fieldName}>
      <div className="relative" data-rh-dropdown>
        <button type="button" className={`${c.t.input} text-left`} onClick={() => c.setOpenList(open ? null : key)}>{shown}</button>
        {open && (
          <div className={`absolute z-20 mt-1 max-h-48 w-full overflow-auto rounded border ${c.isDark ? "border-zinc-700 bg-zinc-900" : "border-zinc-300 bg-white"}`}>
            {options.length === 0 && <div className={`px-2 py-1 ${c.t.muted}`}>无选项</div>}
            {options.map((o) => (
              <button
                key={o.index} type="button" className="nodrag block w-full px-2 py-1 text-left text-xs hover:bg-sky-600/30"
                onClick={() => {
                  c.setValue(key, o.index);
                  c.setOpenList(null);
                }}
              >
                {o.name}
              </button>
            ))}
          </div>
        )}
      </div>
    </Labelled>
  );
}

const MEDIA_TEXT = {
  IMAGE: { button: "上传", accept: "image/*", paired: "已连接画布图片", uploaded: "已上传" },
  AUDIO: { button: "上传音频", accept: "audio/*", paired: "已连接画布音频", uploaded: "音频已上传" },
  VIDEO: { button: "上传视频", accept: "video/*", paired: "已连接画布视频", uploaded: "已上传" },
} as const;

function MediaEntry({ c, f, paired }: { c: EntryContext; f: RhField; paired: string | undefined }) {
  const key = paramKey(f);
  const type = upperType(f) as keyof typeof MEDIA_TEXT;
  const words = MEDIA_TEXT[type];
  const preview = str(c.previews[key]) || paired || "";
  const value = valueText(c.values[key] ?? f.fieldValue);
  const picker = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setOver(false);
    droppedImage(e.dataTransfer)
      .then((file) => file && c.upload(f, file))
      .catch((err: unknown) => c.fail(messageOf(err) || "获取图片失败"));
  };
  return (
    <Labelled c={c} label={f.description || f.fieldName}>
      <div
        className={`flex items-center gap-2 rounded border border-dashed p-1 ${over ? "border-sky-500" : c.isDark ? "border-zinc-700" : "border-zinc-300"}`}
        onDragOver={type === "IMAGE" ? (e) => (e.preventDefault(), setOver(true)) : undefined}
        onDragLeave={() => setOver(false)}
        onDrop={type === "IMAGE" ? onDrop : undefined}
      >
        {preview && type === "IMAGE" && <img src={preview} alt="" className="h-12 w-12 rounded object-cover" />}
        {preview && type === "AUDIO" && <AudioPlayer audioUrl={preview} isDark={c.isDark} className="flex-1" />}
        {preview && type === "VIDEO" && <video src={preview} muted controls className="h-16 flex-1 rounded" />}
        <div className="flex flex-col gap-1">
          <button type="button" className={c.t.button} title={type === "IMAGE" ? "点击上传或从生成历史拖入图片" : undefined} onClick={() => picker.current?.click()}>
            {over ? "松开即可上传" : words.button}
          </button>
          {paired && <span className={c.t.muted}>{words.paired}</span>}
          {isUploadedName(value) && <span className={c.t.muted}>{words.uploaded}</span>}
        </div>
        <input
          ref={picker} type="file" accept={words.accept} className="hidden"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            if (file) c.upload(f, file);
          }}
        />
      </div>
    </Labelled>
  );
}

/** A one-line entry: the port text when linked, else its own value. */
function PlainInput({ c, f, port }: { c: EntryContext; f: RhField; port: string }) {
  const key = paramKey(f);
  const portText = c.portText(port);
  if (isSecretField(f.fieldName)) return <SecretEntry c={c} f={f} />;
  return (
    <LinkedEntry c={c} port={port} label={f.description || f.fieldName} linked={!!portText}>
      <input
        className={c.t.input} value={portText ?? valueText(c.values[key] ?? f.fieldValue)} placeholder="可连接文字节点（点「链接」后拖到文本节点）"
        onChange={(e) => c.setValue(key, e.target.value)}
      />
      {portText && <span className={c.t.muted}>已连接文字节点</span>}
    </LinkedEntry>
  );
}

export function RhAppNode({ node: framed, isDark }: NodeBodyProps) {
  const id = framed.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const { node: stored, queries } = useNode(id);
  const node = stored ?? framed;
  const dataVersion = useEditor((s) => s.dataVersion);
  const t = rhTone(isDark);
  const s = node.settings;
  const [apiKey, setApiKey, storeKey] = useRhKey();
  const [typedId, setTypedId] = useState(str(s.webappId));
  const [fetching, setFetching] = useState(false);
  const [phase, setPhase] = useState<RhPhase>("idle");
  const [openList, setOpenList] = useState<string | null>(null);

  // A fill from the RH library changes the id under the box.
  const storedId = str(s.webappId);
  useEffect(() => setTypedId(storedId), [storedId]);

  useEffect(() => {
    if (openList === null) return;
    const close = (e: MouseEvent) => {
      if (!(e.target instanceof Element) || !e.target.closest("[data-rh-dropdown]")) setOpenList(null);
    };
    // Captured: the canvas stops presses on its way up.
    window.addEventListener("mousedown", close, true);
    return () => window.removeEventListener("mousedown", close, true);
  }, [openList]);

  const template = templateOf(node);
  const ports = stringPorts(template);
  const media = useMemo(
    () => queries.getConnectedInputImages(id),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- recomputed on each change of the document
    [queries, id, dataVersion],
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps -- recomputed on each change of the document
  const defaultText = useMemo(() => defaultTextOf(store, id), [store, id, dataVersion]);
  const setError = (message: string | undefined) => store.getState().updateNode(id, { errorMsg: message });
  const latestSettings = () => store.getState().nodes.find((n) => n.id === id)?.settings ?? s;
  const setValue = (key: string, value: string) =>
    store.getState().updateNodeSettings(id, { rhParamValues: { ...mapSetting(latestSettings().rhParamValues), [key]: value } });

  const c: EntryContext = {
    t, isDark, nodeId: id, prompt: node.prompt ?? "", values: mapSetting(s.rhParamValues), previews: mapSetting(s.rhUploadPreviews),
    portText: (port) => queries.getConnectedTextForInput(id, port), defaultText, hasMedia: media.length > 0, setValue,
    setPrompt: (key, value) => {
      store.getState().updateNode(id, { prompt: value, settings: { ...latestSettings(), rhParamValues: { ...mapSetting(latestSettings().rhParamValues), [key]: value } } });
    },
    upload: (field, file) => {
      if (!apiKey.trim()) return setError("请输入 RH API Key");
      uploadParamFile({
        store, nodeId: id, key: paramKey(field), file, apiKey: apiKey.trim(), useOverseas: s.rhUseOverseas === true,
        previewsField: "rhUploadPreviews", valuesField: "rhParamValues",
      }).then(() => setError(undefined), (e: unknown) => setError(messageOf(e) || "上传失败"));
    },
    fail: setError,
    openList, setOpenList,
  };

  const fetchApp = async () => {
    setFetching(true);
    const error = await fetchRhApp({ store, nodeId: id, apiKey, typedId, saveToLibrary: services?.onSaveToRhLibrary, storeKey });
    setFetching(false);
    setError(error ?? undefined);
  };
  const run = () =>
    void runRhApp({ store, nodeId: id, apiKey: apiKey.trim(), generateId: services?.generateId ?? localId, onPhase: setPhase, onError: setError });

  const webappName = str(s.webappName);
  const covers = Array.isArray(s.rhCovers) ? (s.rhCovers as Array<{ thumbnailUri?: string; url?: string }>).slice(0, 3) : [];
  const running = node.isGenerating === true && isAppRunning(id);
  let mediaIndex = 0;
  return (
    <div className="flex h-full flex-col gap-2 overflow-y-auto p-2 text-xs" data-rh-app onWheel={(e) => e.stopPropagation()}>
      <RhHeader
        t={t} apiKey={apiKey} onKey={setApiKey} idLabel="WebApp ID" idPlaceholder="详情页链接末尾数字或完整链接" typedId={typedId} onTypedId={setTypedId}
        overseas={s.rhUseOverseas === true} onOverseas={(on) => store.getState().updateNodeSettings(id, { rhUseOverseas: on })}
      />
      <button type="button" className={t.button} disabled={fetching} onClick={() => void fetchApp()}>{fetching ? "获取中..." : "获取应用信息"}</button>
      <ErrorBox message={node.errorMsg} />
      {webappName && (
        <div className={t.card}>
          <span className={t.label}>{webappName}</span>
          {covers.length > 0 && (
            <div className="flex gap-1">
              {covers.map((cv, i) => <img key={i} src={cv.thumbnailUri || cv.url} alt="" className="h-12 w-12 rounded object-cover" />)}
            </div>
          )}
          <WebLink href={`${RH_DOMESTIC_BASE_URL}/ai-detail/${encodeURIComponent(storedId)}`} className="text-sky-500 underline">在 RH 平台打开</WebLink>
        </div>
      )}
      {template.length > 0 && (
        <div className={t.card}>
          <span className={t.label}>可编辑参数</span>
          {template.map((f) => {
            const key = paramKey(f);
            const type = upperType(f);
            if (type === "STRING") return <StringEntry key={key} c={c} f={f} port={ports.get(key) ?? "rh_str_0"} />;
            if (type === "LIST") return <ListEntry key={key} c={c} f={f} />;
            if (type === "IMAGE" || type === "AUDIO" || type === "VIDEO") return <MediaEntry key={key} c={c} f={f} paired={media[mediaIndex++]} />;
            return <PlainInput key={key} c={c} f={f} port={tagPort(ports, f)} />;
          })}
        </div>
      )}
      {webappName && (
        <div className="flex flex-col gap-1">
          <span className={t.label}>显存机器</span>
          <div className="flex gap-1">
            {(["default", "plus"] as const).map((kind) => (
              <button
                key={kind} type="button" className={(s.rhInstanceType === "plus" ? "plus" : "default") === kind ? t.primary : t.button}
                onClick={() => store.getState().updateNodeSettings(id, { rhInstanceType: kind })}
              >
                {kind === "plus" ? "48G" : "24G"}
              </button>
            ))}
          </div>
          <button type="button" className={t.primary} disabled={running} onClick={run} data-rh-run>
            {running ? (phase === "queued" ? "排队中..." : "运行中...") : "运行"}
          </button>
        </div>
      )}
      <RhResults t={t} isDark={isDark} results={generatedOf(s)} durationMs={s.rhLastRunDurationMs} />
    </div>
  );
}
