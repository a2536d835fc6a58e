// The centre dialog: an episode's scenes, one episode, or every extracted item, each editable in place.
import { NONE, segmentParts, type ExtractionItem } from "../../nodes/story/scriptWriter/exports";
import type { ConceptGrid, ExtractionKind, ScriptScene, ScriptWriter } from "../../nodes/story/scriptWriter/types";
import { Modal } from "../../ui/Modal";
import { toneOf, type Tone } from "./bits";
import type { ScriptWriterExports } from "./panelTypes";
import { GridButtons } from "./ScenesTab";

interface Props {
  sw: ScriptWriter;
  exports: ScriptWriterExports;
  isDark: boolean;
  conceptStyle: string;
  onClose(): void;
}

/** Rows of a text area: one more than the text's lines, within the bounds. */
export function rowsFor(text: string, min: number, max: number): number {
  return Math.min(max, Math.max(min, text.split("\n").length + 1));
}

const PROMPT_FIELDS: readonly [ConceptGrid, keyof ScriptScene][] = [[25, "conceptPrompt"], [9, "conceptPrompt9"], [6, "conceptPrompt6"], [4, "conceptPrompt4"]];

export function ScenesDialog({ sw, exports, isDark, conceptStyle, onClose, episodeId }: Props & { episodeId: string }) {
  const tone = toneOf(isDark);
  const ep = sw.project.episodes.find((e) => e.id === episodeId);
  const scenes = ep?.scenes ?? [];
  const updateScene = (sceneNumber: number, fields: Partial<ScriptScene>) =>
    sw.updateEpisode(episodeId, { scenes: scenes.map((s) => (s.sceneNumber === sceneNumber ? { ...s, ...fields } : s)) });
  const field = `w-full rounded border p-1.5 text-xs ${tone.field}`;
  return (
    <Modal isOpen onClose={onClose} title={ep ? `Ep${ep.index} ${ep.title} · ${scenes.length} 场` : "未找到该集"} theme={isDark ? "dark" : "light"}>
      {scenes.length === 0 ? (
        <div className={`text-xs ${tone.muted}`}>暂无场次数据</div>
      ) : (
        <div className="space-y-3 text-xs">
          {scenes.map((scene) => (
            <div key={scene.sceneNumber} className={`space-y-1.5 rounded border p-2 ${tone.card}`}>
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-medium">S{scene.sceneNumber} {scene.location}</span>
                <GridButtons sw={sw} episodeId={episodeId} scene={scene} styleId={conceptStyle} tone={tone} labelled />
                {PROMPT_FIELDS.filter(([, key]) => scene[key]).map(([g]) => (
                  <button key={g} type="button" className={`rounded px-1 text-[10px] ${tone.button}`} onClick={() => exports.onExportSceneToCanvas(episodeId, scene, g)}>
                    {g}宫格 发送
                  </button>
                ))}
              </div>
              <div className={tone.muted}>场次内容</div>
              <textarea className={field} rows={rowsFor(scene.content, 4, 12)} value={scene.content} onChange={(e) => updateScene(scene.sceneNumber, { content: e.target.value })} />
              <div className="flex items-center justify-between">
                <span className={tone.muted}>视频镜头</span>
                <button type="button" className={`rounded px-1 ${tone.button}`} onClick={() => exports.onExportShotToCanvas(episodeId, scene.sceneNumber, scene.content)}>
                  镜头整体发送到画布
                </button>
              </div>
              {PROMPT_FIELDS.map(([g, key]) => (
                <label key={g} className="block">
                  <span className={tone.muted}>📋 {g}宫格概念图提示词</span>
                  <textarea
                    className={field}
                    rows={3}
                    placeholder={`点击上方「${g}宫格」生成`}
                    value={String(scene[key] ?? "")}
                    onChange={(e) => updateScene(scene.sceneNumber, { [key]: e.target.value })}
                  />
                </label>
              ))}
            </div>
          ))}
        </div>
      )}
    </Modal>
  );
}

const GRID_PARTS = new Set(["1. 主题", "2. 环境", "4. 镜头", "5. 影像风格", "6. 声音", "7. 衔接"]);

