// The relight panel: where the light comes from (six fixed places or a free spot on a sphere),
// how hard, how bright and what colour it is. Confirming sends the setting and its summary.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { dispatchFrameEvent } from "../../../editor/events";
import {
  buildLightingSummary, easeToward, FIXED_POSITIONS, markerLook, projectLight, readLighting, samePosition, spherePosition, targetPosition,
  type FixedDirection, type LightingSettings, type LightPosition,
} from "./lighting";
import type { RelightPanelProps } from "./toolProps";

export { buildLightingSummary } from "./lighting";
export type { LightingSettings } from "./lighting";

const DIRECTION_BUTTONS: { dir: FixedDirection; label: string; icon: string }[] = [
  { dir: "top", label: "顶光", icon: "↑" },
  { dir: "front", label: "正面", icon: "●" },
  { dir: "right", label: "右侧", icon: "→" },
  { dir: "left", label: "左侧", icon: "←" },
  { dir: "back", label: "背光", icon: "○" },
  { dir: "bottom", label: "底光", icon: "↓" },
];
const SPHERE_HEIGHT = 256;
const MERIDIANS = 12;
const PARALLELS = 7;

export interface LightControlPanelProps {
  settings: LightingSettings;
  onChange(settings: LightingSettings): void;
  isDark: boolean;
  onClose(): void;
  nodeId: string;
}

/** The drawn light glides toward its target, one 15 % step per frame. */
function useGlide(x: number, y: number, z: number): LightPosition {
  const [shown, setShown] = useState<LightPosition>(FIXED_POSITIONS.top);
  const shownRef = useRef(shown);
  useEffect(() => {
    const target = { x, y, z };
    let frame = 0;
    const step = () => {
      const next = easeToward(shownRef.current, target);
      shownRef.current = next;
      setShown(next);
      if (!samePosition(next, target)) frame = requestAnimationFrame(step);
    };
    if (!samePosition(shownRef.current, target)) frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [x, y, z]);
  return shown;
}

function Sphere({ settings, onMove, isDark }: { settings: LightingSettings; onMove(position: LightPosition): void; isDark: boolean }) {
  const areaRef = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: SPHERE_HEIGHT });
  const target = targetPosition(settings);
  const shown = useGlide(target.x, target.y, target.z);

  useEffect(() => {
    const el = areaRef.current;
    if (!el) return;
    const measure = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);

  // The drag follows the pointer outside the area until the button is released.
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!e.currentTarget.hasPointerCapture(e.pointerId)) return;
    const box = e.currentTarget.getBoundingClientRect();
    onMove(spherePosition(e.clientX - (box.left + box.width / 2), e.clientY - (box.top + box.height / 2), box.width, box.height, e.shiftKey));
  };

  const r = Math.max(1, Math.min(size.width, size.height) / 2 - 20);
  const cx = size.width / 2;
  const cy = size.height / 2;
  const scaleToPx = r / 80;
  const at = projectLight(shown, settings.brightness);
  const { size: s, glow } = markerLook(settings.brightness);
  const mx = cx + at.left * scaleToPx;
  const my = cy + at.top * scaleToPx;
  const line = isDark ? "rgba(255,255,255,0.18)" : "rgba(0,0,0,0.15)";
  const beamLength = Math.hypot(mx - cx, my - cy);
  const beamAngle = Math.atan2(cy - my, cx - mx);
  const b = settings.brightness;

  return (
    <div
      ref={areaRef}
      className="relative w-full cursor-crosshair touch-none select-none overflow-hidden rounded-lg"
      style={{ height: SPHERE_HEIGHT, background: isDark ? "#18181b" : "#f4f4f5" }}
      data-testid="relight-sphere"
      onPointerDown={(e) => e.currentTarget.setPointerCapture(e.pointerId)}
      onPointerMove={move}
      onPointerUp={(e) => e.currentTarget.releasePointerCapture(e.pointerId)}
    >
      <svg className="pointer-events-none absolute inset-0" width={size.width} height={size.height}>
        <circle cx={cx} cy={cy} r={r} fill="none" stroke={line} />
        {Array.from({ length: MERIDIANS }, (_, i) => (
          <ellipse key={`m${i}`} cx={cx} cy={cy} rx={Math.abs(Math.cos((i * Math.PI) / MERIDIANS)) * r} ry={r} fill="none" stroke={line} />
        ))}
        {Array.from({ length: PARALLELS }, (_, i) => {
          const lat = -Math.PI / 2 + ((i + 1) * Math.PI) / (PARALLELS + 1);
          return <ellipse key={`p${i}`} cx={cx} cy={cy + Math.sin(lat) * r} rx={Math.cos(lat) * r} ry={Math.cos(lat) * r * 0.25} fill="none" stroke={line} />;
        })}
      </svg>
      <span className="pointer-events-none absolute left-1/2 top-1 -translate-x-1/2 text-[10px] opacity-60">▲</span>
      <span className="pointer-events-none absolute bottom-1 left-1/2 -translate-x-1/2 text-[10px] opacity-60">▼</span>
      <span className="pointer-events-none absolute left-1 top-1/2 -translate-y-1/2 text-[10px] opacity-60">◀</span>
      <span className="pointer-events-none absolute right-1 top-1/2 -translate-y-1/2 text-[10px] opacity-60">▶</span>
      <span className="pointer-events-none absolute left-1/2 top-1/2 -translate-x-1/2 -translate-y-1/2 text-lg opacity-70">📷</span>
      <div
        className="pointer-events-none absolute origin-left"
        style={{
          left: mx, top: my - s / 4, width: beamLength, height: s / 2, transform: `rotate(${beamAngle}rad)`, transformOrigin: `0 ${s / 4}px`,
          opacity: b / 150,
          background: `linear-gradient(90deg, transparent, ${hexAlpha(settings.color, b / 200)}, transparent)`,
        }}
      />
      <div
        className="pointer-events-none absolute rounded-full"
        data-testid="relight-marker"
        style={{
          left: mx - s / 2, top: my - s / 2, width: s, height: s,
          transform: `scale(${at.scale})`, opacity: at.opacity, background: settings.color,
          boxShadow: `0 0 ${glow}px ${settings.color}, 0 0 ${glow / 2}px ${settings.color}`,
          filter: settings.hardness === "soft" ? "blur(6px)" : undefined,
        }}
      />
    </div>
  );
}

