// Draws the professional-camera node's card pictures (frontend/public/cinema/) from the preset
// tables: a camera body, a lens barrel or an aperture opening per entry, in a hue of its own.
// Pixels are drawn here and encoded to WebP by ffmpeg (libwebp). Run: node scripts/cinema-pictures.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const source = readFileSync(join(root, "frontend/nodes/generation/presets/cinema.ts"), "utf8");
const out = join(root, "frontend/public/cinema");
const W = 320;
const H = 200;

function table(name) {
  const start = source.indexOf(`export const ${name}`);
  const end = source.indexOf("];", start);
  return [...source.slice(start, end).matchAll(/id: "([^"]+)"[\s\S]*?image: "([^"]+)"/g)].map(([, id, image]) => ({ id, image }));
}

function hueOf(text) {
  let h = 0;
  for (const ch of text) h = (h * 31 + ch.codePointAt(0)) % 360;
  return h;
}

function hsl(h, s, l) {
  const a = s * Math.min(l, 1 - l);
  const f = (n) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

function canvas(hue) {
  const px = Buffer.alloc(W * H * 3);
  const set = (x, y, [r, g, b]) => {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    const i = (y * W + x) * 3;
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  };
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) set(x, y, hsl(hue, 0.35, 0.08 + 0.12 * (1 - y / H)));
  const fill = (inside, colour) => {
    for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) if (inside(x + 0.5, y + 0.5)) set(x, y, typeof colour === "function" ? colour(x, y) : colour);
  };
  return { px, fill };
}

const disc = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const box = (x0, y0, x1, y1, r = 0) => (x, y) => {
  const dx = Math.max(x0 + r - x, 0, x - (x1 - r));
  const dy = Math.max(y0 + r - y, 0, y - (y1 - r));
  return dx * dx + dy * dy <= r * r;
};

function drawCamera(hue, c) {
  c.fill(box(70, 62, 250, 160, 12), hsl(hue, 0.15, 0.22));
  c.fill(box(90, 40, 150, 64, 6), hsl(hue, 0.15, 0.18));
  c.fill(box(205, 70, 238, 84, 3), hsl(hue, 0.6, 0.55));
  c.fill(disc(160, 111, 40), hsl(hue, 0.1, 0.1));
  c.fill(disc(160, 111, 30), hsl(hue, 0.5, 0.3));
  c.fill(disc(160, 111, 18), hsl(hue, 0.7, 0.5));
  c.fill(disc(152, 103, 6), [235, 240, 245]);
}

function drawLens(hue, c) {
  for (const [r, l] of [[78, 0.16], [70, 0.26], [58, 0.14], [48, 0.3]]) c.fill(disc(160, 100, r), hsl(hue, 0.2, l));
  c.fill(disc(160, 100, 40), (x, y) => hsl(hue + (x - y) / 4, 0.65, 0.25 + 0.25 * (1 - Math.hypot(x - 160, y - 100) / 40)));
  c.fill(disc(146, 86, 9), [230, 238, 250]);
}

function drawAperture(hue, c, opening) {
  c.fill(disc(160, 100, 80), hsl(hue, 0.15, 0.2));
  const blades = 7;
  const inside = (x, y) => {
    const a = Math.atan2(y - 100, x - 160);
    const sector = (2 * Math.PI) / blades;
    const rel = ((a % sector) + sector) % sector - sector / 2;
    return Math.hypot(x - 160, y - 100) * Math.cos(rel) <= opening;
  };
  c.fill(inside, (x, y) => hsl(hue, 0.7, 0.35 + 0.3 * (1 - Math.hypot(x - 160, y - 100) / opening)));
}

function write(file, px) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", `${W}x${H}`, "-i", "-", "-frames:v", "1", "-c:v", "libwebp", "-quality", "82", join(out, file)], { input: px });
}

mkdirSync(out, { recursive: true });
const openings = { "f1.4": 62, f4: 38, f11: 16 };
for (const { id, image } of table("CINEMA_CAMERAS")) {
  const c = canvas(hueOf(id));
  drawCamera(hueOf(id), c);
  write(image, c.px);
}
for (const { id, image } of table("CINEMA_LENSES")) {
  const c = canvas(hueOf(id));
  drawLens(hueOf(id), c);
  write(image, c.px);
}
for (const { id, image } of table("CINEMA_APERTURES")) {
  const c = canvas(hueOf(id));
  drawAperture(hueOf(id), c, openings[id] ?? 30);
  write(image, c.px);
}
