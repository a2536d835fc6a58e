// The drawing-board renderer's real-engine table once in the app's WebKitGTK page, through the
// test build's hook (the renderer chunk is fetched from the app scheme as in use).
import { after, before, test } from "node:test";
import { startApp, TEST_BINARY, waitFor } from "./harness.mjs";
import { runCanvasRenderTable } from "./canvas_render_table.mjs";

let app;
before(async () => {
  app = await startApp({ name: "canvas-render", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.canvasRender;"));
});
after(async () => {
  await app?.stop();
});

test("the drawing-board renderer in the app's page", async (t) => {
  await runCanvasRenderTable(t, {
    page: async (body, ...args) => {
      const { value, error } = await app.runAsync(body, ...args);
      if (error !== undefined) throw new Error(error);
      return value;
    },
  });
});
