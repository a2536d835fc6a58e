// One editable shot of the list view. Drawn again only when one of its six inputs changes; every
// other service comes through the row services ref.
import { memo, useRef, type ClipboardEvent } from "react";
import { Camera, Film, Layers, Loader2, Plus, Trash2, Video } from "lucide-react";
import type { ModelConfig } from "../../../common/modelConfig";
import { getDurationsForModel, supportsStartEndFrames } from "../../../generation/modelFamilies";
import type { StoryboardShot } from "../shots";
import { useRowServices } from "./rowContext";
import { readImageFiles, ShotMedia } from "./ShotMedia";
import {
  durationLabel, modelChangePatch, ratioOptions, resolutionChangePatch, rowResolutionOptions, shotChoice, shotFamily, shotProgress, videoModelLabel,
  withAddedImages, isShotBusy,
} from "./shotRules";

export const AUDIO_ACCEPT = "audio/*,.mp3,.wav,.m4a,.aac,.ogg,.flac";
const AUDIO_CHOOSER_DELAY_MS = 100;

export interface ShotRowProps {
  shot: StoryboardShot;
  index: number;
  isDark: boolean;
  videoConfigs: readonly ModelConfig[];
  onSendToVideo(shot: StoryboardShot, index: number): void;
  onSequence(shot: StoryboardShot): void;
}

