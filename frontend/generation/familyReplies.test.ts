import { expect, it } from "vitest";
import { firstViduCreation, klingRecord, viduCreationUrl } from "./familyReplies";

it.each([
  ["the reply itself", { task_status: "succeed" }, { task_status: "succeed" }],
  ["its data", { data: { task_status: "processing" } }, { task_status: "processing" }],
  ["data.data", { data: { data: { task_status: "failed" } } }, { task_status: "failed" }],
  ["none", { data: { other: 1 } }, undefined],
])("the Kling task record: %s", (_name, reply, record) => {
  expect(klingRecord(reply)).toEqual(record);
});

it.each([
  ["url first", { url: "https://a/1", video_url: "https://a/2" }, "https://a/1"],
  ["video.download_url", { video: { download_url: "https://a/3" } }, "https://a/3"],
  ["play_url last of the names", { cover_url: "https://a/c.jpg", play_url: "https://a/4" }, "https://a/4"],
  ["an .mp4 text", { cover: "https://a/c.jpg", other: "https://cdn/x.mp4?sig=1" }, "https://cdn/x.mp4?sig=1"],
  ["a /video/ path", { other: "https://cdn/video/x" }, "https://cdn/video/x"],
  ["Vidu storage", { other: "https://prod.vidu.cn/x" }, "https://prod.vidu.cn/x"],
  ["an S3 bucket", { other: "https://b.s3.amazonaws.com/x" }, "https://b.s3.amazonaws.com/x"],
  ["a picture only", { cover: "https://a/c.jpg", name: "video" }, undefined],
])("the Vidu creation URL: %s", (_name, creation, url) => {
  expect(viduCreationUrl(creation)).toBe(url);
});

it("the first Vidu creation sits under data when that is a record, else at the top", () => {
  expect(firstViduCreation({ data: { creations: [{ id: 1 }] }, creations: [{ id: 2 }] })).toEqual({ id: 1 });
  expect(firstViduCreation({ creations: [{ id: 2 }] })).toEqual({ id: 2 });
});
