// The image-compare node's rules without React: which image goes on which side, how a side's
// reference becomes something an image element can show, and where the divider sits.
import type { NodeRecord } from "../../common/records";

export const CANVAS_NODE_PREFIX = "canvas-node:";
export const ASSET_PREFIX = "@asset:";
export const DEFAULT_COMPARE_POS = 50;
/** The wait after a side's input last changed before it is resolved. */
export const SETTLE_MS = 200;

/** Left = the first input, right = the second, or the first again; null without inputs. */
export function compareSides(inputs: readonly string[]): [string, string] | null {
  const [first, second] = inputs;
  if (first === undefined) return null;
  return [first, second ?? first];
}

/** The pointer's x within the node as a percentage, clamped to the node, to one decimal. */
export function dividerPercent(clientX: number, left: number, width: number): number {
  if (!(width > 0)) return DEFAULT_COMPARE_POS;
  const raw = ((clientX - left) / width) * 100;
  return Math.round(Math.min(100, Math.max(0, raw)) * 10) / 10;
}

/** A position is stored only when it moved by at least 0.1 (counted in tenths, so float noise does not count). */
export function movedEnough(lastWritten: number, next: number): boolean {
  return Math.abs(Math.round(next * 10) - Math.round(lastWritten * 10)) >= 1;
}

/** The stored position, or the default when it is missing or out of range. */
export function storedComparePos(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 100 ? value : DEFAULT_COMPARE_POS;
}

/** A press on one of these resizes the node, not the divider. */
export const RESIZE_HANDLE_SELECTOR = ".resize-handle, [data-table-resize-handle]";

/** What a side shows: `owned` URLs were made for it and are revoked when it lets go of them. */
export interface ResolvedSide {
  url: string;
  owned: boolean;
}

export interface SideResolvers {
  nodes: readonly NodeRecord[];
  drawBoard(canvasData: unknown, width: number, height: number): Promise<string>;
  assetUrl(id: string): Promise<string | null>;
  /** A display-safe URL for an image data URL: the text itself, or a new object URL. */
  displaySafe(dataUrl: string): string;
}

function displayed(dataUrl: string, displaySafe: SideResolvers["displaySafe"]): ResolvedSide {
  const url = displaySafe(dataUrl);
  return { url, owned: url !== dataUrl && url.startsWith("blob:") };
}

/** The board a "canvas-node:" reference draws, when it exists and holds a drawing. */
export function boardOf(reference: string, nodes: readonly NodeRecord[]): NodeRecord | null {
  if (!reference.startsWith(CANVAS_NODE_PREFIX)) return null;
  const id = reference.slice(CANVAS_NODE_PREFIX.length);
  const board = nodes.find((n) => n.id === id);
  return board?.settings.canvasData ? board : null;
}

/** A side's URL; null leaves the side empty (a board that is gone or draws nothing). */
export async function resolveSide(reference: string, r: SideResolvers): Promise<ResolvedSide | null> {
  if (reference.startsWith(CANVAS_NODE_PREFIX)) {
    const board = boardOf(reference, r.nodes);
    if (!board) return null;
    const drawn = await r.drawBoard(board.settings.canvasData, board.width, board.height);
    return drawn ? displayed(drawn, r.displaySafe) : null;
  }
  if (reference.startsWith(ASSET_PREFIX)) {
    // The asset store owns its URLs.
    return { url: (await r.assetUrl(reference.slice(ASSET_PREFIX.length))) ?? reference, owned: false };
  }
  if (reference.startsWith("data:image")) return displayed(reference, r.displaySafe);
  return { url: reference, owned: false };
}
