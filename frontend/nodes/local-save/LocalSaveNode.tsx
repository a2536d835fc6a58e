// The local-save node: the receiver's address and state, the subfolder with its history chips,
// the two options, the pending items, and the save that posts them to the receiver.
import { Film, ImageOff, Music } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { useLatest } from "../../common/useLatest";
import { useEditorStore } from "../../editor/context";
import { useLazyContents } from "../../media/useLazyContent";
import { useNode } from "../../editor/useNode";
import { errorText, invoke, isDesktop } from "../../shell";
import { checkReceiverConnection, postReceiverConfig, saveBatchToReceiver, type LocalSaveSettings } from "./receiver";
import {
  createAutoSaveRule, FOLDER_CHIP_COUNT, folderChipLabel, forgetFolder, isLoopbackReceiver, NOT_LOOPBACK, readFolderHistory, receiverBase, RECEIVER_PORT,
  RECEIVER_SCRIPT, subscribeFolderHistory, type AutoSaveRule,
} from "./saveRules";
import { useVideoThumbnails, VIDEO_PLACEHOLDER } from "./useVideoThumbnails";

const START_CHECK_DELAY_MS = 2000;
const THUMBNAIL_COUNT = 6;
const NOT_IN_APP = `此功能仅在Velmik应用中可用。\n\n请运行 "${RECEIVER_SCRIPT}" 手动启动服务器。`;

const inApp = () => isDesktop() || (typeof location !== "undefined" && location.protocol === "corvalendix:");
const alertUser = (text: string) => window.alert(text);

let historyVersion = 0;
const historySnapshot = () => historyVersion;
const subscribeHistory = (onChange: () => void) => subscribeFolderHistory(() => {
  historyVersion += 1;
  onChange();
});

