// The reference picture browser: folders on disk, picked files or the Eagle library, searched,
// grouped by category and shown in pages; a tile goes onto the canvas by its button or a drag.
import { PanelLeftClose, PictureInPicture2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ReferenceItem } from "../editor/types";
import type { PoseReferenceItem } from "../ui/poseLibrary/poseLibrary";
import type { PoseReferenceLibraryApi } from "../ui/poseLibrary/usePoseReferenceLibrary";
import { displayList, loadTreeHeight, PAGE_SIZE, saveTreeHeight, type ReferenceFilter } from "./referenceBrowser/displayList";
import { EagleFolderTreeItem, ReferenceTile, TreeSeparator } from "./referenceBrowser/parts";
import { SidePanelShell } from "./SidePanelShell";
import type { ClosableSlot, FloatingSwitches } from "./slotTypes";

export interface ReferenceBrowserPanelProps extends ClosableSlot, FloatingSwitches {
  /** The browser-only file picker is offered outside the desktop app, the Eagle connect inside it. */
  isDesktop: boolean;
  /** Places a library item on the canvas. */
  onInsert?(item: ReferenceItem): void;
  /** The frame's reference library: its items, operations and addresses. */
  library?: PoseReferenceLibraryApi;
}

export const REFERENCE_BOUNDS_KEY = "poseRefFloatBounds";
export const REFERENCE_DEFAULT_BOUNDS = { x: 56, y: 72, w: 280, h: 420 };
export const REFERENCE_LIMITS = { minWidth: 220, maxWidth: 560, minHeight: 280, maxHeight: (win: { height: number }) => win.height * 0.88 };
const IMAGE_TYPES = "image/png,image/jpeg,image/jpg,image/gif,image/webp,image/bmp";
const NO_FAVOURITES: ReadonlySet<string> = new Set();

const lastPart = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

