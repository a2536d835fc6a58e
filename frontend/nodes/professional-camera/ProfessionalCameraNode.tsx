// The professional camera: four preset tables as cards; a click chooses a card, a second click
// on the chosen one clears it, and every change rewrites the node's cinema prompt.
import { memo, useCallback, useState } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import type { NodeRecord } from "../../common/records";
import { useEditorStore } from "../../editor/context";
import {
  buildCinemaPrompt, CINEMA_APERTURES, CINEMA_CAMERAS, CINEMA_FOCAL_LENGTHS, CINEMA_IMAGE_BASE, CINEMA_LENSES, cinemaConfigOf, type CinemaConfig,
} from "../generation/presets/cinema";

export interface ProfessionalCameraNodeProps {
  node: NodeRecord;
  isDark: boolean;
  updateNode: (id: string, patch: Partial<NodeRecord>) => void;
}

interface Card {
  id: string;
  label: string;
  image?: string;
  detail?: string;
}

function Section({ title, count, cards, chosen, wide, isDark, failed, onFail, onPick }: {
  title: string; count: string; cards: Card[]; chosen: string | null; wide: boolean; isDark: boolean; failed: ReadonlySet<string>; onFail(image: string): void; onPick(id: string): void;
}) {
  return (
    <section className="flex flex-col gap-1">
      <h3 className={`text-xs font-medium ${isDark ? "text-zinc-200" : "text-zinc-700"}`}>
        {title} <span className="opacity-60">{count}</span>
      </h3>
      <div className={`grid gap-1 ${wide ? "grid-cols-3" : "grid-cols-4"}`}>
        {cards.map((card) => {
          const on = card.id === chosen;
          return (
            <button
              key={card.id}
              type="button"
              data-preset-id={card.id}
              aria-pressed={on}
              title={card.detail ? `${card.label}：${card.detail}` : card.label}
              onClick={() => onPick(card.id)}
              className={`flex flex-col items-center gap-0.5 overflow-hidden rounded border p-0.5 text-[10px] leading-tight ${
                on ? "border-amber-400 bg-amber-400/15 text-amber-300" : isDark ? "border-zinc-700 text-zinc-300 hover:border-zinc-500" : "border-zinc-200 text-zinc-700 hover:border-zinc-400"
              }`}
            >
              {card.image && !failed.has(card.image) && (
                <img
                  src={`${CINEMA_IMAGE_BASE}${encodeURIComponent(card.image)}`}
                  alt=""
                  draggable={false}
                  loading="lazy"
                  className="aspect-[8/5] w-full rounded-sm object-cover"
                  onError={() => onFail(card.image!)}
                />
              )}
              <span className="w-full truncate text-center">{card.label}</span>
            </button>
          );
        })}
      </div>
    </section>
  );
}

const CAMERA_CARDS: Card[] = CINEMA_CAMERAS.map((c) => ({ id: c.id, label: c.name, image: c.image }));
const LENS_CARDS: Card[] = CINEMA_LENSES.map((l) => ({ id: l.id, label: l.name, image: l.image, detail: l.characteristics }));
const FOCAL_CARDS: Card[] = CINEMA_FOCAL_LENGTHS.map((f) => ({ id: f.id, label: `${f.value}mm`, detail: f.name }));
const APERTURE_CARDS: Card[] = CINEMA_APERTURES.map((a) => ({ id: a.id, label: a.value, image: a.image, detail: a.name }));

export const ProfessionalCameraNode = memo(function ProfessionalCameraNode({ node, isDark, updateNode }: ProfessionalCameraNodeProps) {
  const config = cinemaConfigOf(node.settings.cinemaConfig);
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());
  const onFail = useCallback((image: string) => setFailed((s) => new Set(s).add(image)), []);
  const pick = (key: keyof CinemaConfig) => (id: string) => {
    const next: CinemaConfig = { ...config, [key]: config[key] === id ? null : id };
    updateNode(node.id, { settings: { ...node.settings, cinemaConfig: next }, content: buildCinemaPrompt(next) });
  };
  const common = { isDark, failed, onFail };
  return (
    <div className="flex h-full flex-col gap-2 overflow-y-auto p-2" data-testid="professional-camera">
      <Section title="摄像机" count={`(${CAMERA_CARDS.length}款)`} cards={CAMERA_CARDS} chosen={config.cameraId} wide onPick={pick("cameraId")} {...common} />
      <Section title="镜头" count={`(${LENS_CARDS.length}款)`} cards={LENS_CARDS} chosen={config.lensId} wide onPick={pick("lensId")} {...common} />
      <Section title="焦段" count={`(${FOCAL_CARDS.length}个)`} cards={FOCAL_CARDS} chosen={config.focalLengthId} wide={false} onPick={pick("focalLengthId")} {...common} />
      <Section title="光圈" count={`(${APERTURE_CARDS.length}个)`} cards={APERTURE_CARDS} chosen={config.apertureId} wide onPick={pick("apertureId")} {...common} />
    </div>
  );
});

/** The body the node frame draws: the node's record from the frame, its writes through the store. */
export function ProfessionalCameraBody({ node, isDark }: NodeBodyProps) {
  const store = useEditorStore();
  return <ProfessionalCameraNode node={node} isDark={isDark} updateNode={store.getState().updateNode} />;
}
