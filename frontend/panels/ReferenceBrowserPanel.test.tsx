import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { PoseReferenceItem } from "../ui/poseLibrary/poseLibrary";
import type { PoseReferenceLibraryApi } from "../ui/poseLibrary/usePoseReferenceLibrary";
import ReferenceBrowserPanel from "./ReferenceBrowserPanel";

// jsdom has no IntersectionObserver: this one reports visibility when the test says so.
const observed = new Map<Element, (entries: Array<{ isIntersecting: boolean }>) => void>();
class TestObserver {
  constructor(private readonly cb: (entries: Array<{ isIntersecting: boolean }>) => void) {}
  observe(el: Element) {
    observed.set(el, this.cb);
  }
  disconnect() {}
}
beforeEach(() => vi.stubGlobal("IntersectionObserver", TestObserver));
afterEach(() => {
  vi.unstubAllGlobals();
  observed.clear();
  localStorage.clear();
});

function library(items: PoseReferenceItem[], extra: Partial<PoseReferenceLibraryApi> = {}): PoseReferenceLibraryApi {
  return {
    dataSource: "local", eagleAvailable: false, eagleFolders: [], currentEagleFolderId: null, folderPaths: ["/pics/poses"], currentPath: "/pics/poses",
    items, loading: false, error: null, favoritedIds: new Set(), isVelmik: true, folderPath: "/pics/poses",
    setDataSource: vi.fn(), connectEagle: vi.fn(async () => {}), switchEagleFolder: vi.fn(async () => {}), switchToLocal: vi.fn(async () => {}),
    toggleFavorite: vi.fn(), chooseFolder: vi.fn(async () => {}), switchFolder: vi.fn(async () => {}), removeCurrentFolder: vi.fn(async () => {}),
    loadStored: vi.fn(async () => {}), setItemsFromFiles: vi.fn(), clearFolder: vi.fn(), getPreviewUrl: vi.fn(async () => "blob:preview"),
    getInsertUrl: vi.fn(async () => null), insertUrlById: vi.fn(async () => null), ...extra,
  } as PoseReferenceLibraryApi;
}
const items = Array.from({ length: 200 }, (_, i): PoseReferenceItem => ({ id: `p${i}`, title: i === 7 ? "侧身" : `姿势${i}`, category: "站姿", imageUrl: "", filePath: `/pics/poses/${i}.png` }));
const panel = (lib: PoseReferenceLibraryApi, onInsert = vi.fn()) =>
  render(<ReferenceBrowserPanel isDark isDesktop onClose={vi.fn()} isFloating={false} onFloat={vi.fn()} onDock={vi.fn()} library={lib} onInsert={onInsert} />);
const tiles = () => document.querySelectorAll("[data-reference-id]");

it("pages 80 tiles, adds 80 per press and starts over when the query changes", () => {
  panel(library(items));
  expect(tiles()).toHaveLength(80);
  fireEvent.click(screen.getByText("加载更多（还剩 120 个）"));
  expect(tiles()).toHaveLength(160);
  fireEvent.change(screen.getByLabelText("搜索"), { target: { value: "姿势1" } });
  // 姿势1, 姿势10..19, 姿势100..199: 111 matches, the first 80 drawn.
  expect(tiles()).toHaveLength(80);
  expect(screen.getByText("加载更多（还剩 31 个）")).toBeInTheDocument();
  fireEvent.change(screen.getByLabelText("搜索"), { target: { value: "无此姿势" } });
  expect(screen.getByText("没有匹配当前搜索条件的姿势。")).toBeInTheDocument();
});

it("asks a tile's preview once, however often it comes into view, and inserts through the frame", async () => {
  const lib = library(items.slice(0, 3));
  const onInsert = vi.fn();
  panel(lib, onInsert);
  const tile = document.querySelector('[data-reference-id="p1"]')!;
  await act(async () => {
    observed.get(tile)!([{ isIntersecting: true }]);
    observed.get(tile)!([{ isIntersecting: true }]);
  });
  expect(lib.getPreviewUrl).toHaveBeenCalledTimes(1);
  expect(tile.querySelector("img")?.getAttribute("src")).toBe("blob:preview");
  fireEvent.click(tile.querySelector('[title="插入到画布"]')!);
  expect(onInsert).toHaveBeenCalledWith(expect.objectContaining({ id: "p1" }));
  const data: Record<string, string> = {};
  fireEvent.dragStart(tile, { dataTransfer: { setData: (k: string, v: string) => (data[k] = v) } });
  expect(JSON.parse(data["application/json"]!)).toEqual({ type: "pose-reference", itemId: "p1", title: "姿势1" });
});

it("sizes the Eagle tree region by the separator, stopping at 80, and stores it", () => {
  localStorage.setItem("poseRefEagleTreeHeight", "900");
  panel(library([], { dataSource: "eagle", eagleFolders: [{ id: "f1", name: "人物", children: [{ id: "f2", name: "站姿" }] }] }));
  const region = screen.getByTestId("eagle-tree-region");
  expect(region.style.height).toBe("180px");
  fireEvent.mouseDown(screen.getByTestId("tree-separator"), { clientY: 300 });
  fireEvent.mouseMove(window, { clientY: -200 });
  fireEvent.mouseUp(window);
  expect(region.style.height).toBe("80px");
  expect(localStorage.getItem("poseRefEagleTreeHeight")).toBe("80");
  expect(screen.getByText("请点击「连接 Eagle」并确保 Eagle 应用已打开")).toBeInTheDocument();
});
