import { describe, expect, it } from "vitest";
import { base64ToBlob, buildMarkerPrompt } from "./markerMask";

describe("marker mask helpers", () => {
  it("decodes Base64 into a blob of the bytes with the given type", async () => {
    const bytes = Uint8Array.from([0, 1, 127, 128, 254, 255, 137, 80, 78, 71]);
    const b64 = btoa(String.fromCharCode(...bytes));
    const png = base64ToBlob(b64);
    expect(png.type).toBe("image/png");
    expect(new Uint8Array(await png.arrayBuffer())).toEqual(bytes);
    expect(base64ToBlob(b64, "image/jpeg").type).toBe("image/jpeg");
    expect(() => base64ToBlob("not base64!")).toThrow();
  });

  it("has no marker-prompt service, so building a marker prompt always rejects", async () => {
    await expect(buildMarkerPrompt([{ x: 0.5, y: 0.5, label: "cat" }], 1000, 500)).rejects.toThrow(Error);
  });
});
