// Render presets: one active preset, read through getters, switched by the page's network load.
export type PresetName = "quality-first" | "balanced" | "speed-first";

export interface PerformancePreset {
  enableRenderQuality: boolean;
  enableConnectionAnimations: boolean;
  tinyZoomThreshold: number;
  overscanBuffer: number;
  edgeUpdateThrottle: number;
  nodePositionCommitDelay: number;
}

export const PERFORMANCE_PRESETS: Readonly<Record<PresetName, Readonly<PerformancePreset>>> = Object.freeze({
  "quality-first": { enableRenderQuality: true, enableConnectionAnimations: true, tinyZoomThreshold: 0.1, overscanBuffer: 500, edgeUpdateThrottle: 8, nodePositionCommitDelay: 50 },
  balanced: { enableRenderQuality: true, enableConnectionAnimations: true, tinyZoomThreshold: 0.15, overscanBuffer: 500, edgeUpdateThrottle: 16, nodePositionCommitDelay: 80 },
  "speed-first": { enableRenderQuality: true, enableConnectionAnimations: false, tinyZoomThreshold: 0.25, overscanBuffer: 100, edgeUpdateThrottle: 32, nodePositionCommitDelay: 80 },
});

export const PRESET_NAMES = Object.keys(PERFORMANCE_PRESETS) as PresetName[];

export const VIEWPORT_CONFIG = Object.freeze({ OVERSCAN: 1000, OVERSCAN_INTERACTIVE: 300 });
export const ZOOM_THRESHOLDS = Object.freeze({ TINY: 0.12 });
export const CANVAS_LIMITS = Object.freeze({
  PERF_MODE_THRESHOLD: 50,
  MAX_HISTORY_SIZE: 60,
  DEBOUNCE_DELAY: Object.freeze({ HISTORY_SAVE: 500, STORAGE_SAVE: 1000, CHARACTER_SAVE: 500 }),
});

export const PRESET_CHANGED_EVENT = "performancePresetChanged";

export interface PresetChangedDetail {
  preset: PresetName;
  config?: PerformancePreset;
  isBusy?: boolean;
}

let currentName: PresetName = "speed-first";
let current: PerformancePreset = { ...PERFORMANCE_PRESETS["speed-first"] };

function announce(detail: PresetChangedDetail): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent<PresetChangedDetail>(PRESET_CHANGED_EVENT, { detail }));
}

export const performanceConfig = {
  get: (): PerformancePreset => ({ ...current }),
  getCurrentPreset: (): PresetName => currentName,
  setPreset(name: PresetName): void {
    const row = PERFORMANCE_PRESETS[name];
    if (!row) {
      console.warn("[Performance] Unknown preset:", name);
      return;
    }
    currentName = name;
    current = { ...row };
    console.log(`[Performance] Preset changed to: ${name}`, current);
    announce({ preset: name, config: { ...current } });
  },
  update(patch: Partial<PerformancePreset>): void {
    current = { ...current, ...patch };
    console.log("[Performance] Config updated:", current);
  },
  reset(): void {
    current = { ...PERFORMANCE_PRESETS[currentName] };
    console.log(`[Performance] Config reset to ${currentName} preset`);
  },
  presets: PRESET_NAMES,
};

export const getEnableRenderQuality = () => current.enableRenderQuality;
export const getEnableConnectionAnimations = () => current.enableConnectionAnimations;
export const getTinyZoomThreshold = () => current.tinyZoomThreshold;
export const getOverscanBuffer = () => current.overscanBuffer;
export const getEdgeUpdateThrottle = () => current.edgeUpdateThrottle;
export const getNodePositionCommitDelay = () => current.nodePositionCommitDelay;

/** Test seam: back to the state of a fresh page. */
export function resetPerformanceStoreForTests(): void {
  currentName = "speed-first";
  current = { ...PERFORMANCE_PRESETS["speed-first"] };
}

// ---- network watching ---------------------------------------------------------------------

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export const BUSY_REQUESTS = 3;
export const IDLE_SWITCH_DELAY_MS = 400;

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/** White space after ";base64," in a data URL breaks the fetch of some engines. */
export function cleanDataUrl(url: string): string {
  if (!url.startsWith("data:")) return url;
  const at = url.indexOf(";base64,");
  if (at < 0) return url;
  const head = url.slice(0, at + 8);
  const body = url.slice(at + 8);
  return /\s/.test(body) ? head + body.replace(/\s+/g, "") : url;
}