export function EpisodeDialog({ sw, isDark, onClose, episodeId }: Props & { episodeId: string }) {
  const tone = toneOf(isDark);
  const ep = sw.project.episodes.find((e) => e.id === episodeId);
  const field = `w-full rounded border p-1.5 text-xs ${tone.field}`;
  if (!ep) {
    return (
      <Modal isOpen onClose={onClose} title="未找到该集" theme={isDark ? "dark" : "light"}>
        <div className="text-xs">未找到该集</div>
      </Modal>
    );
  }
  const parts = ep.segmentDetail ? segmentParts(ep.segmentDetail, { timelineLine: (r, d) => `${r} ${d}`, none: NONE, timelineNone: NONE }) : [];
  const title = `Ep${ep.index} ${ep.title}${ep.durationSeconds ? ` · ${ep.durationSeconds}s` : ""}`;
  return (
    <Modal isOpen onClose={onClose} title={title} theme={isDark ? "dark" : "light"}>
      <div className="space-y-2 text-xs">
        {ep.emotionKeywords && ep.emotionKeywords.length > 0 && <div className="text-purple-400">{ep.emotionKeywords.join(" / ")}</div>}
        {parts.length > 0 && (
          <>
            <div className="grid grid-cols-2 gap-2">
              {parts.filter(([t]) => GRID_PARTS.has(t)).map(([t, text]) => (
                <Part key={t} title={t} text={text} tone={tone} />
              ))}
            </div>
            {parts.filter(([t]) => !GRID_PARTS.has(t)).map(([t, text]) => (
              <Part key={t} title={t} text={text} tone={tone} />
            ))}
          </>
        )}
        {!ep.segmentDetail && ep.hookSummary && <div>🪝 {ep.hookSummary}</div>}
        <label className="block">
          <span className={tone.muted}>剧本正文</span>
          <textarea className={field} rows={rowsFor(ep.content, 8, 24)} value={ep.content} onChange={(e) => sw.updateEpisode(ep.id, { content: e.target.value })} />
        </label>
        {ep.expandedScript !== undefined && (
          <label className="block">
            <span className={tone.muted}>扩写分镜剧本</span>
            <textarea className={field} rows={rowsFor(ep.expandedScript, 8, 24)} value={ep.expandedScript} onChange={(e) => sw.updateEpisode(ep.id, { expandedScript: e.target.value })} />
          </label>
        )}
      </div>
    </Modal>
  );
}

const Part = ({ title, text, tone }: { title: string; text: string; tone: Tone }) => (
  <div className={`rounded border p-1.5 ${tone.card}`}>
    <div className={`font-medium ${tone.muted}`}>{title}</div>
    <div className="whitespace-pre-wrap">{text}</div>
  </div>
);

export function SettingsDialog({ sw, exports, isDark, onClose }: Props) {
  const tone = toneOf(isDark);
  const x = sw.project.extraction;
  const groups: [string, ExtractionKind, readonly ExtractionItem[]][] = x ? [["角色", "character", x.characters], ["场景", "scene", x.scenes], ["道具", "prop", x.props]] : [];
  const empty = groups.every(([, , items]) => items.length === 0);
  return (
    <Modal isOpen onClose={onClose} title="角色 / 场景 / 道具 设定" theme={isDark ? "dark" : "light"}>
      {empty ? (
        <div className={`text-xs ${tone.muted}`}>暂无提取数据</div>
      ) : (
        <div className="space-y-3 text-xs">
          {groups.map(([word, kind, items]) => (
            <div key={kind} className="space-y-1">
              <div className="font-medium">{word} ({items.length})</div>
              {items.map((item) => (
                <div key={item.id} className={`space-y-1 rounded border p-1.5 ${tone.card}`}>
                  <div className="font-medium">{item.name}</div>
                  {item.description && <div className={tone.muted}>{item.description}</div>}
                  <div className="whitespace-pre-wrap">{item.visualPrompt}</div>
                  <button type="button" className={`rounded px-1.5 ${tone.button}`} onClick={() => exports.onExportItemToCanvas(item, kind)}>
                    发送到画布
                  </button>
                </div>
              ))}
            </div>
          ))}
        </div>
      )}
    </Modal>
  );
}
