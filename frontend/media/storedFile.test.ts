// @vitest-environment node
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { assetStore } from "./assetStore";
import { loadStoredFile, saveStoredFile } from "./storedFile";
import { ensureWindow, quietConsole } from "./test-support";

beforeEach(() => {
  ensureWindow();
  quietConsole();
});
afterEach(() => vi.restoreAllMocks());

it("keeps the bytes in the asset store under an upload URL of their own and gives the file back", async () => {
  const file = new File(["RIFF....WAVE"], "voice.wav", { type: "audio/wav" });
  const record = await saveStoredFile(file);
  expect(record).toEqual({ assetId: expect.stringMatching(/^upload_/), name: "voice.wav", type: "audio/wav", size: 12 });
  // The record is what a node keeps: plain data that survives a save.
  const loaded = await loadStoredFile(JSON.parse(JSON.stringify(record)));
  expect(loaded).toBeInstanceOf(File);
  expect([loaded?.name, loaded?.type, await loaded?.text()]).toEqual(["voice.wav", "audio/wav", "RIFF....WAVE"]);
  expect((await assetStore.getAssetRecord(record.assetId))?.remoteUrl).toBe(`file://upload/${record.assetId}`);

  // The same bytes saved twice are two uploads, not one content.
  const again = await saveStoredFile(new File(["other"], "voice.wav", { type: "audio/wav" }));
  expect(again.assetId).not.toBe(record.assetId);
  expect(await (await loadStoredFile(again))?.text()).toBe("other");
  expect(await (await loadStoredFile(record))?.text()).toBe("RIFF....WAVE");
});

it("passes a live File through and gives null for anything else", async () => {
  const live = new File(["x"], "clip.mp4", { type: "video/mp4" });
  expect(await loadStoredFile(live)).toBe(live);
  for (const value of [{}, null, undefined, "blob:http://x/y", { assetId: "" , name: "a" }, { assetId: "upload_missing", name: "a.mp4", type: "video/mp4", size: 1 }]) {
    expect(await loadStoredFile(value)).toBeNull();
  }
});

it("refuses to hand out a record when the store cannot keep the bytes", async () => {
  vi.spyOn(assetStore, "saveBlobAsset").mockResolvedValue(false);
  await expect(saveStoredFile(new File(["x"], "a.wav"))).rejects.toThrow("文件保存失败: a.wav");
});
