// The thumbnail grid: 2 columns up to 4 shots, 3 up to 9, 4 up to 16, else 5.
import { Loader2 } from "lucide-react";
import { getVideoDisplayUrl } from "../../../media/mediaHosts";
import type { StoryboardShot } from "../shots";
import { gridColumns, shotChoice, shotImages } from "./shotRules";

interface Props {
  shots: readonly StoryboardShot[];
  isDark: boolean;
  onOpenSequence(shot: StoryboardShot): void;
}

export function GridView({ shots, isDark, onOpenSequence }: Props) {
  return (
    <div className="flex flex-col gap-2">
      <div className="text-xs opacity-70">共 {shots.length} 个镜头</div>
      <div className="grid gap-2" style={{ gridTemplateColumns: `repeat(${gridColumns(shots.length)}, minmax(0, 1fr))` }} data-testid="shot-grid">
        {shots.map((shot, i) => {
          const n = shot.scene_index ?? i + 1;
          const images = shotImages(shot);
          const c = shotChoice(shot);
          return (
            <button
              type="button"
              key={shot.id}
              title={shot.description ? `镜头 ${n}: ${shot.description}` : `镜头 ${n}`}
              className={`relative aspect-video overflow-hidden rounded border text-left ${isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-200 bg-zinc-100"}`}
              onClick={() => onOpenSequence(shot)}
            >
              {images.length > 0 ? (
                <div className="flex h-full w-full">
                  {images.map((url, k) => (
                    <img key={k} src={getVideoDisplayUrl(url)} alt="" loading="lazy" className="h-full min-w-0 flex-1 object-cover" />
                  ))}
                </div>
              ) : (
                <div className="flex h-full items-center justify-center text-[10px] opacity-60">镜头 {n}</div>
              )}
              <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{n}</span>
              {shot.status === "generating" && <Loader2 size={14} className="absolute right-1 top-1 animate-spin text-white" />}
              {shot.description && (
                <div className="absolute inset-x-0 bottom-0 bg-black/60 p-1 text-[10px] text-white">
                  <div className="line-clamp-2">{shot.description_zh || shot.description}</div>
                  <div className="opacity-70">
                    {c.model.toUpperCase()} · {c.ratio} · {c.duration}
                  </div>
                </div>
              )}
            </button>
          );
        })}
      </div>
    </div>
  );
}
