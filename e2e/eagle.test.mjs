// The Eagle client in the real page, through the real built-in proxy on 41600: Eagle answers on
// 41595 only, while 41596 takes each connection and drops it, counting them. The first request
// fails there and is retried on 41595; later ones go straight to 41595.
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { after, before, describe, test } from "node:test";
import { startFakeEagle } from "./fakes/providers.mjs";
import { pageValue, startApp, TEST_BINARY } from "./harness.mjs";
import { bundleOutputs } from "./media-bundle.mjs";

const FIRST_PORT = 41596;

function startDroppingPort(port) {
  const server = createServer((socket) => {
    server.hits += 1;
    socket.destroy();
  });
  server.hits = 0;
  return new Promise((resolve, reject) => {
    server.once("error", (e) => reject(new Error(e.code === "EADDRINUSE" ? `port ${port} is taken` : e.message)));
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

let app;
let eagle;
let dropping;
before(async () => {
  dropping = await startDroppingPort(FIRST_PORT);
  eagle = await startFakeEagle({ ports: [41595] });
  app = await startApp({ name: "eagle", binary: TEST_BINARY });
  assert.ok(app.readLog().includes("[builtin_proxy]"), "the built-in proxy is listening");
  // The client and the pose library as the app builds them, imported into the running page.
  const entry = async (file) => (await bundleOutputs(file, "bundle")).find((o) => o.type === "chunk" && o.isEntry).code;
  await pageValue(
    app,
    // The flag the app's own build defines; loose bundles read it from the page.
    `globalThis.__CORVALENDIX_TEST_BUILD__ = true;
     const load = (code) => import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
     window.__eagle = await load(arguments[0]);
     window.__poses = await load(arguments[1]);
     return null;`,
    await entry("frontend/eagle/index.ts"),
    await entry("frontend/ui/poseLibrary/poseLibrary.ts"),
  );
});
after(async () => {
  await app?.stop();
  await eagle?.close();
  dropping?.close();
});

const paths = () => eagle.requests.map((r) => `${r.port} ${r.method} ${r.path}`);

describe("Eagle through the built-in proxy", () => {
  test("the first request fails on 41596 and is retried on 41595; later requests go there directly", async () => {
    const seen = eagle.requests.length;
    const folders = await pageValue(
      app,
      `const e = window.__eagle;
       e.resetEaglePackagedFallback();
       return await e.getEagleFolders();`,
    );
    assert.deepEqual(folders.map((f) => f.name), ["姿势"]);
    assert.equal(dropping.hits, 1);
    const items = await pageValue(app, `return await window.__eagle.getEagleItems({ folders: "f2", limit: 5 });`);
    assert.deepEqual(items.map((i) => i.name), ["坐姿"]);
    const file = await pageValue(app, `return await window.__eagle.getEagleItemFilePath("i2");`);
    assert.equal(file, "C:\\Eagle\\images\\i2.info\\坐姿.jpg");
    assert.equal(dropping.hits, 1, "no later request tries 41596");
    assert.deepEqual(paths().slice(seen), [
      "41595 GET /api/folder/list",
      "41595 GET /api/item/list?folders=f2&limit=5",
      "41595 GET /api/item/info?id=i2",
      "41595 GET /api/item/thumbnail?id=i2",
    ]);
  });

  test("two first requests in parallel both fail on 41596 and both succeed on 41595", async () => {
    const hits = dropping.hits;
    const both = await pageValue(
      app,
      `const e = window.__eagle;
       e.resetEaglePackagedFallback();
       const [folders, items] = await Promise.all([e.getEagleFolders(), e.getEagleItems({ folders: "f1" })]);
       return [folders.length, items.map((i) => i.id)];`,
    );
    assert.deepEqual(both, [1, ["i1"]]);
    assert.equal(dropping.hits - hits, 2);
  });

  test("the pose library connects and lists the first folder's pictures; with Eagle gone it says to start it", async () => {
    const state = await pageValue(
      app,
      `const library = new window.__poses.PoseReferenceLibrary(sessionStorage);
       await library.connectEagle();
       const s = library.getState();
       return { available: s.eagleAvailable, source: s.dataSource, folders: s.eagleFolders.map((f) => f.name), current: s.currentEagleFolderId, items: s.items.map((i) => [i.id, i.title]), error: s.error };`,
    );
    assert.deepEqual(state, { available: true, source: "eagle", folders: ["姿势"], current: "f1", items: [["eagle:i1", "站立"]], error: null });

    await eagle.close();
    eagle = undefined;
    const down = await pageValue(
      app,
      `const library = new window.__poses.PoseReferenceLibrary(sessionStorage);
       await library.connectEagle();
       const s = library.getState();
       return { available: s.eagleAvailable, error: s.error, items: s.items.length };`,
    );
    assert.equal(down.available, false);
    assert.match(down.error, /请先打开 Eagle 应用/);
    assert.equal(down.items, 0);
  });
});