/** The six inputs a row is drawn from. */
export function sameRowInputs(a: ShotRowProps, b: ShotRowProps): boolean {
  return a.shot === b.shot && a.isDark === b.isDark && a.index === b.index && a.videoConfigs === b.videoConfigs && a.onSendToVideo === b.onSendToVideo && a.onSequence === b.onSequence;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

function ShotRowView({ shot, index, isDark, videoConfigs, onSendToVideo, onSequence }: ShotRowProps) {
  const services = useRowServices();
  const description = useRef<HTMLTextAreaElement>(null);
  const audioChooser = useRef<HTMLInputElement>(null);
  const { nodeId } = services.current;
  const choice = shotChoice(shot);
  const family = shotFamily(choice.model);
  const progress = shotProgress(shot);
  const busy = isShotBusy(shot);
  const generating = shot.status === "generating";
  const update = (patch: Partial<StoryboardShot>) => services.current.updateShot(shot.id, patch);
  const resolutions = rowResolutionOptions(choice.model);
  const durations = getDurationsForModel(choice.model, choice.resolution);
  const characters = choice.model.includes("sora") ? services.current.characterLibrary.slice(0, 8) : [];
  const field = `w-full resize-none rounded border px-2 py-1 text-xs outline-none ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-900"}`;
  const select = `rounded border px-1 py-0.5 text-[11px] ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white"}`;
  const button = `inline-flex items-center gap-1 rounded px-2 py-1 text-[11px] disabled:opacity-50 ${isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`;

  const onPaste = (e: ClipboardEvent) => {
    const files = [...e.clipboardData.files].filter((f) => f.type.startsWith("image/"));
    if (files.length === 0) return;
    e.preventDefault();
    void readImageFiles(files).then((urls) => urls.length > 0 && update(withAddedImages(shot, urls)));
  };

  const insertCharacter = (name: string) => {
    const el = description.current ?? document.querySelector<HTMLTextAreaElement>(`textarea[data-node-type="storyboard"][data-shot-id="${CSS.escape(shot.id)}"]`);
    const current = text(shot.description);
    const at = el ? (el.selectionStart ?? current.length) : current.length;
    const insert = ` @${name} `;
    update({ description: current.slice(0, at) + insert + current.slice(at) });
    if (el) {
      requestAnimationFrame(() => {
        el.focus();
        el.setSelectionRange(at + insert.length, at + insert.length);
      });
    }
  };

  const subjects = shot.klingSubjects ?? [];
  const subjectNames = subjects
    .map((id) => services.current.klingSubjectLibrary.find((s) => s.id === id))
    .map((s) => text(s?.name) || text(s?.id))
    .filter(Boolean);

  return (
    <div
      tabIndex={-1}
      className={`flex gap-2 rounded-lg border p-2 outline-none ${isDark ? "border-zinc-700 bg-zinc-900/60" : "border-zinc-200 bg-white"}`}
      data-shot-id={shot.id}
      onClick={(e) => {
        // A click into one of the row's fields keeps that field's focus.
        if (!e.currentTarget.contains(document.activeElement)) e.currentTarget.focus({ preventScroll: true });
        services.current.setActiveShot(shot.id);
      }}
      onPaste={onPaste}
    >
      <div className={`relative h-7 w-7 shrink-0 overflow-hidden rounded-full text-center text-xs leading-7 ${isDark ? "bg-zinc-700" : "bg-zinc-200"}`} data-testid="shot-badge">
        {busy && <div className="absolute inset-x-0 bottom-0 bg-sky-500/60" style={{ height: `${progress}%` }} />}
        <span className="relative">{index + 1}</span>
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-1.5">
        <ShotMedia shot={shot} index={index} isDark={isDark} />
        {busy && (
          <div className={`h-1 w-full rounded ${isDark ? "bg-zinc-800" : "bg-zinc-200"}`}>
            <div className="h-1 rounded bg-sky-500" style={{ width: `${progress}%` }} data-testid="shot-progress" />
          </div>
        )}
        <div className="flex flex-wrap items-center gap-1" onMouseDown={(e) => e.stopPropagation()} data-model-select-area="">
          <select className={select} aria-label="模型" value={choice.model} onChange={(e) => update(modelChangePatch(shot, e.target.value))}>
            {!videoConfigs.some((c) => c.id === choice.model) && <option value={choice.model}>{choice.model}</option>}
            {videoConfigs.map((c) => (
              <option key={c.id} value={c.id}>
                {videoModelLabel(c)}
              </option>
            ))}
          </select>
          <select className={select} aria-label="比例" value={choice.ratio} onChange={(e) => update({ ratio: e.target.value })}>
            {ratioOptions(choice.model).map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
          <select className={select} aria-label="时长" value={choice.duration} onChange={(e) => update({ duration: e.target.value })}>
            {!durations.includes(choice.duration) && <option value={choice.duration}>{durationLabel(choice.duration)}</option>}
            {durations.map((d) => (
              <option key={d} value={d}>
                {durationLabel(d)}
              </option>
            ))}
          </select>
          {resolutions.length > 0 && (
            <select
              className={select}
              aria-label="分辨率"
              value={choice.resolution}
              onChange={(e) => update(family === "hailuo" ? resolutionChangePatch(shot, e.target.value) : { resolution: e.target.value })}
            >
              {!resolutions.includes(choice.resolution) && <option value={choice.resolution}>{choice.resolution}</option>}
              {resolutions.map((r) => (
                <option key={r} value={r}>
                  {r}
                </option>
              ))}
            </select>
          )}
          {family === "kling-o1" && (
            <>
              <button
                type="button"
                className={button}
                title={subjects.length > 0 ? `已选择 ${subjects.length} 个主体` : "选择可灵主体"}
                onClick={() => services.current.openShotDialog("kling-subjects", shot.id)}
              >
                {subjects.length > 0 ? subjects.length : "主体"}
              </button>
              {subjectNames.slice(0, 3).map((name) => (
                <span key={name} className="text-[10px] opacity-80">
                  {name}
                </span>
              ))}
              {subjectNames.length > 3 && <span className="text-[10px] opacity-80">+{subjectNames.length - 3}</span>}
              <button type="button" className={button} title={shot.klingVideoUrl ? "已上传视频" : "上传视频"} onClick={() => services.current.openShotDialog("kling-video", shot.id)}>
                {shot.klingVideoUrl ? "视频✓" : "视频"}
              </button>
              <button
                type="button"
                className={button}
                title={shot.klingImages?.length ? `已上传 ${shot.klingImages.length} 张图片` : "上传图片"}
                onClick={() => services.current.openShotDialog("kling-images", shot.id)}
              >
                {shot.klingImages?.length ? `图片(${shot.klingImages.length})` : "图片"}
              </button>
            </>
          )}
          {family === "wan26" && (
            <>
              <select
                className={select}
                aria-label="音频"
                value={shot.wan26AudioConfig ?? "none"}
                onChange={(e) => {
                  const mode = e.target.value as "none" | "auto" | "upload";
                  if (mode !== "upload") update({ wan26AudioConfig: mode, wan26AudioFile: null, wan26AudioSegment: null });
                  else setTimeout(() => audioChooser.current?.click(), AUDIO_CHOOSER_DELAY_MS);
                }}
              >
                <option value="none">无音频</option>
                <option value="auto">自动配乐</option>
                <option value="upload">{shot.wan26AudioFile ? "音频✓" : "上传音频"}</option>
              </select>
              <input
                ref={audioChooser}
                type="file"
                accept={AUDIO_ACCEPT}
                hidden
                data-testid="shot-audio-chooser"
                onChange={(e) => {
                  const file = e.target.files?.[0];
                  e.target.value = "";
                  if (file) services.current.pickAudio(shot.id, file);
                }}
              />
              <label className="flex items-center gap-1 text-[11px]" title="多镜头叙事：生成包含多个镜头的视频">
                <input type="checkbox" checked={shot.wan26MultiShot === true} onChange={(e) => update({ wan26MultiShot: e.target.checked })} />
                多镜头
              </label>
            </>
          )}
          {(choice.model === "sora-2" || choice.model === "sora-2-pro") && (
            <label className="flex items-center gap-1 text-[11px]">
              <input type="checkbox" checked={shot.enableHD === true} onChange={(e) => update({ enableHD: e.target.checked })} />
              HD
            </label>
          )}
          {supportsStartEndFrames(choice.model) && (
            <label className="flex items-center gap-1 text-[11px]" title="Veo/Hailuo/Kling/Vidu 支持首尾帧">
              <input type="checkbox" checked={shot.enableFrames === true} onChange={(e) => update({ enableFrames: e.target.checked })} />
              首尾帧
            </label>
          )}
        </div>
        {characters.length > 0 && (
          <div className="flex items-center gap-1" onMouseDown={(e) => e.stopPropagation()}>
            <span className="text-[10px] opacity-70">角色库</span>
            {characters.map((c) => {
              const name = text(c.name);
              const picked = name !== "" && text(shot.description).includes(`@${name}`);
              return (
                <button
                  key={text(c.id) || name}
                  type="button"
                  title={name}
                  className={`h-6 w-6 overflow-hidden rounded-full border text-[10px] ${picked ? "border-sky-500 ring-1 ring-sky-500" : "border-zinc-500/40"}`}
                  onClick={() => insertCharacter(name)}
                >
                  {text(c.imageUrl) ? <img src={text(c.imageUrl)} alt={name} className="h-full w-full object-cover" /> : name.slice(0, 1)}
                </button>
              );
            })}
          </div>
        )}
        <textarea
          ref={description}
          className={field}
          rows={2}
          placeholder="画面描述..."
          value={text(shot.description)}
          onChange={(e) => update({ description: e.target.value })}
          data-node-type="storyboard"
          data-node-id={nodeId}
          data-shot-id={shot.id}
          data-scrollable="true"
        />
        <textarea
          className={field}
          rows={2}
          placeholder="等待生成提示词..."
          value={text(shot.prompt)}
          onChange={(e) => update({ prompt: e.target.value })}
          data-node-type="storyboard-prompt"
          data-node-id={nodeId}
          data-shot-id={shot.id}
          data-scrollable="true"
        />
        {(shot.tags?.length || shot.camera || shot.time_range) && (
          <div className="flex flex-wrap gap-1 text-[10px]">
            {(shot.tags ?? []).map((t) => (
              <span key={t} className={`rounded px-1.5 py-0.5 ${isDark ? "bg-zinc-800" : "bg-zinc-100"}`}>
                {t}
              </span>
            ))}
            {shot.camera && (
              <span className={`inline-flex items-center gap-0.5 rounded px-1.5 py-0.5 ${isDark ? "bg-zinc-800" : "bg-zinc-100"}`}>
                <Camera size={10} />
                {shot.camera}
              </span>
            )}
            {shot.time_range && <span className={`rounded px-1.5 py-0.5 ${isDark ? "bg-zinc-800" : "bg-zinc-100"}`}>{shot.time_range}</span>}
          </div>
        )}
        <div className="flex flex-wrap gap-1" onMouseDown={(e) => e.stopPropagation()}>
          <button type="button" className={button} disabled={generating} onClick={() => services.current.generateShot(shot)}>
            {generating ? <Loader2 size={12} className="animate-spin" /> : <Video size={12} />}
            生成视频
          </button>
          <button type="button" className={button} onClick={() => onSendToVideo(shot, index)}>
            <Film size={12} />
            发送到 AI 视频节点
          </button>
          <button type="button" className={button} onClick={() => onSequence(shot)}>
            <Layers size={12} />
            生成分镜序列
          </button>
          <button type="button" className={button} onClick={() => services.current.deleteShot(shot.id)}>
            <Trash2 size={12} />
            删除镜头
          </button>
        </div>
      </div>
    </div>
  );
}

// Rows out of view skip layout and paint, so typing into one shot costs the same in a long list.
const LIST_ITEM_STYLE = { contentVisibility: "auto", containIntrinsicSize: "auto 260px" } as const;

/** A list-view row with the insert button under it, memoised like the row. */
function ShotListItemView(props: ShotRowProps) {
  const services = useRowServices();
  return (
    <div className="flex flex-col gap-1" style={LIST_ITEM_STYLE}>
      <ShotRowView {...props} />
      <button
        type="button"
        className="mx-auto flex items-center gap-1 rounded px-2 py-0.5 text-[10px] opacity-50 hover:opacity-100"
        title="在此处插入空白镜头"
        onMouseDown={(e) => e.stopPropagation()}
        onClick={() => services.current.insertAfter(props.index)}
      >
        <Plus size={10} />
        插入空白镜头
      </button>
    </div>
  );
}

export const ShotListItem = memo(ShotListItemView, sameRowInputs);
