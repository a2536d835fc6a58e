import { Download, Pause, Play, Volume2, VolumeX } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { downloadAudio, urlSuffix } from "./audioDownload";

export interface AudioPlayerProps {
  audioUrl: string;
  isDark: boolean;
  title?: string;
  onDownload?: () => Promise<unknown>;
  onDownloadAsMp3?: () => void;
  className?: string;
  initialDuration?: number;
  showToast?: (message: string, kind: "success" | "error") => void;
}

const KNOWN_SUFFIXES = new Set(["mp3", "wav", "ogg", "m4a", "aac", "flac", "webm"]);
const SAVE_BY_HAND_TOAST = "音频下载失败，请右键点击播放器保存";
const SAVE_BY_HAND_ALERT = '音频下载失败，请右键点击播放器选择"另存为"';

/** m:ss; "0:00" for anything that is not a non-negative number. */
export function playerClock(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

// The player sits inside canvas nodes: presses and clicks stay with it.
const stop = (event: ReactMouseEvent) => event.stopPropagation();

export function AudioPlayer({ audioUrl, isDark, title, onDownload, onDownloadAsMp3, className = "", initialDuration, showToast }: AudioPlayerProps) {
  const audioRef = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(initialDuration ?? 0);
  const [volume, setVolume] = useState(1);
  const [muted, setMuted] = useState(false);
  const volumeBeforeMute = useRef(1);

  const notify = useCallback(
    (message: string, kind: "success" | "error") => {
      if (showToast) showToast(message, kind);
      else window.alert(message);
    },
    [showToast],
  );

  useEffect(() => {
    const audio = audioRef.current;
    // Streams without a known kind may not start loading on preload alone.
    if (audio && audioUrl && !KNOWN_SUFFIXES.has(urlSuffix(audioUrl))) audio.load();
  }, [audioUrl]);

  useEffect(() => {
    const audio = audioRef.current;
    if (!audio) return;
    audio.volume = volume;
    audio.muted = muted;
  }, [volume, muted]);

  const readDuration = useCallback(() => {
    const d = audioRef.current?.duration;
    if (typeof d === "number" && Number.isFinite(d)) setDuration(d);
    else if (initialDuration && initialDuration > 0) setDuration(initialDuration);
  }, [initialDuration]);

  const togglePlay = useCallback(() => {
    const audio = audioRef.current;
    if (!audio) return;
    if (playing) {
      audio.pause();
      setPlaying(false);
      return;
    }
    setPlaying(true);
    audio.play().catch((e: unknown) => {
      console.error("[AudioPlayer] 播放失败:", e);
      setPlaying(false);
    });
  }, [playing]);

  const seek = (value: number) => {
    if (audioRef.current) audioRef.current.currentTime = value;
    setCurrentTime(value);
  };

  const toggleMute = () => {
    if (muted) {
      setVolume(volumeBeforeMute.current > 0 ? volumeBeforeMute.current : 0.5);
      setMuted(false);
    } else {
      volumeBeforeMute.current = volume;
      setMuted(true);
    }
  };

  const changeVolume = (value: number) => {
    volumeBeforeMute.current = value;
    setVolume(value);
    setMuted(value === 0);
  };

  const download = async () => {
    if (onDownload) {
      try {
        await onDownload();
        notify("音频下载成功", "success");
      } catch (e) {
        console.error("[AudioPlayer] 下载失败:", e);
        notify("音频下载失败", "error");
      }
      return;
    }
    if (!audioUrl) return;
    const outcome = await downloadAudio(audioUrl, title);
    if (outcome === "saved") notify("音频下载成功", "success");
    else if (outcome === "started") notify("音频下载已开始", "success");
    else if (outcome === "failed") {
      if (showToast) showToast(SAVE_BY_HAND_TOAST, "error");
      else window.alert(SAVE_BY_HAND_ALERT);
    }
  };

  const shownVolume = muted ? 0 : volume;
  const played = duration > 0 ? Math.min(100, (currentTime / duration) * 100) : 0;
  const track = isDark ? "#3f3f46" : "#d4d4d8";
  const button = `flex h-7 w-7 shrink-0 items-center justify-center rounded-full ${isDark ? "text-zinc-200 hover:bg-zinc-700" : "text-zinc-700 hover:bg-zinc-200"}`;

  return (
    <div
      data-testid="audio-player"
      className={`flex flex-col gap-1 rounded-lg px-2 py-1.5 text-xs ${isDark ? "bg-zinc-800 text-zinc-200" : "bg-zinc-100 text-zinc-700"} ${className}`}
      onMouseDown={stop}
      onClick={stop}
      onDoubleClick={stop}
    >
      {title ? <div className="truncate font-medium">{title}</div> : null}
      <audio
        ref={audioRef}
        src={audioUrl}
        preload="metadata"
        crossOrigin="anonymous"
        onLoadedMetadata={readDuration}
        onCanPlay={readDuration}
        onDurationChange={readDuration}
        onTimeUpdate={() => setCurrentTime(audioRef.current?.currentTime ?? 0)}
        onEnded={() => setPlaying(false)}
        onError={() => {
          console.error("[AudioPlayer] 音频加载失败:", audioUrl);
          setPlaying(false);
        }}
      >
        您的浏览器不支持音频播放
      </audio>
      <div className="flex items-center gap-1.5">
        <button type="button" className={button} title={playing ? "暂停" : "播放"} onMouseDown={stop} onClick={(e) => (stop(e), togglePlay())}>
          {playing ? <Pause size={14} /> : <Play size={14} />}
        </button>
        <span data-testid="audio-player-time" className="tabular-nums">{playerClock(currentTime)}</span>
        <input
          type="range"
          aria-label="进度"
          min={0}
          max={duration > 0 ? duration : 0}
          step="any"
          value={Math.min(currentTime, duration > 0 ? duration : 0)}
          onMouseDown={stop}
          onChange={(e) => seek(Number(e.target.value))}
          className="h-1 min-w-0 flex-1 cursor-pointer appearance-none rounded"
          style={{ background: `linear-gradient(to right, #3b82f6 ${played}%, ${track} ${played}%)` }}
        />
        <span data-testid="audio-player-duration" className="tabular-nums">{playerClock(duration)}</span>
        <button type="button" className={button} title={muted ? "取消静音" : "静音"} onMouseDown={stop} onClick={(e) => (stop(e), toggleMute())}>
          {muted || volume === 0 ? <VolumeX size={14} /> : <Volume2 size={14} />}
        </button>
        <input
          type="range"
          aria-label="音量"
          min={0}
          max={1}
          step={0.1}
          value={shownVolume}
          onMouseDown={stop}
          onChange={(e) => changeVolume(Number(e.target.value))}
          className="h-1 w-14 cursor-pointer"
        />
        <button type="button" className={button} title="下载音频" onMouseDown={stop} onClick={(e) => (stop(e), void download())}>
          <Download size={14} />
        </button>
        {onDownloadAsMp3 ? (
          <button type="button" className={`${button} w-auto px-1.5 font-semibold`} title="转为 MP3 并下载" onMouseDown={stop} onClick={(e) => (stop(e), onDownloadAsMp3())}>
            MP3
          </button>
        ) : null}
      </div>
    </div>
  );
}