/** The colour with an alpha, for the beam's peak. */
function hexAlpha(color: string, alpha: number): string {
  const m = /^#([0-9a-f]{6})$/i.exec(color);
  if (!m) return color;
  const n = parseInt(m[1] ?? "", 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${Math.max(0, Math.min(1, alpha))})`;
}

export function LightControlPanel({ settings, onChange, isDark, onClose, nodeId }: LightControlPanelProps) {
  const set = (patch: Partial<LightingSettings>) => onChange({ ...settings, ...patch });
  const chooseFixed = (dir: FixedDirection) => {
    const { customPosition: _dropped, ...rest } = settings;
    onChange({ ...rest, direction: dir, isActive: true });
  };
  const confirm = () => {
    const prompt = buildLightingSummary(settings);
    dispatchFrameEvent("lightingConfirmed", { nodeId, settings, prompt, timestamp: Date.now() });
    console.log("[LightControlPanel] 灯光已确定:", settings, prompt);
    onClose();
  };
  const currentName = DIRECTION_BUTTONS.find((d) => d.dir === settings.direction)?.label;
  const surface = isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-800 border-zinc-200";
  const chip = (on: boolean) => `rounded-md border px-1 py-1 text-[11px] ${on ? "border-amber-400 bg-amber-400/20" : isDark ? "border-zinc-700 hover:bg-zinc-800" : "border-zinc-200 hover:bg-zinc-100"}`;
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

  return (
    <div className={`w-72 rounded-xl border p-3 text-xs shadow-xl ${surface}`} data-testid="relight-panel" onMouseDown={stop} onPointerDown={stop} onClick={stop} onWheel={stop}>
      <div className="flex items-center justify-between">
        <span className="font-medium">重打光</span>
        <button
          type="button"
          role="switch"
          aria-checked={settings.isActive}
          className={`h-5 w-9 rounded-full transition-colors ${settings.isActive ? "bg-amber-400" : isDark ? "bg-zinc-700" : "bg-zinc-300"}`}
          onClick={() => set({ isActive: !settings.isActive })}
        >
          <span className={`block h-4 w-4 rounded-full bg-white transition-transform ${settings.isActive ? "translate-x-4" : "translate-x-0.5"}`} />
        </button>
      </div>
      {settings.isActive && (
        <div className="mt-3 flex flex-col gap-3">
          <div>
            <div className="mb-1 flex justify-between">
              <span>快速选择</span>
              {currentName && <span className="opacity-70">{currentName}</span>}
            </div>
            <div className="grid grid-cols-3 gap-1">
              {DIRECTION_BUTTONS.map(({ dir, label, icon }) => (
                <button key={dir} type="button" className={chip(settings.direction === dir)} onClick={() => chooseFixed(dir)}>
                  {icon} {label}
                </button>
              ))}
            </div>
          </div>
          <div>
            <Sphere settings={settings} isDark={isDark} onMove={(customPosition) => set({ direction: "custom", isActive: true, customPosition })} />
            <div className="mt-1 flex justify-between text-[10px] opacity-70">
              <span>按住拖动改变光线方向</span>
              {settings.direction === "custom" && <span>自由模式</span>}
            </div>
          </div>
          <label className="flex flex-col gap-1">
            <span className="flex justify-between">
              <span>光强</span>
              <span>{settings.brightness}%</span>
            </span>
            <input
              type="range"
              min={0}
              max={100}
              value={settings.brightness}
              aria-label="光强"
              style={{ accentColor: settings.color, background: `linear-gradient(90deg, ${settings.color} ${settings.brightness}%, transparent ${settings.brightness}%)` }}
              onChange={(e) => set({ brightness: Number(e.target.value) })}
            />
          </label>
          <div>
            <div className="mb-1">光质</div>
            <div className="grid grid-cols-2 gap-1">
              <button type="button" className={chip(settings.hardness === "soft")} onClick={() => set({ hardness: "soft" })}>◐ 柔光</button>
              <button type="button" className={chip(settings.hardness === "hard")} onClick={() => set({ hardness: "hard" })}>◉ 硬光</button>
            </div>
          </div>
          <div className="flex items-center justify-between">
            <span>颜色</span>
            <span className="flex items-center gap-2">
              <input type="color" aria-label="颜色" value={settings.color} onChange={(e) => set({ color: e.target.value })} className="h-6 w-8 cursor-pointer" />
              <span className="font-mono">{settings.color.toUpperCase()}</span>
            </span>
          </div>
          <button type="button" className="rounded-md bg-amber-500 py-1.5 text-white hover:bg-amber-600" onClick={confirm}>确定</button>
        </div>
      )}
    </div>
  );
}

export default function RelightPanel({ nodeId, settings, isDark, onChange, onClose }: RelightPanelProps) {
  return (
    <LightControlPanel
      nodeId={nodeId}
      settings={readLighting(settings)}
      isDark={isDark}
      onChange={(next) => onChange(next as unknown as Record<string, unknown>)}
      onClose={onClose}
    />
  );
}