export class ConnectionLineOptimizer {
  isBusy = false;
  activeRequests = 0;
  lastUpdateTime = Date.now();
  private currentPreset: PresetName = "balanced";
  private idleTimer: unknown = null;

  constructor(private readonly timers: Timers = realTimers) {}

  /** Wraps `target.fetch` so every request that is not a blob read counts while in flight. */
  install(target: { fetch: typeof fetch }): void {
    const original = target.fetch.bind(target);
    target.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      let actual: RequestInfo | URL = input;
      if (typeof input === "string") actual = cleanDataUrl(input);
      const url = requestUrl(actual);
      if (url.startsWith("blob:")) return original(actual, init);
      this.begin();
      let pending: Promise<Response>;
      try {
        pending = original(actual, init);
      } catch (e) {
        this.end();
        throw e;
      }
      return pending.finally(() => this.end());
    };
  }

  getNetworkStatus() {
    return { isBusy: this.isBusy, activeRequests: this.activeRequests, lastUpdateTime: this.lastUpdateTime };
  }

  getCurrentPreset(): PresetName {
    return this.currentPreset;
  }

  pauseConnectionAnimations(): void {
    if (getEnableConnectionAnimations()) performanceConfig.setPreset("speed-first");
  }

  resumeConnectionAnimations(): void {
    if (!this.isBusy) performanceConfig.setPreset(this.currentPreset);
  }

  private begin(): void {
    this.activeRequests += 1;
    this.update();
  }

  private end(): void {
    this.activeRequests = Math.max(0, this.activeRequests - 1);
    this.update();
  }

  private update(): void {
    this.lastUpdateTime = Date.now();
    const busy = this.activeRequests >= BUSY_REQUESTS;
    if (busy === this.isBusy) return;
    this.isBusy = busy;
    if (busy) {
      if (this.idleTimer !== null) this.timers.clearTimeout(this.idleTimer);
      this.idleTimer = null;
      this.switchTo("speed-first");
    } else if (this.idleTimer === null) {
      this.idleTimer = this.timers.setTimeout(() => {
        this.idleTimer = null;
        this.switchTo("balanced");
      }, IDLE_SWITCH_DELAY_MS);
    }
  }

  private switchTo(name: PresetName): void {
    if (this.currentPreset === name) return;
    this.currentPreset = name;
    performanceConfig.setPreset(name);
    announce({ preset: name, isBusy: this.isBusy });
  }
}

// ---- display refresh probe ------------------------------------------------------------------

let frameInterval = 1000 / 60;

/** Averages frame intervals in 0..100 ms; the result is clamped to 4..50 ms. */
export function averageFrameInterval(intervals: readonly number[]): number | null {
  const usable = intervals.filter((d) => d > 0 && d < 100);
  if (usable.length === 0) return null;
  const mean = Math.round((usable.reduce((a, b) => a + b, 0) / usable.length) * 100) / 100;
  return Math.min(50, Math.max(4, mean));
}

export function probeDisplayRefresh(raf: (cb: (t: number) => void) => unknown = (cb) => requestAnimationFrame(cb)): void {
  const intervals: number[] = [];
  let last: number | null = null;
  const step = (t: number) => {
    if (last !== null && t - last > 0 && t - last < 100) intervals.push(t - last);
    last = t;
    if (intervals.length < 10) {
      raf(step);
      return;
    }
    const result = averageFrameInterval(intervals);
    if (result === null) return;
    frameInterval = result;
    if (result < 14) console.log("[DisplayRefreshRate] 检测到高刷屏，帧间隔约", result, "ms");
  };
  raf(step);
}

export const getFrameInterval = () => frameInterval;

/** Connection redraw throttle during drags. */
export const getDragEdgeThrottle = () => Math.min(getEdgeUpdateThrottle(), Math.ceil(frameInterval));

// ---- page-wide instances ----------------------------------------------------------------------

export const connectionLineOptimizer = new ConnectionLineOptimizer();

declare global {
  interface Window {
    performanceConfig?: typeof performanceConfig;
  }
}

let installed = false;
/** Installed once when the page loads, before anything else fetches. */
export function installPerformanceWatching(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.performanceConfig = performanceConfig;
  connectionLineOptimizer.install(window);
  if (typeof requestAnimationFrame === "function") probeDisplayRefresh();
}
