import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { installFakeDesktop, quietConsole, type FakeDesktop } from "../../media/test-support";
import { removeFakeShell } from "../../shell/fake-shell";
import { DownloadCancellationToken, runDownloadBatch } from "./batch";
import type { DownloadItem } from "./collect";
import { createBatchSaver } from "./saving";
import { useDownload } from "./useDownload";
import { obtainWithMp3, useNodeDownloads } from "./useNodeDownloads";

const ORIGIN = process.env.CORVALENDIX_FAKE_ORIGIN!;
const IMAGE = `${ORIGIN}/media/image.png`;
const DOCUMENTS = "/home/tester/Documents";

/** The fake desktop, plus the calls a download makes that it lacks: joins, base folders, the backend's download. */
function desktopWithDownloads(): FakeDesktop {
  const desktop = installFakeDesktop();
  const answer = desktop.shell.invoke.bind(desktop.shell);
  desktop.shell.invoke = async (cmd, args = {}) => {
    if (cmd === "plugin:path|join") return (args.paths as string[]).join("/").replace(/\/+/g, "/");
    if (cmd === "plugin:path|resolve_directory") return `${DOCUMENTS}/${String(args.path)}`;
    if (cmd === "download_file_bypass_cors") {
      desktop.shell.calls.push({ cmd, args });
      const res = await fetch(args.url as string);
      if (!res.ok) throw `HTTP ${res.status}`;
      return new Uint8Array(await res.arrayBuffer());
    }
    return answer(cmd, args);
  };
  return desktop;
}

const node = (id: string, over: Partial<NodeRecord>): NodeRecord => ({
  id, type: "preview", x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: "", ...over,
});

let desktop: FakeDesktop;
beforeEach(() => {
  quietConsole();
  desktop = desktopWithDownloads();
});
afterEach(() => removeFakeShell());

function mountDownloads(nodes: NodeRecord[], selected: string[], folder: string | null) {
  const events: string[] = [];
  const { result } = renderHook(() => {
    const dl = useDownload();
    const nd = useNodeDownloads({
      nodes, selectedNodeId: null, selectedNodeIds: new Set(selected), setIsDownloading: dl.setIsDownloading, setDownloadProgress: dl.setDownloadProgress,
      setLightboxItem: () => {}, setLightboxOpen: () => {}, getCancellationToken: dl.getCancellationToken, startDownload: dl.startDownload,
      downloadFolder: () => folder,
      onDownloadStart: (n) => events.push(`start ${n}`),
      onDownloadProgress: (d, t, name) => events.push(`${d}/${t} ${name}`),
      onDownloadComplete: (ok, bad, where) => events.push(`done ${ok} ${bad} ${where}`),
      onDownloadError: (m) => events.push(`error ${m}`),
    });
    return { dl, nd };
  });
  return { result, events };
}

const written = () => [...desktop.files.keys()].sort();

