// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeImageBlob, resetFakeImageCanvas } from "../media/test-image-canvas";
import { reply, startServer, type TestServer } from "../media/test-http";
import { ensureWindow, fakeCanvasKit, quietConsole } from "../media/test-support";
import { completeGeneric } from "./genericCompletion";
import { saveHistoryThumbnail } from "./historyThumbnail";
import { resultRun as run } from "./test-resultInput";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);
vi.mock("../media/canvasKit", async () => (await import("../media/test-support")).fakeCanvasKit);

let server: TestServer;
beforeAll(async () => {
  const picture = Buffer.from(await fakeImageBlob(600, 400).arrayBuffer());
  server = await startServer((hit, res) => {
    if (hit.url.startsWith("/pic")) reply(res, 200, picture, "image/png");
    else if (hit.url === "/page") reply(res, 200, "<html></html>", "text/html");
    else reply(res, 404, "no");
  });
});
afterAll(() => server.close());
beforeEach(() => {
  ensureWindow();
  quietConsole();
  resetFakeImageCanvas();
});
afterEach(() => vi.restoreAllMocks());

describe("completeGeneric", () => {
  it("fills slot 1 of a batch of 3 and shows only the filled slots", async () => {
    const accumulator = ["", "", ""];
    const r = run(null, "gpt-image", { batchAccumulator: accumulator, batchIndex: 1 });
    await completeGeneric(r.input, [`${server.url}/gone-1`], {});
    expect(accumulator).toEqual(["", `${server.url}/gone-1`, ""]);
    expect(r.item()).toMatchObject({ status: "completed", _assetId: "t1", url: `${server.url}/gone-1` });
    expect(r.node("p1")).toMatchObject({ previewMjImages: [`${server.url}/gone-1`], selectedPreviewImage: `${server.url}/gone-1` });
  });

  it.each([
    ["a Sora video keeps its task id", "sora-2", { data: { task_id: "s-9" } }, { characterSourceTaskId: "s-9", remoteTaskId: "s-9" }, {}],
    ["an mj-video run lists its videos", "mj-video", {}, { _mjAssetIds: ["t1", "t1_1"] }, { previewMjVideos: ["/v/1", "/v/2"], selectedPreviewVideo: "/v/1", previewType: "video" }],
  ])("%s", async (_name, model, replyBody, item, shown) => {
    const r = run(null, model, { isVideoGeneration: true });
    await completeGeneric(r.input, model === "mj-video" ? ["/v/1", "/v/2"] : ["/v/1"], replyBody);
    expect(r.item()).toMatchObject({ status: "completed", url: "/v/1", ...item });
    expect(r.node("p1")).toMatchObject({ content: "/v/1", ...shown });
  });
});

describe("saveHistoryThumbnail", () => {
  it("links a stored thumbnail to the item, and writes nothing for a missing file or a page", async () => {
    const r = run(null, "gpt-image");
    await saveHistoryThumbnail("t1", `${server.url}/pic.png`, r.input.setHistory);
    expect(r.item()).toMatchObject({ _thumbnailAssetId: "t1_thumbnail", thumbnailUrl: expect.stringMatching(/^blob:/) });
    expect(fakeCanvasKit.drawJpeg).toHaveBeenCalled();
    for (const url of [`${server.url}/gone`, `${server.url}/page`, "ftp://x/pic.png"]) {
      const other = run(null, "gpt-image");
      await saveHistoryThumbnail("t1", url, other.input.setHistory);
      expect(other.item()).toEqual({ id: "t1", status: "generating" });
    }
  });
});
