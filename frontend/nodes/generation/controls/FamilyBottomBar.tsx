// The bar's family controls in their order and the dialogs they open. The model choice, the run
// and the collapse button are the body's own.
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { useEditor } from "../../../editor/context";
import { KLING_SUBJECT_LIMIT } from "../../../generation/modelFamilies";
import { loadStoredFile } from "../../../media/storedFile";
import { AudioSegmentPicker } from "../../../ui/AudioSegmentPicker";
import { bottomBarControls, chooseBarOption, type BarControl } from "./barControls";
import {
  AUDIO_ACCEPT, confirmKlingVideo, confirmWanAudio, dialogCredentials, klingImagesChanged, klingSubjectsChanged,
} from "./dialogHandlers";
import { rememberKlingVideo } from "../klingVideoHandOff";
import { KlingImageUpload, KlingSubjectPicker, KlingVideoUpload, type KlingImageItem } from "./dialogs";
import { useGenNode } from "./nodeAccess";
import { RatioChipBar } from "./RatioChipBar";

const BODY_OWN = new Set(["model", "run", "collapse"]);

function showError(context: string, e: unknown) {
  console.error(context, e);
  window.alert(`${context} ${e instanceof Error ? e.message : String(e)}`);
}

export function FamilyBottomBarView({ nodeId }: { nodeId: string }) {
  const g = useGenNode(nodeId);
  const { settings, type, modelId, patch, patchNode, remember, services, queries, currentNode } = g;
  const active = useEditor((s) => s.activeDropdown);
  const setActive = useEditor((s) => s.setActiveDropdown);
  const subjectLibrary = useEditor((s) => s.klingSubjectLibrary);
  const isDark = services?.isDark ?? false;
  const [subjectsOpen, setSubjectsOpen] = useState(false);
  const [imagesOpen, setImagesOpen] = useState(false);
  const [pendingAudio, setPendingAudio] = useState<File | null>(null);
  const [videoFile, setVideoFile] = useState<File | null>(null);
  const audioInput = useRef<HTMLInputElement>(null);
  const chooserTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (chooserTimer.current) clearTimeout(chooserTimer.current);
  }, []);

  // The dialog shows the kept video; the record gives its File back.
  const storedVideo = settings.klingVideoFile;
  useEffect(() => {
    let live = true;
    loadStoredFile(storedVideo).then((f) => live && setVideoFile(f), (e: unknown) => console.error("[GenVideo] 参考视频读取失败:", e));
    return () => {
      live = false;
    };
  }, [storedVideo]);

  if (!g.node) return null;
  const framesConnected = Boolean(queries.getConnectedImageForInput(nodeId, "veo_start") || queries.getConnectedImageForInput(nodeId, "veo_end"));
  const controls = bottomBarControls(type, modelId, settings, { framesConnected }).filter((c) => !BODY_OWN.has(c.id));
  const isOpen = (id: string) => active?.nodeId === nodeId && active.type === id;
  const toggle = (id: string) => setActive(isOpen(id) ? null : { nodeId, type: id });
  const choose = (id: string, value: string) => {
    const effect = chooseBarOption(id, value, modelId, settings);
    patch(effect.settings);
    remember(effect.memory);
    setActive(null);
    if (effect.openAudioChooser) {
      chooserTimer.current = setTimeout(() => audioInput.current?.click(), 100);
    }
  };
  const press = (c: BarControl) => {
    if (c.id === "async") choose("async", "");
    else if (c.id === "kling-subjects") setSubjectsOpen(true);
    else if (c.id === "kling-images") setImagesOpen(true);
    else if (c.id === "kling-video") patch({ showVideoSegmentSelector: true });
  };

  const onAudioChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    if (!file) return;
    setPendingAudio(file);
    patch({ showAudioSegmentSelector: true });
  };
  const closeAudio = () => {
    setPendingAudio(null);
    patch({ showAudioSegmentSelector: false, pendingAudioFile: undefined });
    if (audioInput.current) audioInput.current.value = "";
  };
  const confirmAudio = (start: number, end: number) => {
    const file = pendingAudio;
    setPendingAudio(null);
    if (!file) return;
    void confirmWanAudio(file, start, end).then(({ patch: p, error }) => {
      patch(p);
      if (error) window.alert(error);
    });
  };

  const video = dialogCredentials(services?.apiConfigs, modelId, services?.globalApiKey, false);
  const images = dialogCredentials(services?.apiConfigs, modelId, services?.globalApiKey, true);
  const currentImages: KlingImageItem[] = Array.isArray(settings.klingImages) ? (settings.klingImages as KlingImageItem[]) : [];
  const onImages = (list: KlingImageItem[]) => {
    klingImagesChanged(currentNode()?.prompt ?? "", list).then((out) => patchNode({ prompt: out.prompt, settings: { klingImages: out.klingImages } }), (e: unknown) => showError("图片保存失败:", e));
  };
  const onSubjects = (ids: string[]) => {
    const out = klingSubjectsChanged(currentNode()?.prompt ?? "", ids);
    if (out) patchNode({ prompt: out.prompt, settings: { klingSubjects: out.klingSubjects } });
  };

  return (
    <div className="gen-family-bar" data-node-id={nodeId}>
      {controls.map((c) => (
        <BarItem key={c.id} control={c} open={isOpen(c.id)} onToggle={() => toggle(c.id)} onChoose={(v) => choose(c.id, v)} onPress={() => press(c)} />
      ))}
      <input ref={audioInput} type="file" hidden accept={AUDIO_ACCEPT} onChange={onAudioChosen} data-testid="wan26-audio-input" />
      <AudioSegmentPicker
        audioFile={pendingAudio}
        isOpen={settings.showAudioSegmentSelector === true && pendingAudio !== null}
        onClose={closeAudio}
        onConfirm={confirmAudio}
        isDark={isDark}
        minDuration={3}
        maxDuration={15}
      />
      <KlingSubjectPicker
        isOpen={subjectsOpen}
        isDark={isDark}
        klingSubjectLibrary={subjectLibrary}
        selectedSubjects={Array.isArray(settings.klingSubjects) ? (settings.klingSubjects as string[]) : []}
        onClose={() => setSubjectsOpen(false)}
        onConfirm={onSubjects}
        onChange={onSubjects}
        onCreateSubject={() => {
          setSubjectsOpen(false);
          services?.setKlingSubjectsOpen?.(true);
        }}
        maxSubjects={KLING_SUBJECT_LIMIT}
      />
      <KlingVideoUpload
        isOpen={settings.showVideoSegmentSelector === true}
        isDark={isDark}
        maxDuration={10}
        currentVideoFile={videoFile}
        apiKey={video.apiKey}
        baseUrl={video.baseUrl}
        onClose={() => patch({ showVideoSegmentSelector: false })}
        onConfirm={(file, start, end, url, referType, keepSound) => {
          confirmKlingVideo(currentNode()?.prompt ?? "", file, start, end, url, referType, keepSound).then(
            (p) => {
              patchNode(p);
              // The next run keeps the confirmed video even if its settings are rewritten meanwhile.
              if (url && p.settings) rememberKlingVideo(nodeId, p.settings);
            },
            (e: unknown) => showError("视频保存失败:", e),
          );
        }}
      />
      <KlingImageUpload
        isOpen={imagesOpen}
        isDark={isDark}
        currentImages={currentImages}
        maxImages={KLING_SUBJECT_LIMIT}
        apiKey={images.apiKey}
        baseUrl={images.baseUrl}
        onClose={() => setImagesOpen(false)}
        onChange={onImages}
        onConfirm={onImages}
      />
    </div>
  );
}

