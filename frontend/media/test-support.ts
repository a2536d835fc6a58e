// Test fixtures for the media stores: a fresh IndexedDB, a fake desktop shell whose backend
// cache is a map and whose file system is a small in-memory folder tree, and a stand-in for
// the canvas that encodes an image's size in its data URL.
import { IDBFactory } from "fake-indexeddb";
import { vi } from "vitest";
import { installFakeShell, type FakeShell } from "../shell/fake-shell";

/** The stores log every step; tests that care about a line spy on the console themselves. */
export function quietConsole(): void {
  for (const level of ["log", "debug", "info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
}

/** Silences the console and keeps each line as "<level> <parts joined by spaces>". */
export function recordConsole(): string[] {
  const lines: string[] = [];
  for (const level of ["log", "debug", "info", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      lines.push(`${level} ${parts.map(String).join(" ")}`);
    });
  }
  return lines;
}

export function freshIndexedDb(): void {
  globalThis.indexedDB = new IDBFactory();
}

/** Node has no window; the bridge looks for the shell object there. */
export function ensureWindow(): void {
  if (typeof window === "undefined") (globalThis as unknown as { window: unknown }).window = globalThis;
}

export interface FakeDesktop {
  shell: FakeShell;
  kelv: Map<string, string>;
  files: Map<string, Uint8Array>;
  dirs: Set<string>;
  calls(cmd: string): Array<Record<string, unknown>>;
  text(path: string): string | undefined;
  /** Answer of the dialog plug-in's open. */
  dialogAnswer: string | null;
  /** Paths the fake file system must fail on. */
  failing: Set<string>;
}

const missing = (path: string): string => `failed to open file at path: ${path} with error: No such file or directory`;

export function installFakeDesktop(): FakeDesktop {
  ensureWindow();
  const kelv = new Map<string, string>();
  const files = new Map<string, Uint8Array>();
  const dirs = new Set<string>();
  const failing = new Set<string>();
  const desktop: FakeDesktop = {
    shell: undefined as unknown as FakeShell,
    kelv,
    files,
    dirs,
    failing,
    dialogAnswer: null,
    calls: (cmd) => desktop.shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args ?? {}),
    text: (path) => {
      const bytes = files.get(path);
      return bytes && new TextDecoder().decode(bytes);
    },
  };
  desktop.shell = installFakeShell((cmd, args = {}) => {
    const path = args.path as string;
    if (path !== undefined && failing.has(path)) throw `failed at path: ${path}`;
    switch (cmd) {
      case "kelv_cache_set":
        kelv.set(args.id as string, args.value as string);
        return null;
      case "kelv_cache_get":
        return kelv.get(args.id as string) ?? null;
      case "kelv_cache_remove":
        return kelv.delete(args.id as string);
      case "kelv_cache_clear":
        kelv.clear();
        return null;
      case "plugin:fs|mkdir":
        dirs.add(path);
        return null;
      case "plugin:fs|exists":
        return files.has(path) || dirs.has(path);
      case "plugin:fs|write_text_file":
        files.set(path, new TextEncoder().encode(args.data as string));
        return null;
      case "plugin:fs|write_file":
        files.set(path, Uint8Array.from(Buffer.from(args.data as string, "base64")));
        return null;
      case "plugin:fs|read_text_file": {
        const bytes = files.get(path);
        if (!bytes) throw missing(path);
        return new TextDecoder().decode(bytes);
      }
      case "plugin:fs|read_file": {
        const bytes = files.get(path);
        if (!bytes) throw missing(path);
        return Uint8Array.from(bytes);
      }
      case "plugin:fs|remove":
        if (!files.delete(path)) throw `failed to remove at path: ${path}`;
        return null;
      case "plugin:dialog|open":
        return desktop.dialogAnswer;
      default:
        throw `unexpected command ${cmd}`;
    }
  });
  return desktop;
}

// --- Images ------------------------------------------------------------------------------------

export interface FakeImageSpec {
  mime?: string;
  alpha?: boolean;
  /** Pads the data URL to this many characters. */
  length?: number;
  /** Extra text carried in the picture, e.g. the quality it was encoded at. */
  tag?: string;
}

/** A data URL that the fake canvas decodes as an image of this size. */
export function fakeImage(width: number, height: number, { mime = "image/png", alpha = false, length = 0, tag = "" }: FakeImageSpec = {}): string {
  const head = `data:${mime};base64,`;
  let payload = `IMG:${width}:${height}:${alpha ? 1 : 0};${tag}`;
  const want = Math.max(0, Math.floor(((length - head.length) * 3) / 4) - payload.length);
  payload += "x".repeat(want);
  return head + Buffer.from(payload).toString("base64");
}

export async function describeImage(src: string): Promise<{ width: number; height: number; alpha: boolean; mime: string }> {
  const text = src.startsWith("data:")
    ? Buffer.from(src.slice(src.indexOf(",") + 1), "base64").toString()
    : await (await fetch(src)).text();
  const m = /^IMG:(\d+):(\d+):([01]);/.exec(text);
  if (!m) throw new Error("Image load failed");
  const mime = src.startsWith("data:") ? src.slice(5, src.indexOf(";")) : "image/png";
  return { width: Number(m[1]), height: Number(m[2]), alpha: m[3] === "1", mime };
}

/** Stand-in for ./canvasKit: the same functions over fake images. */
export const fakeCanvasKit = {
  async loadImage(src: string) {
    const d = await describeImage(src);
    return { width: d.width, height: d.height, source: d as unknown as CanvasImageSource };
  },
  async imageSize(src: string) {
    try {
      const d = await describeImage(src);
      return { width: d.width, height: d.height };
    } catch {
      return { width: 0, height: 0 };
    }
  },
  drawJpeg: vi.fn((_image: unknown, width: number, height: number, quality: number) => {
    return fakeImage(width, height, { mime: "image/jpeg", tag: `q=${quality};` });
  }),
  hasTransparency(image: { source: unknown }) {
    return (image.source as { alpha: boolean }).alpha;
  },
  fitWithin(width: number, height: number, max: number) {
    if (width <= max && height <= max) return { width, height };
    const scale = Math.min(max / width, max / height);
    return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
  },
};

/** Waits until `check` passes, polling the event loop (fake-indexeddb settles on timers). */
export async function until(check: () => boolean | Promise<boolean>, ms = 2000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 5));
  }
}
