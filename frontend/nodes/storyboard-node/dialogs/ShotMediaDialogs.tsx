// The Kling and Wan 2.6 dialogs a shot row opens, attached inline to the node. Chosen files are
// kept as stored-file records, so the shot stays a plain record that saves and reloads.
import { useEffect, useState } from "react";
import type { ModelConfig } from "../../../common/modelConfig";
import type { LibraryEntry } from "../../../editor/types";
import { DEFAULT_BASE_URL } from "../../../generation/endpoints";
import { loadStoredFile, saveStoredFile } from "../../../media/storedFile";
import { AudioSegmentPicker } from "../../../ui/AudioSegmentPicker";
import { KlingImageUpload, KlingSubjectPicker, KlingVideoUpload } from "../../generation/controls/dialogs";
import type { KlingImageItem } from "../../generation/controls/dialogs";
import type { StoryboardShot } from "../shots";
import { shotChoice } from "../views/shotRules";
import type { ShotDialog } from "../views/rowContext";

export interface ShotMediaDialogsProps {
  isDark: boolean;
  open: { kind: ShotDialog; shot: StoryboardShot } | null;
  audio: { shot: StoryboardShot; file: File } | null;
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  klingSubjectLibrary: readonly LibraryEntry[];
  openSubjectLibrary?: () => void;
  updateShot(shotId: string, patch: Partial<StoryboardShot>): void;
  onClose(): void;
  onAudioClose(): void;
}

/** The shot model's credential and base (the default relay when its entry has none). */
export function shotCredential(shot: StoryboardShot, configs: readonly ModelConfig[], globalApiKey: string): { apiKey: string; baseUrl: string } {
  const entry = configs.find((c) => c.id === shotChoice(shot).model);
  return { apiKey: entry?.key || globalApiKey, baseUrl: (entry?.url || DEFAULT_BASE_URL).replace(/\/+$/, "") };
}

const failed = (what: string) => (e: unknown) => {
  console.error(`[StoryboardNode] ${what}:`, e);
  window.alert(`${what}: ${e instanceof Error ? e.message : String(e)}`);
};

export function ShotMediaDialogs(props: ShotMediaDialogsProps) {
  const { isDark, open, audio, updateShot, onClose } = props;
  const [videoFile, setVideoFile] = useState<File | null>(null);
  const shot = open?.shot;
  const storedVideo = open?.kind === "kling-video" ? shot?.klingVideoFile : undefined;

  useEffect(() => {
    let live = true;
    setVideoFile(null);
    if (storedVideo) {
      loadStoredFile(storedVideo)
        .then((file) => live && setVideoFile(file))
        .catch(failed("读取参考视频失败"));
    }
    return () => {
      live = false;
    };
  }, [storedVideo]);

  const credential = shot ? shotCredential(shot, props.apiConfigs, props.globalApiKey) : { apiKey: "", baseUrl: DEFAULT_BASE_URL };
  return (
    <>
      {open?.kind === "kling-subjects" &&
        shot &&
        (props.klingSubjectLibrary.length > 0 ? (
          <KlingSubjectPicker
            isOpen
            isDark={isDark}
            attachMode="inline"
            klingSubjectLibrary={[...props.klingSubjectLibrary]}
            selectedSubjects={shot.klingSubjects ?? []}
            onClose={onClose}
            onConfirm={(ids) => {
              updateShot(shot.id, { klingSubjects: ids });
              onClose();
            }}
            onCreateSubject={() => {
              onClose();
              props.openSubjectLibrary?.();
            }}
          />
        ) : (
          <div className={`absolute inset-x-4 top-16 z-50 rounded-lg border p-3 text-xs shadow-xl ${isDark ? "border-zinc-700 bg-zinc-900" : "border-zinc-200 bg-white"}`} onMouseDown={(e) => e.stopPropagation()}>
            <div className="mb-1 font-medium">可灵主体选择</div>
            <p className="mb-2 opacity-80">当前没有可用的主体库，请先创建主体。</p>
            <div className="flex justify-end gap-2">
              {props.openSubjectLibrary && (
                <button
                  type="button"
                  className="rounded bg-sky-600 px-2 py-1 text-white"
                  onClick={() => {
                    onClose();
                    props.openSubjectLibrary?.();
                  }}
                >
                  创建主体
                </button>
              )}
              <button type="button" className="rounded px-2 py-1" onClick={onClose}>
                关闭
              </button>
            </div>
          </div>
        ))}
      {open?.kind === "kling-video" && shot && (
        <KlingVideoUpload
          isOpen
          isDark={isDark}
          attachMode="inline"
          maxDuration={10}
          currentVideoFile={videoFile}
          apiKey={credential.apiKey}
          baseUrl={credential.baseUrl}
          onClose={onClose}
          onConfirm={(file, start, end, url, referType, keepSound) => {
            saveStoredFile(file)
              .then((record) => {
                updateShot(shot.id, {
                  klingVideoFile: record,
                  klingVideoSegment: { startTime: start, endTime: end },
                  klingVideoUrl: url ?? "",
                  klingVideoReferType: referType || "base",
                  klingVideoKeepSound: keepSound || "yes",
                });
                onClose();
              })
              .catch(failed("保存参考视频失败"));
          }}
        />
      )}
      {open?.kind === "kling-images" && shot && (
        <KlingImageUpload
          isOpen
          isDark={isDark}
          attachMode="inline"
          currentImages={(shot.klingImages ?? []).map((i) => ({ url: i.url }))}
          apiKey={credential.apiKey}
          baseUrl={credential.baseUrl}
          onChange={() => undefined}
          onClose={onClose}
          onConfirm={(list: KlingImageItem[]) => {
            updateShot(shot.id, { klingImages: list.map((i) => ({ url: i.url })) });
            onClose();
          }}
        />
      )}
      {audio && (
        <AudioSegmentPicker
          isOpen
          isDark={isDark}
          audioFile={audio.file}
          minDuration={3}
          maxDuration={15}
          onClose={props.onAudioClose}
          onConfirm={(start, end) => {
            saveStoredFile(audio.file)
              .then((record) => {
                updateShot(audio.shot.id, { wan26AudioConfig: "upload", wan26AudioFile: record, wan26AudioSegment: { startTime: start, endTime: end } });
                props.onAudioClose();
              })
              .catch(failed("保存音频失败"));
          }}
        />
      )}
    </>
  );
}
