// The music node: the form it runs through the engine, the result with its Suno tools, and the
// reference audio (uploaded or connected) a continuation starts from.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { useLatest } from "../../common/useLatest";
import type { NodeRecord } from "../../common/records";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { asJsonRecord as record } from "../../common/jsonRecords";
import { apiService, musicTarget } from "../../generation/musicService";
import { AudioPlayer } from "../../ui/AudioPlayer";
import { connectedReferenceAudio, referenceFile } from "./connectedAudio";
import { LyricsDialog } from "./LyricsDialog";
import { copyText, exportTiming, loadLyrics, TIMING_SAVED } from "./musicActions";
import {
  addGenre, continuationRequest, formOf, formPatch, GENRES, isAudioFile, MUSIC_VERSIONS, sliderMax, versionLabel,
  type MusicForm, type MusicMode,
} from "./musicForm";
import { uploadReferenceAudio } from "./referenceUpload";
import { useSavedText } from "./useSavedText";

export const NEED_MUSIC = "请先生成音乐";
export const NEED_KEY = "请先配置 API Key";
const NO_ENGINE = "生成功能未初始化，请刷新页面重试";
const ACCEPT = "audio/*,.mp3,.wav,.ogg,.m4a,.aac,.flac";
const UPLOAD_DONE = '上传成功！音频已显示在节点上，请设置续写参数后点击"续写音乐"按钮';

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

function tone(isDark: boolean) {
  return {
    input: `w-full rounded border px-2 py-1 text-xs outline-none ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900"}`,
    label: `text-[11px] font-medium ${isDark ? "text-zinc-300" : "text-zinc-600"}`,
    chip: `rounded-full border px-2 py-0.5 text-[10px] ${isDark ? "border-zinc-700 hover:bg-zinc-800" : "border-zinc-300 hover:bg-zinc-100"}`,
    button: `rounded px-2 py-1 text-xs ${isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`,
    panel: `flex flex-col gap-2 rounded border p-2 ${isDark ? "border-zinc-700 bg-zinc-900/60" : "border-zinc-200 bg-zinc-50"}`,
  };
}

function Field({ label, children, className }: { label: string; children: ReactNode; className: string }) {
  return (
    <label className="flex flex-col gap-1">
      <span className={className}>{label}</span>
      {children}
    </label>
  );
}

