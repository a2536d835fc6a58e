import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryItem } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { fakeScope } from "../../test-fakes";
import { BatchManageModal } from "./BatchManageModal";
import { batchGridColumns, eagleItemName } from "./batchRules";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;

beforeEach(async () => {
  await fakeScope.clearRequests();
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  await assetStore.clearAll();
});
afterEach(() => vi.restoreAllMocks());

describe("rules", () => {
  it.each([[639, 2], [640, 3], [767, 3], [768, 4], [1023, 4], [1024, 5], [1920, 5]])("a %i px window has %i columns", (w, n) => expect(batchGridColumns(w)).toBe(n));

  it("names Eagle items by id, numbered only when an item yields several", () => {
    expect([1, 2, 3, 4].map((k) => eagleItemName("mj1", k, 4, false))).toEqual(["Generated-mj1-1.png", "Generated-mj1-2.png", "Generated-mj1-3.png", "Generated-mj1-4.png"]);
    expect(eagleItemName("v", 1, 1, true)).toBe("Generated-v.mp4");
  });
});

function Harness({ initial }: { initial: HistoryItem[] }) {
  const [history, setHistory] = useState(initial);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  return (
    <BatchManageModal isOpen isDark onClose={() => undefined} history={history} onSetHistory={(u) => setHistory((h) => (typeof u === "function" ? u(h) : u))}
      batchSelectedIds={selected} onSetBatchSelectedIds={(u) => setSelected((s) => (typeof u === "function" ? u(s) : u))}
      onSetLightboxItem={() => undefined} toastSuccess={() => undefined} toastError={() => undefined} />
  );
}

const card = (id: string) => document.querySelector(`[data-batch-id="${id}"]`);

describe("dialog", () => {
  it("marks a picture that does not load as failed and deletes it with its stored copies", async () => {
    await fakeScope.script({ family: "relay", method: "GET", path: "/missing.png", answers: [{ status: 404, text: "no" }] });
    await assetStore.saveBlobAsset("bad_mj_0", new Blob(["x"], { type: "image/png" }), `${BASE}/missing.png`);
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    render(<Harness initial={[
      { id: "bad", type: "image", url: `${BASE}/missing.png`, mjImages: [`${BASE}/missing.png`] },
      { id: "good", type: "image", status: "completed", url: "data:image/png;base64,AA==" },
    ]} />);
    const img = card("bad")!.querySelector("img")!;
    // jsdom loads no pictures; the page's error event is what a 404 gives.
    expect((await fetch(img.src)).status).toBe(404);
    fireEvent.error(img);
    await waitFor(() => expect(card("bad")).toHaveTextContent("❌ 失败"));
    expect(card("good")).not.toHaveTextContent("❌ 失败");

    fireEvent.click(screen.getByText("❌ 删除失败"));
    await waitFor(() => expect(confirm).toHaveBeenCalledWith("确定要删除 1 个失败项及其本地缓存吗？"));
    expect(card("bad")).not.toBeNull();
    fireEvent.click(screen.getByText("❌ 删除失败"));
    await waitFor(() => expect(card("bad")).toBeNull());
    expect(card("good")).not.toBeNull();
    expect(await assetStore.hasAsset("bad_mj_0")).toBe(false);
  });

  it("selects all, clears on a second 全选, and asks before deleting the selection", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    render(<Harness initial={[{ id: "p", type: "image", url: "data:image/png;base64,AA==" }, { id: "q", type: "image", url: "data:image/png;base64,AA==" }]} />);
    fireEvent.click(screen.getByText("全选"));
    expect(screen.getByText("已选中 2 项")).toBeInTheDocument();
    fireEvent.click(screen.getByText("全选"));
    expect(screen.getByText("已选中 0 项")).toBeInTheDocument();
    fireEvent.click(card("q")!);
    await act(async () => {
      fireEvent.click(screen.getByText("🗑️ 批量删除"));
    });
    await waitFor(() => expect(card("q")).toBeNull());
    expect(confirm).toHaveBeenCalledWith("确定要删除选中的 1 项及其本地缓存吗？");
    expect(screen.getByText("已选中 0 项")).toBeInTheDocument();
  });
});