describe("a batch of the selected nodes", () => {
  it("writes a four-image grid and a namesake once each under a folder inside Documents", async () => {
    const grid = [1, 2, 3, 4].map((i) => `${IMAGE}?cell=${i}`);
    const nodes = [node("p", { nodeName: "Shot", previewMjImages: grid }), node("q", { nodeName: "Shot", content: `${IMAGE}?cell=1` })];
    const { result, events } = mountDownloads(nodes, ["p", "q"], "exports/mine");
    await act(() => result.current.nd.handleDownloadSelected());
    expect(written()).toEqual(["exports/mine/Shot_image (2).png", "exports/mine/Shot_image.png", "exports/mine/Shot_image_2.png", "exports/mine/Shot_image_3.png", "exports/mine/Shot_image_4.png"]);
    expect(desktop.calls("plugin:fs|write_file").every((c) => (c.options as { baseDir?: string }).baseDir === "Document")).toBe(true);
    expect(desktop.files.get("exports/mine/Shot_image.png")?.length).toBeGreaterThan(0);
    expect(events[0]).toBe("start 5");
    expect(events.at(-1)).toBe(`done 5 0 ${DOCUMENTS}/exports/mine`);
    expect(result.current.dl.isDownloading).toBe(false);
    expect(result.current.dl.downloadProgress).toEqual({ current: 0, total: 0 });
  });

  it.each([
    ["an absolute folder", "/data/out", "/data/out/V.mp4", "/data/out"],
    ["no setting", null, "Corvalendix_Media/V.mp4", `${DOCUMENTS}/Corvalendix_Media`],
  ])("with %s", async (_what, folder, path, where) => {
    const { result, events } = mountDownloads([node("v", { type: "gen-video", nodeName: "V", content: `${ORIGIN}/media/vid` })], ["v"], folder);
    desktop.files.clear();
    await act(() => result.current.nd.handleDownloadSelected());
    // The fake media host has no "vid": the backend fails, the page's fetch fails, and the item counts.
    expect(events.at(-1)).toBe("done 0 1 ");
    const ok = mountDownloads([node("v", { type: "gen-video", nodeName: "V", content: `${ORIGIN}/media/video.mp4?x` })], ["v"], folder);
    await act(() => ok.result.current.nd.handleDownloadSelected());
    expect(written()).toEqual([path.replace("V.mp4", "V_video.mp4")]);
    expect(ok.events.at(-1)).toBe(`done 1 0 ${where}`);
  });

  it.each([
    ["nothing selected", [], "error 请先选中要下载的节点"],
    ["nothing downloadable", ["t"], "error 选中的节点中没有可下载的图片、视频或音频"],
  ])("reports %s", async (_what, selected, line) => {
    const { result, events } = mountDownloads([node("t", { type: "text-node" })], selected, null);
    await act(() => result.current.nd.handleDownloadSelected());
    expect(events).toEqual([line]);
  });

  it("an empty list of files is an error", async () => {
    const { result, events } = mountDownloads([], [], null);
    await act(() => result.current.nd.handleDownloadUrlList([]));
    expect(events).toEqual(["error 没有可下载的文件"]);
  });
});

describe("running items", () => {
  const items = (n: number): DownloadItem[] => Array.from({ length: n }, (_, i) => ({ url: `${IMAGE}?i=${i}`, name: `f${i + 1}.png`, type: "image" }));
  const noWait = () => Promise.resolve();

  it("cancelled after the third of ten, saves no further file and still counts", async () => {
    const token = new DownloadCancellationToken();
    const result = await runDownloadBatch(items(10), {
      token, obtain: obtainWithMp3, save: createBatchSaver(null), sleep: noWait,
      onProgress: (done) => done === 3 && token.cancel(),
    });
    expect(result).toEqual({ succeeded: 3, failed: 0, folder: `${DOCUMENTS}/Corvalendix_Media` });
    expect(written()).toEqual(["Corvalendix_Media/f1.png", "Corvalendix_Media/f2.png", "Corvalendix_Media/f3.png"]);
    expect(() => token.throwIfCancelled()).toThrow("操作已取消");
  });

  it("an unknown content reference fails with its id and the batch goes on", async () => {
    await expect(obtainWithMp3({ url: "content_ref:gone-1", name: "a.png", type: "image" })).rejects.toThrow("内容未找到: gone-1");
    const result = await runDownloadBatch([{ url: "content_ref:gone-1", name: "a.png", type: "image" as const }, ...items(1)], {
      token: new DownloadCancellationToken(), obtain: obtainWithMp3, save: createBatchSaver(null), sleep: noWait, onProgress: () => {},
    });
    expect([result.succeeded, result.failed]).toEqual([1, 1]);
  });

  it("undecodable audio is saved as it came", async () => {
    const wav = { url: "data:audio/wav;base64,bm90IGF1ZGlv", name: "voice.wav", type: "audio" as const };
    const got = await obtainWithMp3(wav);
    expect(got.name).toBe("voice.wav");
    expect(await got.blob.text()).toBe("not audio");
  });

  it("a folder that cannot be written asks once for another, which takes the rest", async () => {
    desktop.failing.add("Corvalendix_Media");
    desktop.dialogAnswer = "/picked";
    const result = await runDownloadBatch(items(3), {
      token: new DownloadCancellationToken(), obtain: obtainWithMp3, save: createBatchSaver(null), sleep: noWait, onProgress: () => {},
    });
    expect(result).toEqual({ succeeded: 3, failed: 0, folder: "/picked" });
    expect(written()).toEqual(["/picked/f1.png", "/picked/f2.png", "/picked/f3.png"]);
    expect(desktop.calls("plugin:dialog|open")).toHaveLength(1);
  });
});
