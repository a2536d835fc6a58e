import { afterEach, expect, it, vi } from "vitest";
import { saveFileAs } from "./saveFile";

afterEach(() => vi.restoreAllMocks());

it("outside the shell offers the bytes as a download under the name", async () => {
  const clicked: Array<{ download: string; href: string }> = [];
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ download: this.download, href: this.href });
  });
  const created = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:test/1");
  const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
  expect(await saveFileAs("工作流_1.json", new TextEncoder().encode("{}"), { name: "JSON", mimeType: "application/json", extension: ".json" })).toBe(true);
  expect(clicked).toEqual([{ download: "工作流_1.json", href: "blob:test/1" }]);
  expect((created.mock.calls[0]![0] as Blob).type).toBe("application/json");
  await vi.waitFor(() => expect(revoked).toHaveBeenCalledWith("blob:test/1"));
  expect(document.querySelector("a[download]")).toBeNull();
});
