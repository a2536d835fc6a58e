// TEMPORARY stand-in until the full player lands: the same props, a plain audio element.
import type { ReactElement } from "react";

export interface AudioPlayerProps {
  audioUrl: string;
  isDark: boolean;
  title?: string;
  onDownload?: () => Promise<void>;
  onDownloadAsMp3?: () => void;
  className?: string;
  initialDuration?: number;
  showToast?: (message: string, kind: "success" | "error") => void;
}

export function AudioPlayer({ audioUrl, title, className }: AudioPlayerProps): ReactElement {
  return (
    <div className={className} data-audio-player={audioUrl}>
      {title && <div className="text-xs">{title}</div>}
      <audio src={audioUrl} preload="metadata" crossOrigin="anonymous" controls>您的浏览器不支持音频播放</audio>
    </div>
  );
}
