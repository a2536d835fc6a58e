// The multi-angle panel: where the camera should stand for a re-shot of the node's picture.
import { RotateCcw, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { AngleCube } from "./AngleCube";
import {
  cameraCubeTransform, cameraOffset, distanceLabel, ORBIT, orbitMeridians, orbitParallels, readMultiAngle, resetAngles, sceneSide,
  subjectCubeTransform, withSlider, CUBE_SIZE, type MultiAngleConfig, type SceneMode, type Slider, type ViewMode,
} from "./multiAngle";
import type { MultiAngleProps } from "./toolProps";

const HELP: Readonly<Record<ViewMode, string>> = {
  subject: "主体模式：立方体仅作示意；请用下方滑杆调整机位，数值与「摄像头」一致。",
  camera: "摄像头模式：中心场景图会随「缩放」滑杆变大/变小；立体方块相机沿轨道示意机位；方向键与滑杆微调，摘要将写入生图提示词。",
};

interface PreviewProps {
  config: MultiAngleConfig;
  imageUrl?: string;
  isDark: boolean;
}

export function SubjectCubePreview({ config, imageUrl, isDark }: PreviewProps) {
  const face = isDark ? "border-zinc-600 bg-zinc-800/90 text-zinc-200" : "border-zinc-300 bg-zinc-50/90 text-zinc-700";
  const label = (t: string) => <span className="text-sm">{t}</span>;
  return (
    <div className="flex items-center justify-center" style={{ height: 220, perspective: 900 }} data-testid="subject-cube-preview">
      <AngleCube
        size={CUBE_SIZE}
        transform={subjectCubeTransform(config)}
        faceClass={face}
        faces={{
          front: imageUrl ? <img src={imageUrl} alt="" className="h-full w-full object-cover" draggable={false} /> : label("前"),
          back: label("后"), right: label("右"), left: label("左"), top: label("顶"), bottom: label("底"),
        }}
      />
    </div>
  );
}

export function CameraOrbitPreview({ config, imageUrl, isDark }: PreviewProps) {
  const { cx, cy, r, width, height } = ORBIT;
  const side = sceneSide(config.scale);
  const cam = cameraOffset(config.rotation, config.tilt);
  const line = isDark ? "rgba(161,161,170,0.35)" : "rgba(113,113,122,0.35)";
  const face = "border-sky-300 bg-sky-500/80";
  const blank = <span />;
  return (
    <div className="relative mx-auto" style={{ width, height }} data-testid="camera-orbit-preview">
      <svg width={width} height={height} className="absolute inset-0">
        <circle cx={cx} cy={cy} r={r} fill="none" stroke={line} />
        {orbitMeridians().map((e, i) => <ellipse key={`m${i}`} {...e} fill="none" stroke={line} strokeWidth={0.6} />)}
        {orbitParallels().map((e, j) => <ellipse key={`p${j}`} {...e} fill="none" stroke={line} strokeWidth={0.6} />)}
        <line x1={cx} y1={cy} x2={cx + cam.x * 0.48} y2={cy + cam.y * 0.48} stroke="#38bdf8" strokeDasharray="4 3" />
      </svg>
      <div
        className={`absolute flex items-center justify-center overflow-hidden rounded border text-xs ${isDark ? "border-zinc-600 bg-zinc-800 text-zinc-300" : "border-zinc-300 bg-white text-zinc-600"}`}
        style={{ width: side, height: side, left: cx - side / 2, top: cy - side / 2 }}
        data-testid="camera-orbit-scene"
      >
        {imageUrl ? <img src={imageUrl} alt="" className="h-full w-full object-cover" draggable={false} /> : "场景"}
      </div>
      <div className="absolute" style={{ left: cx + cam.x - 17, top: cy + cam.y - 17, perspective: 300 }} data-testid="camera-orbit-camera">
        <AngleCube size={34} transform={cameraCubeTransform(config.rotation, config.tilt)} faceClass={face} faces={{ front: blank, back: blank, right: blank, left: blank, top: blank, bottom: blank }} />
      </div>
    </div>
  );
}

const SLIDERS: readonly { key: Slider; label: string; min: number; max: number; step: number }[] = [
  { key: "rotation", label: "旋转", min: 0, max: 360, step: 1 },
  { key: "tilt", label: "倾斜", min: -90, max: 90, step: 1 },
  { key: "scale", label: "缩放", min: 0.5, max: 2, step: 0.05 },
];

export default function MultiAnglePanel({ config: stored, isDark = false, previewImageUrl, onChange, onConfirm, onClose }: MultiAngleProps) {
  const [config, setConfig] = useState(() => readMultiAngle(stored));
  // The node's setting may change elsewhere (undo, another panel): the panel follows it.
  const storedKey = JSON.stringify(stored);
  useEffect(() => setConfig(readMultiAngle(JSON.parse(storedKey) as unknown)), [storedKey]);

  const rootRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const away = (e: MouseEvent) => {
      const t = e.target;
      if (!(t instanceof Element) || rootRef.current?.contains(t)) return;
      // The dial toggles the panel on its own.
      if (t.closest('[data-toolbar-action="multiAngle"]')) return;
      closeRef.current();
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, []);

  const edit = (next: MultiAngleConfig) => {
    setConfig(next);
    onChange({ ...next });
  };
  const view: ViewMode = config.viewMode ?? "subject";
  const scene: SceneMode = config.sceneMode ?? "character";
  const tone = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-800";
  const pill = (on: boolean) => `flex-1 rounded-md px-2 py-1 text-xs ${on ? "bg-sky-500 text-white" : isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`;
  const shown = (key: Slider) => (key === "scale" ? distanceLabel(config.scale) : `${Math.round(config[key])}°`);

  return (
    <div
      ref={rootRef}
      className={`w-[300px] rounded-xl border p-3 shadow-xl ${tone}`}
      data-testid="multi-angle-panel"
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <div className="mb-2 flex items-center gap-2">
        <span className="flex-1 text-sm font-semibold">多角度</span>
        <button type="button" title="重置角度" aria-label="重置角度" className="rounded p-1 hover:bg-zinc-500/20" onClick={() => edit(resetAngles(config))}>
          <RotateCcw className="h-4 w-4" />
        </button>
        <button type="button" title="关闭" aria-label="关闭" className="rounded p-1 hover:bg-zinc-500/20" onClick={onClose}>
          <X className="h-4 w-4" />
        </button>
      </div>
      <button
        type="button"
        className={`mb-2 w-full rounded-md px-2 py-1.5 text-xs ${config.isActive ? "bg-emerald-500 text-white" : isDark ? "bg-zinc-800 text-zinc-400" : "bg-zinc-100 text-zinc-500"}`}
        onClick={() => edit({ ...config, isActive: !config.isActive })}
      >
        {config.isActive ? "已启用" : "已禁用 · 不生效机位提示词"}
      </button>
      <div className="mb-2 flex gap-1">
        {(["subject", "camera"] as const).map((v) => (
          <button key={v} type="button" className={pill(view === v)} onClick={() => edit({ ...config, viewMode: v, isActive: true })}>
            {v === "subject" ? "主体" : "摄像头"}
          </button>
        ))}
      </div>
      {view === "subject" ? <SubjectCubePreview config={config} imageUrl={previewImageUrl} isDark={isDark} /> : <CameraOrbitPreview config={config} imageUrl={previewImageUrl} isDark={isDark} />}
      <p className={`mb-2 text-[11px] leading-snug ${isDark ? "text-zinc-400" : "text-zinc-500"}`}>{HELP[view]}</p>
      {SLIDERS.map((s) => (
        <label key={s.key} className="mb-1.5 flex items-center gap-2 text-xs">
          <span className="w-8 shrink-0">{s.label}</span>
          <input
            type="range"
            aria-label={s.label}
            min={s.min}
            max={s.max}
            step={s.step}
            value={config[s.key]}
            className="flex-1"
            onChange={(e) => edit(withSlider(config, s.key, Number(e.currentTarget.value)))}
          />
          <span className="w-16 shrink-0 text-right tabular-nums">{shown(s.key)}</span>
        </label>
      ))}
      <div className="mb-3 mt-2 flex gap-1">
        {(["character", "architecture"] as const).map((m) => (
          <button key={m} type="button" className={pill(scene === m)} onClick={() => edit({ ...config, sceneMode: m, isActive: true })}>
            {m === "character" ? "通用" : "建筑/室内"}
          </button>
        ))}
      </div>
      <div className="flex justify-end gap-2">
        <button type="button" className={`rounded-md px-3 py-1 text-xs ${isDark ? "bg-zinc-800" : "bg-zinc-100"}`} onClick={onClose}>
          取消
        </button>
        <button
          type="button"
          className="rounded-md bg-sky-500 px-3 py-1 text-xs text-white hover:bg-sky-600"
          onClick={() => {
            onChange({ ...config });
            onConfirm({ ...config });
            onClose();
          }}
        >
          立即使用
        </button>
      </div>
    </div>
  );
}
