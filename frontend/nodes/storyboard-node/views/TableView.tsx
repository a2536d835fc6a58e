// The table of the shots' text columns, with a row selection for download and deletion.
import type { StoryboardShot } from "../shots";
import { shotImages } from "./shotRules";

interface Props {
  nodeId: string;
  shots: readonly StoryboardShot[];
  isDark: boolean;
  selected: ReadonlySet<string>;
  onSelect(next: ReadonlySet<string>): void;
  downloading: boolean;
  onDownload(selection: ReadonlySet<string>): void;
  onBatchDelete(): void;
  updateShot(shotId: string, patch: Partial<StoryboardShot>): void;
  deleteShot(shotId: string): void;
}

const TEXT_COLUMNS = [
  ["对白/旁白", "dialogue"],
  ["角色", "character"],
  ["景别", "shot_size"],
  ["角度", "camera_angle"],
  ["运镜", "camera"],
  ["时长", "duration"],
] as const;

export function TableView({ nodeId, shots, isDark, selected, onSelect, downloading, onDownload, onBatchDelete, updateShot, deleteShot }: Props) {
  const input = `w-full min-w-[4rem] rounded border px-1 py-0.5 text-[11px] ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white"}`;
  const button = `rounded px-2 py-1 text-[11px] disabled:opacity-50 ${isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`;
  const all = shots.length > 0 && shots.every((s) => selected.has(s.id));
  const toggle = (id: string, on: boolean) => {
    const next = new Set(selected);
    if (on) next.add(id);
    else next.delete(id);
    onSelect(next);
  };
  const marks = (shot: StoryboardShot) => ({ "data-node-id": nodeId, "data-shot-id": shot.id, "data-scrollable": "true" });
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2 text-xs" onMouseDown={(e) => e.stopPropagation()}>
        <input type="checkbox" aria-label="全选" checked={all} onChange={(e) => onSelect(e.target.checked ? new Set(shots.map((s) => s.id)) : new Set())} />
        <span>已选择 {selected.size} 个镜头</span>
        <button type="button" className={button} title="下载选中镜头中已生成的视频" disabled={selected.size === 0 || downloading} onClick={() => onDownload(selected)}>
          {downloading ? "下载中..." : "批量下载"}
        </button>
        <button type="button" className={button} disabled={selected.size === 0} onClick={onBatchDelete}>
          批量删除
        </button>
      </div>
      {shots.length === 0 ? (
        <div className="py-6 text-center text-xs opacity-60">暂无分镜，请添加或同步分析结果</div>
      ) : (
        <table className="w-full border-collapse text-[11px]" onMouseDown={(e) => e.stopPropagation()}>
          <thead>
            <tr className="opacity-70">
              <th />
              <th>镜号</th>
              <th>画面</th>
              <th>中英画面描述</th>
              {TEXT_COLUMNS.map(([label]) => (
                <th key={label}>{label}</th>
              ))}
              <th>操作</th>
            </tr>
          </thead>
          <tbody>
            {shots.map((shot) => {
              const images = shotImages(shot);
              return (
                <tr key={shot.id} data-shot-id={shot.id} className={`border-t ${isDark ? "border-zinc-800" : "border-zinc-200"}`}>
                  <td>
                    <input type="checkbox" aria-label={`选择镜头 ${shot.scene_index ?? ""}`} checked={selected.has(shot.id)} onChange={(e) => toggle(shot.id, e.target.checked)} />
                  </td>
                  <td className="text-center">{shot.scene_index}</td>
                  <td>
                    {images.length > 0 ? (
                      <div className="flex gap-0.5">
                        {images.map((url, k) => (
                          <img key={k} src={url} alt="" loading="lazy" className="h-8 w-8 rounded object-cover" />
                        ))}
                      </div>
                    ) : (
                      <span className="opacity-50">无图</span>
                    )}
                  </td>
                  <td className="flex flex-col gap-0.5">
                    <textarea
                      className={input}
                      rows={2}
                      placeholder="中文描述"
                      value={shot.description_zh || shot.description || ""}
                      onChange={(e) => updateShot(shot.id, { description_zh: e.target.value })}
                      data-node-type="storyboard"
                      {...marks(shot)}
                    />
                    <textarea
                      className={input}
                      rows={2}
                      placeholder="English Description"
                      value={shot.description_en ?? ""}
                      onChange={(e) => updateShot(shot.id, { description_en: e.target.value })}
                      data-node-type="storyboard"
                      {...marks(shot)}
                    />
                  </td>
                  {TEXT_COLUMNS.map(([label, key]) => (
                    <td key={key}>
                      <input className={input} aria-label={label} value={typeof shot[key] === "string" ? shot[key] : ""} onChange={(e) => updateShot(shot.id, { [key]: e.target.value })} {...marks(shot)} />
                    </td>
                  ))}
                  <td>
                    <button type="button" className={button} onClick={() => deleteShot(shot.id)}>
                      删除
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}