export function GenMusicNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const store = useEditorStore();
  const services = useFrameServices();
  const t = tone(isDark);
  const id = node.id;
  const s = node.settings;
  const latest = useCallback((): NodeRecord => store.getState().nodes.find((n) => n.id === id) ?? node, [store, id, node]);
  const form = formOf(node);
  const servicesRef = useLatest(services);
  const target = useCallback(() => {
    const sv = servicesRef.current;
    // The chosen version's own entry comes first, as in the engine, or its key would be ignored.
    return musicTarget(sv?.apiConfigs ?? [], sv?.globalApiKey ?? "", formOf(latest()).model);
  }, [servicesRef, latest]);

  // Saving reads the fields' own texts so that a change of another input never loses typing.
  const fields = useRef<{ prompt(): string; lyrics(): string; adopt(prompt: string, lyrics: string): void }>({
    prompt: () => "", lyrics: () => "", adopt: () => undefined,
  });
  const save = (over: Partial<MusicForm> = {}) => {
    const current = latest();
    const next: MusicForm = { ...formOf(current), prompt: fields.current.prompt(), lyrics: fields.current.lyrics(), ...over };
    const patch = formPatch(current, next);
    fields.current.adopt(patch.prompt, String(patch.settings.lyrics));
    store.getState().updateNode(id, patch);
  };
  const description = useSavedText(node.prompt ?? "", (text) => save({ prompt: text }));
  const lyricsField = useSavedText(str(s.lyrics), (text) => save({ lyrics: text }));
  fields.current = {
    prompt: description.current, lyrics: lyricsField.current,
    adopt: (prompt, lyrics) => {
      description.adopt(prompt);
      lyricsField.adopt(lyrics);
    },
  };
  const patchSettings = useCallback((p: Record<string, unknown>) => store.getState().updateNodeSettings(id, p), [store, id]);

  const [lyricsOpen, setLyricsOpen] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const [continueAt, setContinueAt] = useState(0);
  const [uploading, setUploading] = useState(false);
  const [uploadProgress, setUploadProgress] = useState(0);
  const [viewerOpen, setViewerOpen] = useState(false);
  const [lyricsLoading, setLyricsLoading] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const run = async () => {
    const f: MusicForm = { ...formOf(latest()), prompt: description.current(), lyrics: lyricsField.current() };
    if (f.mode === "inspiration" && !f.prompt.trim()) return window.alert("请输入音乐描述");
    if (f.mode !== "inspiration" && !f.lyrics.trim()) return window.alert("请输入歌词");
    const generate = services?.generate;
    if (!generate) return window.alert(NO_ENGINE);
    save(f);
    const clip = str(latest().settings.clipId);
    if (f.mode === "extend" && clip) patchSettings({ continueClipId: clip, continueAt: 0 });
    try {
      await generate(latest());
    } catch (e) {
      window.alert(messageOf(e) || "生成失败，请检查控制台");
    }
  };

  const openContinuation = () => {
    if (!str(s.audioUrl) || !str(s.clipId)) return window.alert(NEED_MUSIC);
    setContinueAt(form.extendTime);
    setPanelOpen(true);
  };

  const confirmContinuation = async () => {
    const current = latest();
    const clip = str(current.settings.clipId);
    if (!clip || !Number.isFinite(continueAt) || continueAt < 0) return window.alert("请输入有效的续写时间（秒）");
    setPanelOpen(false);
    const to = target();
    if (!to) return window.alert(NEED_KEY);
    const f = { ...formOf(current), prompt: description.current(), lyrics: lyricsField.current() };
    const reply = await apiService.extendMusic(continuationRequest(f, clip, continueAt), to);
    const taskId = reply.success ? str(record(reply.data)?.task_id) : "";
    if (!taskId) return window.alert(reply.success ? "续写失败" : reply.error || "续写失败");
    const store_ = store.getState();
    store_.updateNode(id, {
      isGenerating: true, errorMsg: undefined,
      settings: { ...latest().settings, mode: "extend", continueClipId: clip, continueAt, remoteTaskId: taskId },
    });
    const stop = (message: string) => store.getState().updateNode(id, { isGenerating: false, errorMsg: message });
    const follow = services?.continueMusic;
    if (!follow) return stop(NO_ENGINE);
    try {
      await follow(latest(), taskId);
    } catch (e) {
      stop(messageOf(e) || "续写失败");
    }
  };

  const upload = useCallback(async (file: File, localUrl: string | null): Promise<boolean> => {
    const to = target();
    if (!to) {
      window.alert(NEED_KEY);
      return false;
    }
    setUploading(true);
    setUploadProgress(0);
    const preview = localUrl ?? URL.createObjectURL(file);
    if (localUrl === null) patchSettings({ uploadedAudioUrl: preview, uploadedFileName: file.name });
    try {
      const done = await uploadReferenceAudio(file, formOf(latest()).model, to, setUploadProgress);
      patchSettings({
        continueClipId: done.clipId, uploadedAudioId: done.id, ...(localUrl === null && { uploadedAudioUrl: preview, uploadedFileName: file.name }),
        mode: "extend",
      });
      setContinueAt(formOf(latest()).extendTime);
      setPanelOpen(true);
      window.alert(UPLOAD_DONE);
      return true;
    } catch (e) {
      console.error("[GenMusic] 音频上传失败:", e);
      if (localUrl === null) {
        URL.revokeObjectURL(preview);
        patchSettings({ uploadedAudioUrl: undefined, uploadedFileName: undefined });
      }
      window.alert(messageOf(e) || "音频上传失败");
      return false;
    } finally {
      setUploading(false);
    }
  }, [target, patchSettings, latest]);

  const chooseFile = (file: File | undefined) => {
    if (!file) return;
    if (!isAudioFile(file)) return window.alert("请选择音频文件（mp3, wav, ogg, m4a, aac, flac）");
    void upload(file, null);
  };

  // The connected reference: uploaded once per connection; a failure is tried again at the next change.
  const connected = useEditor((st) => connectedReferenceAudio(id, st.nodes, st.connections));
  const uploadedConnected = useRef<string>("");
  const connectedBusy = useRef(false);
  const retryKey = `${JSON.stringify(s)}|${JSON.stringify(services?.apiConfigs ?? [])}|${services?.globalApiKey ?? ""}`;
  useEffect(() => {
    if (!connected) {
      uploadedConnected.current = "";
      return;
    }
    if (connected === uploadedConnected.current || connectedBusy.current) return;
    connectedBusy.current = true;
    void (async () => {
      try {
        const res = await fetch(connected);
        if (!res.ok) throw new Error("获取连线音频失败");
        const file = referenceFile(connected, await res.blob());
        if (await upload(file, connected)) uploadedConnected.current = connected;
      } catch (e) {
        console.error("[GenMusic] 连线音频上传失败:", e);
        window.alert(messageOf(e) || "连线音频上传失败");
      } finally {
        connectedBusy.current = false;
      }
    })();
  }, [connected, retryKey, upload]);

  const timing = async () => {
    const clip = str(s.clipId);
    if (!clip) return window.alert(NEED_MUSIC);
    const to = target();
    if (!to) return window.alert(NEED_KEY);
    try {
      const data = await exportTiming(clip, form.model, to);
      patchSettings({ timingData: data });
      window.alert(TIMING_SAVED);
    } catch (e) {
      console.error("[GenMusic] 节奏分析失败:", e);
      window.alert(messageOf(e) || "获取节奏分析失败");
    }
  };

  const toggleViewer = async () => {
    const open = !viewerOpen;
    setViewerOpen(open);
    const clip = str(s.clipId);
    const to = target();
    if (!open || str(s.generatedLyrics) || !clip || !to) return;
    setLyricsLoading(true);
    try {
      const text = await loadLyrics(clip, form.model, to);
      if (text) patchSettings({ generatedLyrics: text });
    } catch (e) {
      console.error("[GenMusic] 加载歌词失败:", e);
    } finally {
      setLyricsLoading(false);
    }
  };

  const copyLyrics = async () => {
    try {
      await copyText(str(s.generatedLyrics));
      window.alert("歌词已复制到剪贴板");
    } catch (e) {
      console.error("[GenMusic] 复制歌词失败:", e);
      window.alert("复制失败");
    }
  };

  const mv = () => {
    if (!str(s.audioUrl)) return window.alert(NEED_MUSIC);
    setTimeout(() => window.alert("MV 生成功能开发中"), 2000);
  };

  const setMode = (mode: MusicMode) => save({ mode });
  const generating = node.isGenerating === true;
  const audioUrl = str(s.audioUrl);
  const uploadedUrl = str(s.uploadedAudioUrl);
  const reference = connected
    ? { url: connected, title: "连接的参考音频", label: "连接的音频" }
    : uploadedUrl ? { url: uploadedUrl, title: "上传的参考音频", label: str(s.uploadedFileName) || "上传的音频" } : undefined;
  const max = sliderMax(form.extendTime);
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

  const referenceView = reference && (
    <div className="flex flex-col gap-1" data-testid="music-reference">
      <span className={t.label}>{reference.title}</span>
      <AudioPlayer audioUrl={reference.url} isDark={isDark} title={reference.label} />
    </div>
  );
  const uploadProgressView = uploading && <div className="text-[10px] opacity-70">上传进度 {uploadProgress}%</div>;
  const fileChooser = (
    <input ref={fileInput} type="file" accept={ACCEPT} className="hidden" data-testid="music-file"
      onChange={(e) => { chooseFile(e.target.files?.[0]); e.target.value = ""; }} />
  );
  const error = node.errorMsg ? <div className="text-[11px] text-red-500" data-testid="music-error">{node.errorMsg}</div> : null;

  const continuationPanel = panelOpen && (
    <div className={t.panel} data-testid="continuation-panel">
      <span className={t.label}>从第几秒开始续写</span>
      <input type="range" min={0} max={max} step={1} value={continueAt} aria-label="续写秒数" onChange={(e) => setContinueAt(Number(e.target.value))} />
      <div className="flex justify-between text-[10px] opacity-70"><span>0秒</span><span>{continueAt}秒</span><span>{max}秒</span></div>
      <input type="number" className={t.input} value={continueAt} min={0} max={max} onChange={(e) => setContinueAt(Number(e.target.value))} />
      <div className="flex gap-2">
        <button type="button" className={t.button} onClick={() => void confirmContinuation()}>确认</button>
        <button type="button" className={t.button} onClick={() => setPanelOpen(false)}>取消</button>
      </div>
    </div>
  );

  if (audioUrl) {
    const lyrics = str(s.generatedLyrics);
    return (
      <div className="flex h-full flex-col gap-2 overflow-auto p-2" onWheel={stop} data-testid="music-result">
        {fileChooser}
        {referenceView}
        <AudioPlayer audioUrl={audioUrl} isDark={isDark} title={str(s.musicTitle) || "生成的音乐"} initialDuration={Number(s.duration) || undefined} />
        {uploadProgressView}
        <div className={t.panel}>
          <div className={t.label}>魔法工具箱 <span className="opacity-60">（部分工具正在建设中）</span></div>
          <div className="flex flex-wrap gap-1">
            <button type="button" className={t.button} disabled={generating} onClick={openContinuation}>续写</button>
            <button type="button" className={t.button} disabled={uploading} onClick={() => fileInput.current?.click()}>上传续写</button>
            <button type="button" className={t.button} onClick={mv}>生成 MV</button>
            <button type="button" className={t.button} onClick={() => void timing()}>节奏分析</button>
          </div>
        </div>
        {continuationPanel}
        {generating && <div className="text-[11px] opacity-70">生成中...</div>}
        {error}
        <div className={t.panel}>
          <button type="button" className={t.button} onClick={() => void toggleViewer()}>查看歌词</button>
          {viewerOpen && (
            <div className="flex flex-col gap-1" data-testid="lyrics-viewer">
              <pre className="whitespace-pre-wrap text-[11px]">{lyricsLoading ? "加载中..." : lyrics || "暂无歌词"}</pre>
              {lyrics && <button type="button" className={t.button} onClick={() => void copyLyrics()}>一键复制歌词</button>}
            </div>
          )}
        </div>
      </div>
    );
  }

  const modes: { mode: MusicMode; label: string }[] = [{ mode: "inspiration", label: "灵感模式" }, { mode: "custom", label: "自定义模式" }];
  return (
    <div className="flex h-full flex-col gap-2 overflow-auto p-2" onWheel={stop} data-testid="music-form">
      {fileChooser}
      <div className="flex gap-1">
        {modes.map((m) => (
          <button key={m.mode} type="button" aria-pressed={form.mode === m.mode} className={`${t.button} flex-1 ${form.mode === m.mode ? "ring-1 ring-blue-500" : ""}`}
            onClick={() => setMode(m.mode)}>{m.label}</button>
        ))}
      </div>
      <div className="flex flex-col gap-1">
        <span className={t.label}>参考音频（可选）</span>
        <button type="button" className={t.button} disabled={uploading} onClick={() => fileInput.current?.click()}>{uploading ? "上传中..." : "上传音频"}</button>
        <span className="text-[10px] opacity-60">用于续写或二次创作</span>
        {uploadProgressView}
        {referenceView}
      </div>
      {form.mode === "inspiration" ? (
        <Field label="音乐描述" className={t.label}>
          <textarea className={t.input} rows={4} placeholder="例如：一首轻快的夏日城市流行乐" value={description.value}
            onChange={(e) => description.change(e.target.value)} onBlur={description.flush} />
        </Field>
      ) : !form.isInstrumental && (
        <div className="flex flex-col gap-1">
          <div className="flex items-center justify-between">
            <span className={t.label}>歌词</span>
            <button type="button" className={t.button} onClick={() => setLyricsOpen(true)}>AI 生成歌词</button>
          </div>
          <textarea className={t.input} rows={6} aria-label="歌词" placeholder="输入歌词内容..." value={lyricsField.value}
            onChange={(e) => lyricsField.change(e.target.value)} onBlur={lyricsField.flush} />
        </div>
      )}
      <label className="flex items-center gap-2 text-xs">
        <input type="checkbox" checked={form.isInstrumental} onChange={(e) => save({ isInstrumental: e.target.checked })} />
        纯音乐模式
      </label>
      <Field label="风格/流派（可选）" className={t.label}>
        <input className={t.input} placeholder="例如：pop, electronic, rock" value={form.tags} onChange={(e) => save({ tags: e.target.value })} />
      </Field>
      <div className="flex flex-wrap gap-1">
        {GENRES.map((g) => <button key={g} type="button" className={t.chip} onClick={() => save({ tags: addGenre(formOf(latest()).tags, g) })}>{g}</button>)}
      </div>
      <Field label="标题（可选）" className={t.label}>
        <input className={t.input} placeholder="音乐标题" value={form.title} onChange={(e) => save({ title: e.target.value })} />
      </Field>
      <Field label="模型版本" className={t.label}>
        <select className={t.input} value={form.model} title={versionLabel(form.model)} onChange={(e) => save({ model: e.target.value })}>
          {MUSIC_VERSIONS.map((v) => <option key={v.value} value={v.value}>{v.label}</option>)}
        </select>
      </Field>
      {form.mode === "extend" && <div className="text-[11px] opacity-70">正在基于上个片段扩展...</div>}
      {continuationPanel}
      <button type="button" className="rounded bg-blue-600 px-2 py-1.5 text-xs text-white disabled:opacity-50" disabled={generating} onClick={() => void run()}>
        {generating ? "生成中..." : form.mode === "extend" ? "续写音乐" : "运行"}
      </button>
      {error}
      {lyricsOpen && (
        <LyricsDialog isDark={isDark} chosen={str(s.lyricsChatModel) || undefined} onChoose={(model) => patchSettings({ lyricsChatModel: model })}
          onClose={() => setLyricsOpen(false)} onLyrics={(text) => { lyricsField.change(text); lyricsField.flush(); }} />
      )}
    </div>
  );
}
