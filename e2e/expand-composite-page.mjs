// The outpaint composite module in Debian's Chromium, with helpers that make a detailed test
// picture and read pixels back from a result. Shared by its page test and its benchmark.
import { evaluateBody, openModulePage } from "./chromium-page.mjs";

export async function openCompositePage() {
  const opened = await openModulePage({
    entry: "frontend/media/outpaint.ts",
    fileName: "outpaint",
    hook: `window.__outpaint = entry;
      // A picture with detail in it: flat colours would make the PNG work unfairly small.
      window.__makePicture = async (w, h) => {
        const c = document.createElement("canvas");
        c.width = w;
        c.height = h;
        const ctx = c.getContext("2d");
        const g = ctx.createLinearGradient(0, 0, w, h);
        g.addColorStop(0, "#3a7");
        g.addColorStop(1, "#a37");
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, w, h);
        for (let k = 0; k < 600; k++) {
          ctx.fillStyle = "hsla(" + ((k * 37) % 360) + ",70%,60%,0.6)";
          ctx.fillRect((k * 131) % w, (k * 71) % h, 10 + (k % 60), 10 + (k % 45));
        }
        const blob = await new Promise((res) => c.toBlob(res, "image/png"));
        return URL.createObjectURL(blob);
      };
      window.__readPixels = async (blob, points) => {
        const bmp = await createImageBitmap(blob);
        const c = document.createElement("canvas");
        c.width = bmp.width;
        c.height = bmp.height;
        const ctx = c.getContext("2d");
        ctx.drawImage(bmp, 0, 0);
        const pixels = points.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data]);
        return { width: bmp.width, height: bmp.height, pixels };
      };`,
    ready: () => !!window.__outpaint,
  });
  return { ...opened, run: evaluateBody(opened.page) };
}