function BarItem({ control: c, open, onToggle, onChoose, onPress }: { control: BarControl; open: boolean; onToggle(): void; onChoose(v: string): void; onPress(): void }) {
  if (c.kind === "checkbox") {
    return (
      <label title={c.tooltip} data-control={c.id}>
        <input type="checkbox" checked={c.checked === true} disabled={c.disabled} onChange={(e) => onChoose(String(e.target.checked))} />
        {c.value}
      </label>
    );
  }
  if (c.kind === "fixed") {
    return <button type="button" disabled title={c.tooltip} data-control={c.id}>{c.value}</button>;
  }
  if (c.kind === "button") {
    return <button type="button" title={c.tooltip} data-control={c.id} onClick={onPress}>{c.value}</button>;
  }
  return (
    <div className="gen-dropdown" data-control={c.id}>
      <button type="button" title={c.tooltip} onClick={onToggle} aria-expanded={open}>
        {c.value}
      </button>
      {open &&
        (c.kind === "ratio" ? (
          <RatioChipBar selectedRatio={c.value} filterRatios={c.options?.map((o) => o.value)} onSelect={onChoose} />
        ) : (
          <div role="listbox">
            {c.options?.map((o) => (
              <button key={o.value} type="button" role="option" aria-selected={o.label === c.value || o.value === c.value} onClick={() => onChoose(o.value)}>
                {o.label}
              </button>
            ))}
          </div>
        ))}
    </div>
  );
}
