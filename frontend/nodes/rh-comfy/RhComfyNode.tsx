// The RunningHub workflow node: fetch a ComfyUI workflow, edit what it offers (fed by the canvas,
// uploads and masks drawn in place), run it with a cancel and show its results.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { RH_DOMESTIC_BASE_URL } from "../../generation/endpoints";
import { AudioPlayer } from "../../ui/AudioPlayer";
import { MaskEditor } from "../../ui/BrushMaskEditor";
import { Modal } from "../../ui/Modal";
import { ErrorBox, RhHeader, RhResults, rhTone, useRhKey, WebLink, type RhTone } from "../shared/RhControls";
import { generatedOf, mapSetting, messageOf, uploadParamFile, type RhPhase } from "../shared/rhRuns";
import { readRhSecret, writeRhSecret } from "../shared/rhSecrets";
import { isSecretField, isUploadedName, paramKey, pathKindOf } from "../shared/runningHubFields";
import { cancelRhComfy, comfyConnectedAudio, isComfyRunning, comfyConnectedImages, comfyDefaultText, fetchRhWorkflow, paramsOf, runRhComfy, workflowToSave } from "./comfyRun";
import { isComfyPromptParam, type ComfyParam } from "./workflowParams";

// Workflow results show audio as players and everything else as a picture link.
const playerOrPicture = (url: string) => (pathKindOf(url) === "audio" ? "audio" : "image");

let fallbackIds = 0;
const localId = () => `rhc-${Date.now()}-${++fallbackIds}`;
const str = (v: unknown): string => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

function Labelled({ t, label, children, wide }: { t: RhTone; label: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={`flex flex-col gap-1 ${wide ? "col-span-2" : ""}`}>
      <span className={t.label}>{label}</span>
      {children}
    </div>
  );
}

function prettyWorkflow(raw: string): string {
  try {
    return JSON.stringify(JSON.parse(raw), null, 2);
  } catch {
    return raw;
  }
}

function FilePick({ t, label, accept, onFile }: { t: RhTone; label: string; accept: string; onFile(file: File): void }) {
  const picker = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className={t.button} onClick={() => picker.current?.click()}>{label}</button>
      <input
        ref={picker} type="file" accept={accept} className="hidden"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) onFile(file);
        }}
      />
    </>
  );
}

function SecretInput({ t, nodeId, p }: { t: RhTone; nodeId: string; p: ComfyParam }) {
  const key = paramKey(p);
  const [value, setValue] = useState(() => readRhSecret(nodeId, key));
  return (
    <Labelled t={t} label={p.description}>
      <input
        type="password" autoComplete="off" className={t.input} value={value}
        onChange={(e) => {
          setValue(e.target.value);
          writeRhSecret(nodeId, key, e.target.value);
        }}
      />
    </Labelled>
  );
}

