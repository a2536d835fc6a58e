import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InputItem } from "../../canvas/inputs";
import { contentStore, createRef } from "../../media/contentStore";
import { checkReceiverConnection, dataUrlBlob, saveBatchToReceiver, UNREACHABLE_ALERT, type LocalSaveSettings } from "./receiver";
import { FOLDER_HISTORY_KEY, NOT_LOOPBACK } from "./saveRules";
import { startReceiverStandIn, type ReceiverStandIn, type Seen } from "./test-receiver";

// A receiver stand-in on loopback.
let receiver: ReceiverStandIn;
let base: string;
let seen: Seen[];
beforeEach(async () => {
  localStorage.clear();
  receiver = await startReceiverStandIn();
  ({ base, seen } = receiver);
});
afterEach(() => receiver.close());
const answer = (routes: ReceiverStandIn["answers"]) => Object.assign(receiver.answers, routes);

it("a data URL made piece by piece equals the one read whole", async () => {
  const bytes = new Uint8Array(65).map((_, i) => (i * 7) & 255);
  const blob = new Blob([bytes], { type: "video/mp4" });
  const whole = `data:video/mp4;base64,${Buffer.from(bytes).toString("base64")}`;
  expect(await (await dataUrlBlob(blob, 30)).text()).toBe(whole);
  expect(await (await dataUrlBlob(new Blob([]))).text()).toBe("data:application/octet-stream;base64,");
});

describe("connection check", () => {
  it.each<[string, Record<string, { status?: number; json: unknown }>, Partial<LocalSaveSettings>]>([
    ["config false", { "GET /ping": { json: { save_path: "/s" } }, "GET /config": { json: { convert_png_to_jpg: false } } }, { serverStatus: "connected", savePath: "/s", convertPngToJpg: false }],
    ["config without the field", { "GET /ping": { json: { save_path: "/s" } }, "GET /config": { json: {} } }, { serverStatus: "connected", savePath: "/s", convertPngToJpg: false }],
    ["config true", { "GET /ping": { json: {} }, "GET /config": { json: { convert_png_to_jpg: true } } }, { serverStatus: "connected", savePath: "", convertPngToJpg: true }],
    ["config failing", { "GET /ping": { json: { save_path: "/s" } }, "GET /config": { status: 500, json: {} } }, { serverStatus: "connected", savePath: "/s" }],
    ["ping failing", { "GET /ping": { status: 503, json: {} } }, { serverStatus: "error" }],
  ])("%s", async (_, routes, patch) => {
    answer(routes);
    expect(await checkReceiverConnection(`${base}/`)).toEqual({ patch });
  });

  it("asks nothing of an address off this machine", async () => {
    expect(await checkReceiverConnection("http://10.0.0.2:9528")).toEqual({ patch: { serverStatus: "error" }, message: NOT_LOOPBACK });
  });
});

describe("save", () => {
  const connected = (over: Partial<LocalSaveSettings> = {}): LocalSaveSettings => ({ serverUrl: base, serverStatus: "connected", ...over });
  const save = (settings: LocalSaveSettings, items: InputItem[]) => {
    const patch = vi.fn();
    const alert = vi.fn();
    return { patch, alert, done: saveBatchToReceiver({ settings, items, automatic: false, patch, alert }) };
  };

  it("posts the option, then every item in input order as a named data URL, and remembers the folder", async () => {
    answer({ "POST /config": { json: { success: true } }, "POST /save-batch": { json: { success: true, results: [{ saved_as: "a" }], message: "ok" } } });
    await contentStore.init();
    const ref = createRef(await contentStore.store("data:image/webp;base64,UklGRg=="));
    const items: InputItem[] = [
      { url: "data:image/jpeg;base64,/9j/", type: "image" },
      { url: `${base}/picture.jpg`, type: "image" },
      { url: `${base}/gone.png`, type: "image" },
      { url: "canvas-node:n1", type: "image" },
      { url: ref, type: "image" },
      { url: "data:audio/wav;base64,UklGRg==", type: "audio" },
      { url: "data:video/mp4;base64,AAAA", type: "video" },
    ];
    const { patch, alert, done } = save(connected({ subfolder: "proj/a", convertPngToJpg: false }), items);
    expect(await done).toBeNull();
    expect(alert).not.toHaveBeenCalled();
    const posts = seen.filter((s) => s.method === "POST");
    expect(posts.map((s) => s.path)).toEqual(["/config", "/save-batch"]);
    expect(posts[0]?.json).toEqual({ convert_png_to_jpg: false });
    const batch = posts[1]?.json as { files: { filename: string; content: string }[]; subfolder: string };
    expect(batch.subfolder).toBe("proj/a");
    expect(batch.files.map((f) => f.filename.replace(/_\d+_/, "_T_"))).toEqual([
      "Corvalendix_T_0.jpg", "Corvalendix_T_1.jpg", "Corvalendix_T_2.png", "Corvalendix_T_3.png", "Corvalendix_T_4.webp", "Corvalendix_T_5.wav", "Corvalendix_T_6.mp4",
    ]);
    expect(batch.files.map((f) => f.content)).toEqual([
      items[0]?.url, "data:image/jpeg;base64,/9j/", `${base}/gone.png`, "canvas-node:n1", "data:image/webp;base64,UklGRg==", items[5]?.url, items[6]?.url,
    ]);
    expect(patch).toHaveBeenCalledWith({ lastSaved: expect.any(String), savedFiles: [{ saved_as: "a" }], lastSavedUrls: items.map((i) => i.url) });
    expect(JSON.parse(localStorage.getItem(FOLDER_HISTORY_KEY) ?? "[]")).toEqual(["proj/a"]);
  });

  it("shows the receiver's error for a refused batch and keeps the saved state", async () => {
    answer({ "POST /config": { json: {} }, "POST /save-batch": { status: 400, json: { success: false, error: "1 个文件保存失败: x.png: 内容不是数据 URL" } } });
    const { patch, alert, done } = save(connected({ subfolder: "p" }), [{ url: "data:image/png;base64,AA", type: "image" }]);
    expect(await done).toBe("保存失败: 1 个文件保存失败: x.png: 内容不是数据 URL");
    expect(alert).toHaveBeenCalledWith("保存失败: 1 个文件保存失败: x.png: 内容不是数据 URL");
    expect(patch).not.toHaveBeenCalled();
    expect(localStorage.getItem(FOLDER_HISTORY_KEY)).toBeNull();
  });

  it("a receiver gone away turns the status to error", async () => {
    const gone = createServer();
    await new Promise<void>((r) => gone.listen(0, "127.0.0.1", r));
    const port = (gone.address() as AddressInfo).port;
    await new Promise((r) => gone.close(r));
    const { patch, alert, done } = save(connected({ serverUrl: `http://127.0.0.1:${port}` }), [{ url: "data:image/png;base64,AA", type: "image" }]);
    expect(await done).toBe(UNREACHABLE_ALERT);
    expect(alert).toHaveBeenCalledWith(UNREACHABLE_ALERT);
    expect(patch).toHaveBeenCalledWith({ serverStatus: "error" });
  });

  it("a stored connected state for another machine posts nothing", async () => {
    const { patch, done } = save(connected({ serverUrl: "http://10.0.0.2:9528" }), [{ url: "data:image/png;base64,AA", type: "image" }]);
    expect(await done).toBe(NOT_LOOPBACK);
    expect(patch).toHaveBeenCalledWith({ serverStatus: "error" });
  });
});
