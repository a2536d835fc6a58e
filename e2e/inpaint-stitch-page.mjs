// The stitch-back module in Debian's Chromium, with helpers that make flat or detailed pictures
// and read pixels back from a data URL. Shared by its page test and its benchmark.
import { evaluateBody, openModulePage } from "./chromium-page.mjs";

export async function openStitchPage() {
  const opened = await openModulePage({
    entry: "frontend/nodes/inpaint-stitch/stitch.ts",
    fileName: "inpaint-stitch",
    hook: `window.__stitch = entry;
      const toBlob = (c) => new Promise((res) => c.toBlob(res, "image/png"));
      window.__flat = async (w, h, colour) => {
        const c = document.createElement("canvas");
        c.width = w;
        c.height = h;
        const ctx = c.getContext("2d");
        ctx.fillStyle = colour;
        ctx.fillRect(0, 0, w, h);
        return toBlob(c);
      };
      // Smooth bands with a little grain: detail enough that the PNG work is not unfairly small.
      window.__detailed = async (w, h) => {
        const c = document.createElement("canvas");
        c.width = w;
        c.height = h;
        const ctx = c.getContext("2d");
        const row = ctx.createImageData(w, 1);
        let seed = 7;
        for (let y = 0; y < h; y++) {
          for (let x = 0; x < w; x++) {
            seed = (seed * 1103515245 + 12345) >>> 0;
            const i = x * 4;
            row.data[i] = (x + y) & 255;
            row.data[i + 1] = (x * 3) & 255;
            row.data[i + 2] = ((y >> 2) + (seed >>> 29)) & 255;
            row.data[i + 3] = 255;
          }
          ctx.putImageData(row, 0, y);
        }
        return toBlob(c);
      };
      window.__readPixels = async (url, points) => {
        const bmp = await createImageBitmap(await (await fetch(url)).blob());
        const c = document.createElement("canvas");
        c.width = bmp.width;
        c.height = bmp.height;
        const ctx = c.getContext("2d");
        ctx.drawImage(bmp, 0, 0);
        return { width: bmp.width, height: bmp.height, pixels: points.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data]) };
      };`,
    ready: () => !!window.__stitch,
  });
  return { ...opened, run: evaluateBody(opened.page) };
}