export function RhComfyNode({ node: framed, isDark }: NodeBodyProps) {
  const id = framed.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const { node: stored } = useNode(id);
  const node = stored ?? framed;
  const dataVersion = useEditor((s) => s.dataVersion);
  const t = rhTone(isDark);
  const s = node.settings;
  const [apiKey, setApiKey, storeKey] = useRhKey();
  const [typedId, setTypedId] = useState(str(s.workflowId));
  const [fetching, setFetching] = useState(false);
  const [phase, setPhase] = useState<RhPhase>("idle");
  const [showRaw, setShowRaw] = useState(false);
  const [masking, setMasking] = useState<{ key: string; url: string } | null>(null);

  const storedId = str(s.workflowId);
  useEffect(() => setTypedId(storedId), [storedId]);

  const params = paramsOf(node);
  const values = mapSetting(s.rhComfyParamValues);
  const previews = mapSetting(s.rhComfyUploadPreviews);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- recomputed on each change of the document
  const images = useMemo(() => comfyConnectedImages(store, id), [store, id, dataVersion]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- recomputed on each change of the document
  const audio = useMemo(() => comfyConnectedAudio(store, id), [store, id, dataVersion]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- recomputed on each change of the document
  const defaultText = useMemo(() => comfyDefaultText(store, id), [store, id, dataVersion]);

  const setError = (message: string | undefined) => store.getState().updateNode(id, { errorMsg: message });
  const latestSettings = () => store.getState().nodes.find((n) => n.id === id)?.settings ?? s;
  const setValue = (key: string, value: string) =>
    store.getState().updateNodeSettings(id, { rhComfyParamValues: { ...mapSetting(latestSettings().rhComfyParamValues), [key]: value } });
  const upload = async (key: string, file: Blob): Promise<boolean> => {
    if (!apiKey.trim()) {
      setError("请输入 RH API Key");
      return false;
    }
    try {
      await uploadParamFile({
        store, nodeId: id, key, file, apiKey: apiKey.trim(), useOverseas: s.rhUseOverseas === true,
        previewsField: "rhComfyUploadPreviews", valuesField: "rhComfyParamValues",
      });
      setError(undefined);
      return true;
    } catch (e) {
      setError(messageOf(e) || "上传失败");
      return false;
    }
  };

  const fetchWorkflow = async () => {
    setFetching(true);
    const error = await fetchRhWorkflow({ store, nodeId: id, apiKey, typedId, storeKey });
    setFetching(false);
    setError(error ?? undefined);
  };
  const run = () =>
    void runRhComfy({ store, nodeId: id, apiKey: apiKey.trim(), generateId: services?.generateId ?? localId, onPhase: setPhase, onError: setError });
  // The name is asked in the node itself: the web view has no prompt dialog of the app's own.
  const [naming, setNaming] = useState<string | null>(null);
  const fallbackName = `工作流 ${storedId}`;
  const saveToLibrary = () => {
    if (naming === null) return;
    const current = store.getState().nodes.find((n) => n.id === id);
    if (current) services?.onSaveWorkflowToLibrary?.(workflowToSave(current, naming.trim() || fallbackName));
    setNaming(null);
  };

  const raw = str(s.comfyRawWorkflowJson);
  const running = node.isGenerating === true && isComfyRunning(id);
  const imageParams = params.filter((p) => p.fieldType === "IMAGE");
  const editor = (p: ComfyParam) => {
    const key = paramKey(p);
    const value = str(values[key] ?? p.fieldValue);
    if (isSecretField(p.fieldName)) return <SecretInput key={key} t={t} nodeId={id} p={p} />;
    if (isComfyPromptParam(p)) {
      return (
        <Labelled key={key} t={t} label={p.description} wide>
          <textarea
            className={t.input} rows={4} placeholder="可连接文字节点" value={node.prompt || defaultText || value}
            onChange={(e) => store.getState().updateNode(id, { prompt: e.target.value, settings: { ...latestSettings(), rhComfyParamValues: { ...mapSetting(latestSettings().rhComfyParamValues), [key]: e.target.value } } })}
          />
          {defaultText && <span className={t.muted}>已连接文字节点</span>}
        </Labelled>
      );
    }
    if (p.fieldType === "NUMBER") {
      return (
        <Labelled key={key} t={t} label={p.description}>
          <input type="number" className={t.input} value={value} onChange={(e) => setValue(key, e.target.value)} />
        </Labelled>
      );
    }
    if (p.fieldType === "IMAGE") {
      const thumb = str(previews[key]) || images[0] || "";
      const own = images[imageParams.indexOf(p)] ?? images[0] ?? "";
      return (
        <Labelled key={key} t={t} label={p.description} wide>
          <div className="flex items-center gap-2">
            {thumb && !thumb.startsWith("canvas-node:") && <img src={thumb} alt="" className="h-12 w-12 rounded object-cover" />}
            <FilePick t={t} label="上传图片" accept="image/*" onFile={(file) => void upload(key, file)} />
            {thumb && !thumb.startsWith("canvas-node:") && (
              <button
                type="button" className={t.button} title="在图片上绘制蒙版（ComfyUI 格式：白=修改区域）"
                onClick={() => setMasking({ key, url: str(previews[key]) || own })}
              >
                编辑蒙版
              </button>
            )}
            <span className={t.muted}>{images.length > 0 ? `已连接 ${images.length} 张图` : isUploadedName(value) ? "已上传" : "或连接图片节点"}</span>
          </div>
        </Labelled>
      );
    }
    if (p.fieldType === "AUDIO") {
      const uploaded = isUploadedName(value) || value.includes("/") || !!str(previews[key]);
      const player = str(previews[key]) || (!uploaded ? audio[0] : "");
      return (
        <Labelled key={key} t={t} label={p.description} wide>
          <div className="flex items-center gap-2">
            <FilePick t={t} label="上传音频 (mp3/wav/ogg)" accept="audio/*,.mp3,.wav,.ogg,.flac" onFile={(file) => void upload(key, file)} />
            <span className={t.muted}>{uploaded ? "已上传" : audio.length > 0 ? "已连接音频" : ""}</span>
          </div>
          {player && <AudioPlayer audioUrl={player} isDark={isDark} title={str(previews[key]) ? "已上传的音频" : "连接的音频"} />}
        </Labelled>
      );
    }
    if (p.fieldType === "VIDEO") {
      return (
        <Labelled key={key} t={t} label={p.description} wide>
          <div className="flex items-center gap-2">
            <FilePick t={t} label="上传视频 (mp4/webm)" accept="video/*,.mp4,.webm,.mov" onFile={(file) => void upload(key, file)} />
            {isUploadedName(value) && <span className={t.muted}>已上传</span>}
          </div>
        </Labelled>
      );
    }
    return (
      <Labelled key={key} t={t} label={p.description}>
        <input className={t.input} value={value} onChange={(e) => setValue(key, e.target.value)} />
      </Labelled>
    );
  };

  return (
    <div className="flex h-full flex-col gap-2 overflow-y-auto p-2 text-xs" data-rh-comfy onWheel={(e) => e.stopPropagation()}>
      <RhHeader
        t={t} apiKey={apiKey} onKey={setApiKey} idLabel="Workflow ID" idPlaceholder="工作流链接末尾数字或完整链接" typedId={typedId} onTypedId={setTypedId}
        overseas={s.rhUseOverseas === true} onOverseas={(on) => store.getState().updateNodeSettings(id, { rhUseOverseas: on })}
      />
      <div className="flex gap-1">
        <button type="button" className={`${t.button} flex-1`} disabled={fetching} onClick={() => void fetchWorkflow()}>获取工作流</button>
        {params.length > 0 && storedId && (
          <button type="button" className={t.button} title="保存到 RH AI 应用库，下次可快速填充到 Comfy 节点" onClick={() => setNaming(fallbackName)}>保存到应用库</button>
        )}
      </div>
      {naming !== null && (
        <div className={t.card}>
          <span className={t.label}>请输入工作流名称（用于在应用库中识别）</span>
          <input className={t.input} value={naming} autoFocus onChange={(e) => setNaming(e.target.value)} onKeyDown={(e) => e.key === "Enter" && saveToLibrary()} />
          <div className="flex justify-end gap-1">
            <button type="button" className={t.button} onClick={() => setNaming(null)}>取消</button>
            <button type="button" className={t.primary} onClick={saveToLibrary}>确定</button>
          </div>
        </div>
      )}
      <ErrorBox message={node.errorMsg} />
      {params.length > 0 && (
        <div className={t.card}>
          <div className="flex items-center justify-between">
            <span className={t.label}>可编辑参数</span>
            <WebLink href={`${RH_DOMESTIC_BASE_URL}/workflow/${encodeURIComponent(storedId)}`} className="text-sky-500 underline">在 RH 平台打开</WebLink>
          </div>
          {raw && (
            <button type="button" className={`${t.button} text-left`} onClick={() => setShowRaw((v) => !v)}>查看 ComfyUI 工作流结构</button>
          )}
          {raw && showRaw && <pre className={`nodrag max-h-[300px] overflow-auto whitespace-pre text-[10px] ${t.muted}`}>{prettyWorkflow(raw)}</pre>}
          <div className="grid grid-cols-2 gap-2">{params.map(editor)}</div>
        </div>
      )}
      {params.length === 0 && raw && (
        <button type="button" className={`${t.button} text-left`} onClick={() => setShowRaw((v) => !v)}>查看 ComfyUI 工作流结构</button>
      )}
      {(params.length > 0 || storedId) && (
        <div className="flex gap-1">
          <button type="button" className={`${t.primary} flex-1`} disabled={running} onClick={run} data-rh-run>
            {running ? (phase === "queued" ? "排队中..." : "运行中...") : params.length > 0 ? "运行" : "运行（简易模式）"}
          </button>
          {running && <button type="button" className={t.button} onClick={() => void cancelRhComfy(id)}>取消</button>}
        </div>
      )}
      <RhResults t={t} isDark={isDark} results={generatedOf(s)} durationMs={s.rhComfyLastRunDurationMs} kindOf={playerOrPicture} />
      <Modal isOpen={masking !== null} onClose={() => setMasking(null)} title="编辑蒙版（ComfyUI 格式）" theme={isDark ? "dark" : "light"}>
        {masking && (
          <MaskEditor
            imageUrl={masking.url} isDark={isDark} outputType="comfy-alpha" onClose={() => setMasking(null)}
            onSave={(blob) => {
              const target = masking.key;
              void upload(target, new File([blob], "masked.png", { type: "image/png" })).then(() => setMasking(null));
            }}
          />
        )}
      </Modal>
    </div>
  );
}