export default function ReferenceBrowserPanel({ isDark, onClose, isFloating, onFloat, onDock, isDesktop, onInsert, library }: ReferenceBrowserPanelProps) {
  const items = useMemo(() => library?.items ?? [], [library?.items]);
  const favourites = library?.favoritedIds ?? NO_FAVOURITES;
  const eagle = library?.dataSource === "eagle";
  const folders = library?.eagleFolders ?? [];
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<ReferenceFilter>("全部");
  const [limit, setLimit] = useState(PAGE_SIZE);
  const [previews, setPreviews] = useState<ReadonlyMap<string, string>>(new Map());
  const asked = useRef(new Set<string>());
  const [treeHeight, setTreeHeight] = useState(loadTreeHeight);
  const [foldersShown, setFoldersShown] = useState(true);
  const fileInput = useRef<HTMLInputElement>(null);
  const folderKey = eagle ? `eagle:${library?.currentEagleFolderId ?? ""}` : `local:${library?.currentPath ?? ""}`;

  // A new search, filter, folder or item count starts from the first page with no previews.
  useEffect(() => {
    setLimit(PAGE_SIZE);
    setPreviews(new Map());
    asked.current = new Set();
  }, [query, filter, folderKey, items.length]);

  const shown = useMemo(() => displayList(items, query, filter, favourites, limit), [items, query, filter, favourites, limit]);

  const getPreviewUrl = library?.getPreviewUrl;
  const onSeen = useCallback(
    (item: PoseReferenceItem) => {
      if (!getPreviewUrl || asked.current.has(item.id)) return;
      asked.current.add(item.id);
      const round = asked.current;
      getPreviewUrl(item)
        .then((url) => {
          if (url && asked.current === round) setPreviews((m) => new Map(m).set(item.id, url));
        })
        .catch((e: unknown) => console.warn("[ReferenceBrowser] 预览读取失败:", e));
    },
    [getPreviewUrl],
  );
  const changeTreeHeight = (h: number) => {
    setTreeHeight(h);
    saveTreeHeight(h);
  };
  const run = (p: Promise<unknown> | void) => void Promise.resolve(p).catch((e: unknown) => console.error("[ReferenceBrowser] 操作失败:", e));

  const btn = `rounded px-2 py-1 text-xs ${isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`;
  const header = (
    <div className="flex items-center gap-1 text-xs">
      <div className="min-w-0 flex-1">
        <div className="truncate font-medium">本地资料查阅</div>
        <div className="truncate text-[10px] opacity-60">本地图片，点击插入画布</div>
      </div>
      {!isFloating && (
        <button type="button" title="弹出为悬浮窗口" className="rounded p-1 opacity-70 hover:opacity-100" onClick={onFloat}>
          <PictureInPicture2 size={13} />
        </button>
      )}
      <button type="button" title={isFloating ? "收起为侧边栏" : "关闭"} className="rounded p-1 opacity-70 hover:opacity-100" onClick={isFloating ? onDock : onClose}>
        {isFloating ? <PanelLeftClose size={13} /> : <X size={13} />}
      </button>
    </div>
  );

  const loading = library?.loading ?? false;
  const connectButton = library && (
    <button type="button" className={btn} onClick={() => run(library.connectEagle())}>
      {loading ? "连接中…" : "连接 Eagle"}
    </button>
  );
  const tree = (maxHeight?: number) =>
    folders.length > 0 && (
      <div className="overflow-y-auto" style={maxHeight ? { maxHeight } : { flex: 1 }}>
        {folders.map((f) => (
          <EagleFolderTreeItem key={f.id} folder={f} depth={0} currentId={library?.currentEagleFolderId ?? null} onSwitch={(id) => run(library?.switchEagleFolder(id))} />
        ))}
      </div>
    );

  const sourceControls = () => {
    if (!library) return null;
    if (eagle && isDesktop && folders.length > 0)
      return (
        <>
          <div className="flex shrink-0 flex-col gap-1 overflow-hidden p-2" style={{ height: treeHeight }} data-testid="eagle-tree-region">
            <div>{connectButton}</div>
            {tree()}
          </div>
          <TreeSeparator height={treeHeight} onHeight={changeTreeHeight} />
        </>
      );
    if (eagle)
      return (
        <div className="flex flex-col gap-1 p-2">
          <div>{connectButton}</div>
          {tree(192)}
        </div>
      );
    if (isDesktop) {
      const paths = library.folderPaths;
      const at = library.currentPath ? paths.indexOf(library.currentPath) + 1 : 0;
      return (
        <div className="flex flex-col gap-1 p-2 text-xs">
          <div className="flex flex-wrap gap-1">
            <button type="button" className={btn} onClick={() => run(library.chooseFolder())}>{loading ? "加载中…" : "添加文件夹"}</button>
            {paths.length > 0 && (
              <button type="button" className={btn} onClick={() => setFoldersShown((v) => !v)}>切换文件夹 ({at}/{paths.length})</button>
            )}
          </div>
          {paths.length > 0 && foldersShown && (
            <div className="flex flex-col">
              {paths.map((p) => (
                <button key={p} type="button" title={p} className={`truncate rounded px-1 py-0.5 text-left ${p === library.currentPath ? "bg-sky-600/30 text-sky-300" : "hover:bg-zinc-500/20"}`} onClick={() => run(library.switchFolder(p))}>
                  {lastPart(p)}
                </button>
              ))}
            </div>
          )}
          {paths.length > 0 && (
            <div className="flex gap-1">
              <button type="button" title="从列表移除当前文件夹" className={btn} onClick={() => run(library.removeCurrentFolder())}>移除</button>
              <button type="button" title="清除全部文件夹" className={btn} onClick={() => run(library.clearFolder())}>清除全部</button>
            </div>
          )}
        </div>
      );
    }
    return (
      <div className="p-2">
        <button type="button" className={btn} onClick={() => fileInput.current?.click()}>选择图片</button>
        <input ref={fileInput} type="file" multiple accept={IMAGE_TYPES} hidden data-testid="reference-file-input"
          onChange={(e) => {
            library.setItemsFromFiles([...(e.target.files ?? [])]);
            e.target.value = "";
          }} />
      </div>
    );
  };

  const emptyText = eagle ? "请点击「连接 Eagle」并确保 Eagle 应用已打开" : isDesktop ? "请点击「添加文件夹」添加姿势图片" : "请点击「选择图片」添加姿势";
  const insert = (item: PoseReferenceItem) => onInsert?.(item);
  const toggle = (id: string) => library?.toggleFavorite(id);
  return (
    <SidePanelShell panelId="reference-browser-panel" isOpen isFloating={isFloating} isDark={isDark} storageKey={REFERENCE_BOUNDS_KEY} defaultBounds={REFERENCE_DEFAULT_BOUNDS} {...REFERENCE_LIMITS} header={header}>
      <div className="flex h-full flex-col">
        {library && isDesktop && (
          <div className="flex shrink-0 gap-1 px-2 pt-2 text-xs">
            <button type="button" className={`${btn} ${!eagle ? "ring-1 ring-sky-500" : ""}`} onClick={() => run(library.switchToLocal())}>本地文件夹</button>
            {!eagle && <button type="button" className={btn} onClick={() => run(library.connectEagle())}>Eagle 素材库</button>}
            {eagle && <span className={`${btn} ring-1 ring-sky-500`}>Eagle 素材库</span>}
          </div>
        )}
        {sourceControls()}
        {library?.error && <div className="px-2 text-xs text-red-400">{library.error}</div>}
        <div className="flex shrink-0 items-center gap-1 px-2 py-1">
          <input aria-label="搜索" placeholder="按名称或分类过滤" value={query} onChange={(e) => setQuery(e.target.value)}
            className={`min-w-0 flex-1 rounded px-2 py-1 text-xs outline-none ${isDark ? "bg-zinc-800" : "bg-zinc-100"}`} />
          {(["全部", "收藏"] as const).map((f) => (
            <button key={f} type="button" className={`rounded px-1.5 py-1 text-xs ${filter === f ? "bg-sky-600 text-white" : "opacity-70 hover:opacity-100"}`} onClick={() => setFilter(f)}>{f}</button>
          ))}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2" data-testid="reference-grid">
          {items.length === 0 && !loading && <div className="py-6 text-center text-xs opacity-50">{emptyText}</div>}
          {items.length > 0 && shown.matching === 0 && <div className="py-6 text-center text-xs opacity-50">没有匹配当前搜索条件的姿势。</div>}
          {shown.groups.map((g) => (
            <section key={g.category} className="mb-2">
              <div className="flex items-center justify-between py-1 text-[11px] opacity-70">
                <span>{g.category}</span>
                <span>{g.items.length} 个</span>
              </div>
              <div className="grid gap-1" style={{ gridTemplateColumns: "repeat(auto-fill, minmax(72px, 1fr))" }}>
                {g.items.map((item) => (
                  <ReferenceTile key={item.id} item={item} eagle={eagle} isDark={isDark} favourite={favourites.has(item.id)} preview={previews.get(item.id)}
                    onSeen={onSeen} onToggleFavorite={toggle} onInsert={insert} />
                ))}
              </div>
            </section>
          ))}
          {shown.remaining > 0 && (
            <button type="button" className={`${btn} w-full`} onClick={() => setLimit((l) => l + PAGE_SIZE)}>
              {eagle ? "加载更多" : `加载更多（还剩 ${shown.remaining} 个）`}
            </button>
          )}
        </div>
      </div>
    </SidePanelShell>
  );
}
