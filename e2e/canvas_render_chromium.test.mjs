// The drawing-board renderer's real-engine table in Debian's Chromium, on a loopback page that
// loads only the renderer's slot (the renderer itself arrives as its own chunk).
import { after, before, test } from "node:test";
import { evaluateBody, openModulePage } from "./chromium-page.mjs";
import { runCanvasRenderTable } from "./canvas_render_table.mjs";

let opened;
before(async () => {
  opened = await openModulePage({
    entry: "frontend/media/canvasRender.ts",
    fileName: "canvas-render",
    hook: "window.__corvalendixTest = { canvasRender: { drawCanvasToImage: entry.drawCanvasToImage } };",
    ready: () => !!window.__corvalendixTest?.canvasRender,
  });
});

after(async () => {
  await opened?.close();
});

test("the drawing-board renderer in Chromium", async (t) => {
  await runCanvasRenderTable(t, { page: evaluateBody(opened.page) });
});
