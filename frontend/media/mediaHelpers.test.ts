// @vitest-environment node
import { describe, expect, it } from "vitest";
import { estimatePayloadSize, getBase64FromUrl, isVideoUrl, truncatePrompt } from "./mediaHelpers";

describe("truncatePrompt", () => {
  it("keeps 30,000 characters and cuts 30,001 to head, note and tail", () => {
    const exact = "a".repeat(30000);
    expect(truncatePrompt(exact)).toEqual({ text: exact, wasTruncated: false });
    const long = "h".repeat(20000) + "m".repeat(5001) + "t".repeat(5000);
    const { text, wasTruncated } = truncatePrompt(long);
    expect(wasTruncated).toBe(true);
    expect(text).toBe(`${"h".repeat(20000)}\n\n...[内容过长，已省略中间 5001 个字符]...\n\n${"t".repeat(5000)}`);
    expect(truncatePrompt("abcdefghij", 5, 2, 3).text).toBe("ab\n\n...[内容过长，已省略中间 5 个字符]...\n\nhij");
  });
});

describe("small helpers", () => {
  it("weighs a value's JSON in UTF-8 bytes, 0 when it cannot be written", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect([estimatePayloadSize({ a: "é" }), estimatePayloadSize(cyclic), estimatePayloadSize(undefined), estimatePayloadSize(1n)]).toEqual([10, 0, 0, 0]);
  });

  it.each([
    ["", false],
    ["data:video/mp4;base64,AA", true],
    ["https://x.example/v?force_video_display=true", true],
    ["https://x.example/a.MOV?sig=1.png", true],
    ["https://x.example/a.png?f=b.mp4", false],
    ["https://x.example/video", false],
  ])("isVideoUrl(%j) is %s", (url, video) => expect(isVideoUrl(url)).toBe(video));

  it("reads a body as bare base64", async () => {
    expect(await getBase64FromUrl("data:text/plain,ABC")).toBe("QUJD");
  });
});
