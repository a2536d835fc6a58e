// The Eagle client against the fake Eagle on loopback ports, through a stand-in of the built-in
// proxy's route, as the shell's page reaches it.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeEagle, startProxyStandIn, type FakeEagle } from "../../e2e/fakes/providers.mjs";
import { closedPort } from "../media/test-http";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";

// Eagle answers on the second port only; the first has nothing listening.
let eagle: FakeEagle;
let proxy: Awaited<ReturnType<typeof startProxyStandIn>>;
let firstPort: number;
let client: typeof import("./index");
let poseLibrary: typeof import("../ui/poseLibrary/poseLibrary");
beforeAll(async () => {
  eagle = await startFakeEagle({ ports: [0] });
  proxy = await startProxyStandIn();
  firstPort = await closedPort();
  const endpoints = globalThis.__corvalendixFakeScope!.endpoints;
  endpoints.BUILTIN_PROXY_URL = proxy.url.replace(/\/proxy$/, "");
  endpoints.EAGLE_BASE_URL = `http://127.0.0.1:${firstPort}`;
  endpoints.EAGLE_FALLBACK_BASE_URL = eagle.origins[0]!;
  // The addresses are read when the endpoint module loads: load it afresh with these.
  vi.resetModules();
  client = await import("./index");
  poseLibrary = await import("../ui/poseLibrary/poseLibrary");
});
afterAll(async () => {
  await eagle.close();
  await proxy.close();
});
beforeEach(() => {
  installFakeShell(() => null);
  client.resetEaglePackagedFallback();
  eagle.requests.length = 0;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("port choice", () => {
  it("the first request fails on the first port and is repeated on the second; later ones go there directly", async () => {
    expect((await client.getEagleFolders()).map((f) => f.id)).toEqual(["f1"]);
    expect((await client.getEagleItems()).map((i) => i.id)).toEqual(["i1", "i2"]);
    expect(eagle.requests.map((r) => r.path)).toEqual(["/api/folder/list", "/api/item/list"]);
  });

  it("two first calls in parallel both succeed", async () => {
    const [a, b] = await Promise.all([client.getEagleFolders(), client.getEagleItems({ folders: "f2" })]);
    expect([a.length, b.map((i) => i.id)]).toEqual([1, ["i2"]]);
  });

  it("checkEagleAvailable finds Eagle on the second port", async () => {
    expect(await client.checkEagleAvailable()).toBe(true);
  });

  it("with Eagle gone every call fails with the proxy's text, and the check answers false", async () => {
    const gone = await startFakeEagle({ ports: [0] });
    const port = gone.ports[0]!;
    await gone.close();
    const endpoints = globalThis.__corvalendixFakeScope!.endpoints;
    const kept = endpoints.EAGLE_FALLBACK_BASE_URL;
    endpoints.EAGLE_FALLBACK_BASE_URL = `http://127.0.0.1:${port}`;
    vi.resetModules();
    const lone = await import("./index");
    endpoints.EAGLE_FALLBACK_BASE_URL = kept!;
    await expect(lone.getEagleFolders()).rejects.toThrow(/^Proxy request failed/);
    expect(await lone.checkEagleAvailable()).toBe(false);
    expect(await lone.getEagleItemThumbnailPath("i1")).toBeUndefined();
    vi.resetModules();
  });
});

describe("paths and answers", () => {
  it.each([
    [{}, "/api/item/list"],
    [{ folders: "", keyword: "" }, "/api/item/list"],
    [{ keyword: "猫 狗", orderBy: "NAME", offset: 0, limit: 20, folders: "f1,f2" }, "/api/item/list?folders=f1%2Cf2&limit=20&offset=0&orderBy=NAME&keyword=%E7%8C%AB+%E7%8B%97"],
  ])("item query %j", (query, path) => expect(client.eagleItemListPath(query)).toBe(path));

  it.each([
    ["a Windows thumbnail", "C:\\E\\images\\a.info\\x_thumbnail.png", "x", "jpg", "C:\\E\\images\\a.info\\x.jpg"],
    ["a POSIX thumbnail", "/e/images/a.info/x_thumbnail.png", "x", "png", "/e/images/a.info/x.png"],
    ["a name with a separator", "/e/images/a.info/t.png", "../../etc/passwd", "png", "/e/images/a.info/t.png"],
    ["a name of two dots", "/e/images/a.info/t.png", "..", "png", "/e/images/a.info/t.png"],
    ["a candidate equal to the thumbnail", "/e/a/t.png", "t", "png", "/e/a/t.png"],
  ])("file beside %s", (_what, thumb, name, ext, out) => expect(client.filePathBesideThumbnail(thumb, name, ext)).toBe(out));

  it("file paths: the info's own path, else beside the thumbnail", async () => {
    expect(await client.getEagleItemFilePath("i1")).toBe("/eagle/library/images/i1.info/站立.png");
    expect(await client.getEagleItemFilePath("i2")).toBe("C:\\Eagle\\images\\i2.info\\坐姿.jpg");
    expect(await client.getEagleItemFilePath("none")).toBeUndefined();
  });

  it("adding sends the items with the folder, and a refusal fails", async () => {
    await client.addItemsToEagle([{ url: "data:image/png;base64,AA==", name: "a.png", annotation: "提示" }], "f1");
    expect(eagle.added.at(-1)).toEqual({ items: [{ url: "data:image/png;base64,AA==", name: "a.png", annotation: "提示" }], folderId: "f1" });
    eagle.set({ addStatus: "error" });
    await expect(client.addItemsToEagle([{ url: "https://x.test/a.png", name: "a.png" }])).rejects.toThrow("Eagle 添加失败");
    eagle.set({ addStatus: "success" });
  });
});

it("the pose library connects and lists the first folder's pictures", async () => {
  const lib = new poseLibrary.PoseReferenceLibrary();
  await lib.connectEagle();
  const { eagleAvailable, eagleFolders, currentEagleFolderId, items, error } = lib.getState();
  expect([eagleAvailable, error, currentEagleFolderId]).toEqual([true, null, "f1"]);
  expect(eagleFolders.map((f) => f.name)).toEqual(["姿势"]);
  expect(items.map((i) => [i.id, i.category])).toEqual([["eagle:i1", "姿势"]]);
  expect(eagle.requests.at(-1)?.path).toMatch(/^\/api\/item\/list\?folders=f1&limit=\d+$/);
});
