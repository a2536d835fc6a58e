// The two box rules of a picture node: auto-fit when the node measures new media itself, and
// fit-on-load when a load path measures what it just loaded. They differ only in the wide base.

export interface Box {
  width: number;
  height: number;
}

const SQUARE_BAND = 0.85;
const MIN_SIDE = 150;

function fitBox(w: number, h: number, wideBase: number): Box {
  const r = w / h;
  const base = r >= SQUARE_BAND && r <= 1 / SQUARE_BAND ? 260 : wideBase;
  let width = r >= 1 ? base : Math.round(base * r);
  let height = r >= 1 ? Math.round(base / r) : base;
  const smaller = Math.min(width, height);
  if (smaller < MIN_SIDE) {
    const k = MIN_SIDE / smaller;
    width = Math.round(width * k);
    height = Math.round(height * k);
  }
  return { width, height };
}

/** The node's own rule: base 260 near square, else 440; sides below 150 scaled up. */
export const autoFitBox = (w: number, h: number): Box => fitBox(w, h, 440);

/** The load paths' rule: base 260 near square, else 320; sides below 150 scaled up. */
export const fitOnLoadBox = (w: number, h: number): Box => fitBox(w, h, 320);

/** The `imageSize` text of a natural size. */
export const imageSizeText = (w: number, h: number): string => `${w}×${h}`;

/** The box the node takes while the text editor is open, from the window's inner size. */
export function textEditorBox(innerWidth: number, innerHeight: number): Box {
  return {
    width: Math.min(850, Math.round(Math.max(300, innerWidth) * 0.68)),
    height: Math.min(720, Math.round(Math.max(400, innerHeight) * 0.72)),
  };
}