export function LocalSaveNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored, queries } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const settings = node.settings as LocalSaveSettings;
  const items = useMemo(() => queries.getConnectedInputItems(id), [queries, id]);
  const multiImage = useMemo(() => queries.hasMultiImageSource(id), [queries, id]);
  const urls = useMemo(() => items.map((it) => it.url), [items]);
  const urlsKey = JSON.stringify(urls);
  const thumbnails = useVideoThumbnails(urls);
  const shownItems = useMemo(() => items.slice(0, THUMBNAIL_COUNT), [items]);
  // Pictures held as "content_ref:" show their stored thumbnail.
  const shownPictures = useLazyContents(useMemo(() => shownItems.map((it) => (it.type === "image" ? it.url : null)), [shownItems]), { useThumbnail: true });
  const [broken, setBroken] = useState<ReadonlySet<string>>(new Set());
  const [message, setMessage] = useState("");
  useSyncExternalStore(subscribeHistory, historySnapshot);
  const history = readFolderHistory();

  const current = useCallback(() => store.getState().nodes.find((n) => n.id === id), [store, id]);
  const patch = useCallback((change: Partial<LocalSaveSettings>) => {
    const n = current();
    if (n) store.getState().updateNode(id, { settings: { ...n.settings, ...change } });
  }, [current, store, id]);

  const runCheck = useCallback(async () => {
    const n = current();
    if (!n) return;
    const { patch: change, message: why } = await checkReceiverConnection(n.settings.serverUrl);
    setMessage(why ?? "");
    patch(change);
  }, [current, patch]);

  const latestItems = useLatest(items);
  const save = useCallback(async (automatic: boolean) => {
    const n = current();
    if (!n) return;
    const shown = await saveBatchToReceiver({ settings: n.settings as LocalSaveSettings, items: latestItems.current, automatic, patch, alert: alertUser });
    setMessage(shown ?? "");
  }, [current, patch, latestItems]);

  // At mount: a fresh node checks; a stored state stays until "测试" (a stored "connected" for an
  // address off this machine does not).
  useEffect(() => {
    const n = current();
    const s = (n?.settings ?? {}) as LocalSaveSettings;
    if (!isLoopbackReceiver(receiverBase(s.serverUrl))) {
      setMessage(NOT_LOOPBACK);
      if (s.serverStatus !== "error") patch({ serverStatus: "error" });
    } else if (s.serverStatus === undefined || s.serverStatus === "checking") void runCheck();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, at mount
  }, []);

  const rule = useRef<AutoSaveRule | null>(null);
  rule.current ??= createAutoSaveRule(settings.autoSave === true, () => void save(true));
  useEffect(() => () => rule.current?.dispose(), []);
  const autoSave = settings.autoSave === true;
  const connected = settings.serverStatus === "connected";
  useEffect(() => {
    rule.current?.evaluate({ urls, autoSave, connected, multiImage, lastSavedUrls: current()?.settings.lastSavedUrls as string[] | undefined ?? [] });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the list is compared by its text
  }, [urlsKey, autoSave, connected, multiImage]);

  useEffect(() => {
    setBroken((b) => (Array.from(b).every((u) => urls.includes(u)) ? b : new Set(Array.from(b).filter((u) => urls.includes(u)))));
  }, [urls]);

  const start = async () => {
    if (!inApp()) return alertUser(NOT_IN_APP);
    patch({ serverStatus: "checking" });
    try {
      await invoke("start_local_server", { port: RECEIVER_PORT });
    } catch (e) {
      patch({ serverStatus: "error" });
      alertUser(`启动服务器失败: ${errorText(e)}\n\n请确保已安装Python，或手动运行 "${RECEIVER_SCRIPT}"`);
      return;
    }
    setTimeout(() => void runCheck(), START_CHECK_DELAY_MS);
  };

  const togglePng = (on: boolean) => {
    patch({ convertPngToJpg: on });
    const base = receiverBase(current()?.settings.serverUrl);
    if (isLoopbackReceiver(base)) void postReceiverConfig(base, on, "更新服务器配置失败");
  };

  const status = settings.serverStatus;
  const subfolder = settings.subfolder ?? "";
  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const field = `w-full rounded border px-2 py-1 text-xs ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-800"}`;
  const button = `shrink-0 whitespace-nowrap rounded px-2 py-1 text-xs disabled:opacity-50 ${isDark ? "bg-zinc-800 hover:bg-zinc-700 text-zinc-100" : "bg-zinc-100 hover:bg-zinc-200 text-zinc-800"}`;

  return (
    <div className="flex h-full flex-col gap-2 overflow-y-auto p-2 text-xs" data-scrollable="true" data-node-id={id} data-node-type="local-save">
      <div className="flex items-center justify-between">
        <span className={muted}>服务器地址</span>
        <span data-testid="local-save-status" className={status === "connected" ? "text-green-500" : status === "error" ? "text-red-500" : muted}>
          {status === "connected" ? "已连接" : status === "error" ? "未连接" : "检测中"}
        </span>
      </div>
      <div className="flex gap-1">
        <input
          data-testid="local-save-url" className={`min-w-0 ${field}`} value={settings.serverUrl ?? ""} placeholder="http://127.0.0.1:9528"
          onChange={(e) => patch({ serverUrl: e.target.value })}
        />
        {status === "error" && <button type="button" data-testid="local-save-start" className={button} title="启动本地接收器服务" onClick={() => void start()}>启动</button>}
        <button type="button" data-testid="local-save-test" className={button} onClick={() => void runCheck()}>测试</button>
      </div>
      {message && <div data-testid="local-save-message" className="whitespace-pre-wrap break-words text-red-500">{message}</div>}

      <span className={muted}>子文件夹（可选）</span>
      <input data-testid="local-save-subfolder" className={field} value={subfolder} placeholder="例如: project1/images" onChange={(e) => patch({ subfolder: e.target.value })} />
      {history.length > 0 && (
        <div className="flex flex-wrap gap-1" data-testid="local-save-folders">
          {history.slice(0, FOLDER_CHIP_COUNT).map((folder) => (
            <button
              type="button" key={folder} title={`${folder}\n右键删除`}
              className={`rounded px-1.5 py-0.5 text-[10px] ${folder === subfolder ? "bg-blue-600 text-white" : isDark ? "bg-zinc-800 text-zinc-300" : "bg-zinc-200 text-zinc-700"}`}
              onClick={() => patch({ subfolder: folder })}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                forgetFolder(folder);
              }}
            >
              {folderChipLabel(folder)}
            </button>
          ))}
        </div>
      )}

      <label className="flex items-center gap-1">
        <input type="checkbox" data-testid="local-save-auto" checked={autoSave} onChange={(e) => patch({ autoSave: e.target.checked })} />
        有新输入时自动保存
      </label>
      <label className="flex items-center gap-1">
        <input type="checkbox" data-testid="local-save-png" checked={settings.convertPngToJpg !== false} onChange={(e) => togglePng(e.target.checked)} />
        PNG图片压缩为JPG
      </label>
      {settings.savePath && <div className={`break-all ${muted}`}>保存路径: {settings.savePath}</div>}

      {items.length > 0 && (
        <div className="flex flex-col gap-1">
          <span className={muted}>待保存文件 ({items.length})</span>
          <div className="flex flex-wrap gap-1">
            {shownItems.map((item, i) => {
              const box = "flex h-10 w-10 items-center justify-center overflow-hidden rounded bg-black/20";
              if (item.type === "audio") return <div key={i} className={box}><Music size={16} /></div>;
              if (item.type === "video") {
                const still = thumbnails.get(item.url);
                return (
                  <div key={i} className={`relative ${box}`}>
                    {still && still !== VIDEO_PLACEHOLDER ? <img src={still} alt="" className="h-full w-full object-cover" draggable={false} /> : <Film size={16} />}
                    {still && still !== VIDEO_PLACEHOLDER && <span className="absolute text-[10px] text-white">▶</span>}
                  </div>
                );
              }
              return (
                <div key={i} className={box}>
                  {broken.has(item.url) || !shownPictures[i]?.content ? <ImageOff size={16} /> : (
                    <img src={shownPictures[i]?.content ?? ""} alt="" className="h-full w-full object-cover" draggable={false} onError={() => setBroken((b) => new Set(b).add(item.url))} />
                  )}
                </div>
              );
            })}
            {items.length > THUMBNAIL_COUNT && <div className={`flex h-10 items-center ${muted}`}>+{items.length - THUMBNAIL_COUNT}</div>}
          </div>
        </div>
      )}
      {settings.lastSaved && <div className="text-green-500">✓ 上次保存: {new Date(settings.lastSaved).toLocaleTimeString()}</div>}

      <button
        type="button" data-testid="local-save-save" disabled={status !== "connected"} onClick={() => void save(false)}
        className="mt-auto w-full rounded bg-blue-600 px-2 py-1.5 text-xs text-white hover:bg-blue-500 disabled:opacity-50"
      >
        保存到本地
      </button>
    </div>
  );
}
