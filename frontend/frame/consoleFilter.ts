// Console noise the page drops: messages about revoked media blobs, local services that are
// expected to be absent, and chatter of the performance managers.

type ConsoleFn = (...args: unknown[]) => void;

function argText(a: unknown): string {
  if (typeof a === "string") return a;
  if (a && typeof a === "object") {
    const m = (a as { message?: unknown }).message;
    if (typeof m === "string") return m;
  }
  try {
    return String(a);
  } catch {
    return "";
  }
}

const has = (t: string, ...parts: string[]) => parts.some((p) => t.includes(p));

const ERROR_RULES: ReadonlyArray<(t: string) => boolean> = [
  (t) => t.includes("blob:http") && has(t, "ERR_FILE_NOT_FOUND", "Failed to fetch", "net::ERR"),
  (t) => has(t, "[AssetStore]", "[useAssetCache]"),
  (t) => has(t, "127.0.0.1:9527", "127.0.0.1:9528", "localhost:9527", "localhost:9528"),
  (t) => t.includes("ERR_CONNECTION_REFUSED"),
  (t) => has(t, "checkLocalCacheServer", "[LocalCache]", "/ping") || (t.includes("404") && t.includes("ping")),
  (t) => has(t, "CORS policy", "Access-Control-Allow-Origin", "has been blocked by CORS", "Access to fetch at"),
  (t) => t.includes("vidu-result.") || (t.includes("aliyuncs.com") && has(t, "infer/tasks", "net::ERR_FAILED")),
  (t) => has(t, "[downloadUrlToLocal]", "[downloadAndGetLocalUrl]") && has(t, "Failed to fetch", "处理失败", "下载失败"),
  (t) => has(t, "Internal React error", "Expected static flag was missing", "Warning: Maximum update depth exceeded"),
  (t) => has(t, "localAssetManager", "auto-download"),
];

export function shouldDropError(args: readonly unknown[]): boolean {
  const joined = args.map(argText).join(" ");
  if (has(joined, "Unable to preventDefault inside passive event listener", "passive event listener invocation")) return true;
  if (joined.includes("preventDefault") && joined.includes("passive")) return true;
  return args.some((a) => {
    const t = argText(a);
    return ERROR_RULES.some((rule) => rule(t));
  });
}

const LOG_RULES: ReadonlyArray<[string, readonly string[] | null]> = [
  ["[Performance]", ["Preset changed", "Config updated", "Config reset", "Global API", "Available presets", "Current preset"]],
  ["[ConnectionLineOptimizer]", ["Connection animations", "Network monitoring", "Network busy", "Network idle", "Auto preset", "User manual preset", "skipping auto switch", "isBusy"]],
  ["[NodeRenderOptimizer]", null],
  ["[PerformanceOptimizationManager]", ["Node render state changed", "Quality level", "Node content"]],
];

export function shouldDropLog(args: readonly unknown[]): boolean {
  const t = args.map((a) => String(a)).join(" ");
  return LOG_RULES.some(([tag, phrases]) => t.includes(tag) && (phrases === null || has(t, ...phrases)));
}

/** The frame's extra error filter while it is mounted. */
export function shouldDropFrameError(args: readonly unknown[]): boolean {
  const t = argText(args[0]);
  return has(t, "ERR_FILE_NOT_FOUND", "ERR_CONNECTION_REFUSED") || (t.includes("blob:http") && t.includes("net::"));
}

function wrap(original: ConsoleFn, drop: (args: readonly unknown[]) => boolean): ConsoleFn {
  return (...args) => {
    if (!drop(args)) original(...args);
  };
}

export function installConsoleFilters(c: Console = console): void {
  const error = c.error.bind(c);
  const warn = c.warn.bind(c);
  const log = c.log.bind(c);
  c.error = wrap(error, shouldDropError);
  c.warn = wrap(warn, shouldDropError);
  c.log = wrap(log, shouldDropLog);
}

/** Adds the frame's filter on top of the current error function; answers the undo. */
export function pushFrameErrorFilter(c: Console = console): () => void {
  const previous = c.error;
  c.error = wrap(previous, shouldDropFrameError);
  return () => {
    c.error = previous;
  };
}

/** A revoked blob behind an image or video is not worth reporting anywhere. */
export function installMediaErrorFilter(target: Window = window): void {
  target.addEventListener(
    "error",
    (e) => {
      const el = e.target;
      if ((el instanceof HTMLImageElement || el instanceof HTMLVideoElement) && (el.currentSrc || el.src).startsWith("blob:")) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    },
    true,
  );
}
