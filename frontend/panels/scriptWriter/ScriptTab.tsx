// The "剧本" tab: outline, the two kinds of split, the request choices and the episode lists.
import { useEffect, useState } from "react";
import { ChevronDown, ChevronRight, Copy, Maximize2, Play, Plus, Square, Trash2, Upload } from "lucide-react";
import { SAVED_SKILLS_CHANGED_EVENT, SAVED_SKILLS_KEY } from "../../common/savedSkills";
import { NONE, segmentParts } from "../../nodes/story/scriptWriter/exports";
import { listSystemPromptSources, PROMPT_LIBRARY_KEY, type SystemPromptSource } from "../../nodes/story/promptLibrary";
import { episodeOperationKey, type ScriptEpisode } from "../../nodes/story/scriptWriter/types";
import { ModelSelect, Section, Spinner, toneOf, type Tone } from "./bits";
import { copyText, episodeCopyText } from "./copyText";
import type { TabProps } from "./panelTypes";
import { customSegmentInput, durationLine, episodeCountInput, hoursInput, MIN_TOTAL_SECONDS, minuteSecondInput, SEGMENT_PRESETS } from "./splitControls";

type SplitMode = "idle" | "episodes" | "duration";

const PROMPT_EXAMPLE = "例如：本剧为治愈系慢节奏动画，请保持温馨舒缓基调，不要增加悬疑、危机或紧张情节，不要使用悬念钩子。";
const SKILL_TIP = "选择 Skill 提示词时，智能分集/大致时长将使用该提示词替代默认分集逻辑";

/** The system-prompt sources, read again whenever the saved skills or the prompt library change. */
function useSystemPromptSources(): SystemPromptSource[] {
  const [sources, setSources] = useState(listSystemPromptSources);
  useEffect(() => {
    const reread = () => setSources(listSystemPromptSources());
    const onStorage = (e: StorageEvent) => {
      if (e.key === SAVED_SKILLS_KEY || e.key === PROMPT_LIBRARY_KEY || e.key === null) reread();
    };
    window.addEventListener("storage", onStorage);
    window.addEventListener(SAVED_SKILLS_CHANGED_EVENT, reread);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.removeEventListener(SAVED_SKILLS_CHANGED_EVENT, reread);
    };
  }, []);
  return sources;
}

export function ScriptTab({ sw, exports, isDark, openDialog }: TabProps) {
  const tone = toneOf(isDark);
  const { project } = sw;
  const [mode, setMode] = useState<SplitMode>("idle");
  const [countText, setCountText] = useState("5");
  const [hours, setHours] = useState(0);
  const [minutes, setMinutes] = useState(1);
  const [seconds, setSeconds] = useState(0);
  const [segment, setSegment] = useState(20);
  const [customSegment, setCustomSegment] = useState("");
  // One row open at a time, across both lists.
  const [expanded, setExpanded] = useState<string | null>(null);
  const sources = useSystemPromptSources();
  const outlineBlank = !project.outline.trim();
  const total = hours * 3600 + minutes * 60 + seconds;

  const startEpisodes = () => {
    const n = episodeCountInput(countText);
    sw.setEpisodeCount(n);
    setMode("idle");
    void sw.smartSplitEpisodes(n);
  };
  const startDuration = () => {
    setMode("idle");
    void sw.smartSplitByDuration(total, segment);
  };

  const segments = project.episodes.filter((e) => e.segmentDetail);
  const episodes = project.episodes.filter((e) => !e.segmentDetail);
  const numberField = `w-14 rounded border px-1 py-0.5 text-xs ${tone.field}`;

  return (
    <div className="space-y-3 p-3" data-testid="script-tab">
      <Section
        title="大纲"
        tone={tone}
        extra={
          <button type="button" className={`flex items-center gap-1 rounded px-1.5 py-0.5 text-[11px] ${tone.button}`} onClick={sw.importTxt}>
            <Upload size={11} />
            导入 TXT
          </button>
        }
      >
        <textarea
          data-testid="script-outline"
          className={`h-28 w-full resize-y rounded border p-2 text-xs ${tone.field}`}
          placeholder="请输入小说内容或故事大纲..."
          value={project.outline}
          onChange={(e) => sw.setOutline(e.target.value)}
        />
      </Section>

      {sw.isSplitting ? (
        <button type="button" className="w-full rounded bg-red-600 py-1.5 text-xs text-white hover:bg-red-500" onClick={() => sw.cancelGeneration("split")}>
          取消生成
        </button>
      ) : mode === "idle" ? (
        <div className="grid grid-cols-2 gap-2">
          <button type="button" disabled={outlineBlank} className={`rounded px-2 py-1.5 text-xs disabled:opacity-50 ${tone.accent}`} onClick={() => setMode("episodes")}>
            <div>智能分集</div>
            <div className="text-[10px] opacity-80">适合创作长剧</div>
          </button>
          <button type="button" disabled={outlineBlank} className={`rounded px-2 py-1.5 text-xs disabled:opacity-50 ${tone.accent}`} onClick={() => setMode("duration")}>
            <div>大致时长</div>
            <div className="text-[10px] opacity-80">适合短剧、短片广告</div>
          </button>
        </div>
      ) : mode === "episodes" ? (
        <div className={`space-y-2 rounded border p-2 ${tone.card}`}>
          <ModeHeader title="选择集数" onBack={() => setMode("idle")} tone={tone} />
          <div className="flex items-center gap-1 text-xs">
            <input
              data-testid="episode-count"
              type="number"
              min={1}
              max={200}
              className={numberField}
              value={countText}
              onChange={(e) => setCountText(e.target.value)}
              onBlur={() => setCountText(String(episodeCountInput(countText)))}
            />
            <span>集</span>
            <button type="button" className={`ml-auto rounded px-2 py-1 text-xs ${tone.accent}`} onClick={startEpisodes}>
              开始分集
            </button>
          </div>
        </div>
      ) : (
        <div className={`space-y-2 rounded border p-2 ${tone.card}`}>
          <ModeHeader title="时长分段" onBack={() => setMode("idle")} tone={tone} />
          <div className="text-xs">总时长</div>
          <div className="flex items-center gap-1 text-xs">
            <input aria-label="时" type="number" min={0} max={99} className={numberField} value={hours} onChange={(e) => setHours(hoursInput(e.target.value))} />
            <span>时</span>
            <input aria-label="分" type="number" min={0} max={59} className={numberField} value={minutes} onChange={(e) => setMinutes(minuteSecondInput(e.target.value))} />
            <span>分</span>
            <input aria-label="秒" type="number" min={0} max={59} className={numberField} value={seconds} onChange={(e) => setSeconds(minuteSecondInput(e.target.value))} />
            <span>秒</span>
          </div>
          <div className="text-xs">每片段时长</div>
          <div className="flex flex-wrap items-center gap-1">
            {SEGMENT_PRESETS.map((p) => (
              <button
                key={p}
                type="button"
                className={`rounded px-1.5 py-0.5 text-[11px] ${segment === p && !customSegment ? tone.accent : tone.button}`}
                onClick={() => {
                  setSegment(p);
                  setCustomSegment("");
                }}
              >
                {p}s
              </button>
            ))}
            <input
              aria-label="自定"
              type="number"
              min={5}
              max={600}
              placeholder="自定"
              className={numberField}
              value={customSegment}
              onChange={(e) => {
                setCustomSegment(e.target.value);
                const n = customSegmentInput(e.target.value);
                if (n !== null) setSegment(n);
              }}
            />
          </div>
          <div className={`text-[11px] ${total < MIN_TOTAL_SECONDS ? "text-amber-500" : tone.muted}`}>{durationLine(total, segment)}</div>
          <button type="button" disabled={total < MIN_TOTAL_SECONDS} className={`w-full rounded py-1 text-xs disabled:opacity-50 ${tone.accent}`} onClick={startDuration}>
            开始
          </button>
        </div>
      )}

      <Section title="Skill" tone={tone}>
        <select
          title={SKILL_TIP}
          className={`w-full rounded border px-2 py-1 text-xs ${tone.field}`}
          value={project.scriptSkillId ?? ""}
          onChange={(e) => sw.setScriptSkillId(e.target.value)}
        >
          <option value="">默认分集逻辑</option>
          {sources.map((s) => (
            <option key={s.id} value={s.id}>
              {s.source === "agent" ? `[Agent] ${s.name}` : s.name}
            </option>
          ))}
        </select>
      </Section>

      <Section
        title="模型"
        tone={tone}
        extra={
          <button type="button" title="手动新增一集" className={`flex items-center gap-0.5 rounded px-1.5 py-0.5 text-[11px] ${tone.button}`} onClick={sw.addEpisode}>
            <Plus size={11} />
            新增
          </button>
        }
      >
        <ModelSelect value={sw.scriptModel} onChange={sw.setScriptModel} models={sw.chatModels} tone={tone} />
      </Section>

      <Section title="Prompt 自定义" tone={tone}>
        <textarea
          rows={2}
          className={`w-full resize-y rounded border p-2 text-xs ${tone.field}`}
          placeholder={PROMPT_EXAMPLE}
          value={project.scriptPromptCustom ?? ""}
          onChange={(e) => sw.setScriptPromptCustom(e.target.value)}
        />
      </Section>

      {sw.splitProgress && (
        <div className={`flex items-center gap-1.5 text-[11px] ${tone.muted}`} data-testid="split-progress">
          {sw.isSplitting && <Spinner />}
          <span>{sw.splitProgress}</span>
        </div>
      )}

      {project.episodes.length === 0 ? (
        <div className={`py-4 text-center text-xs ${tone.muted}`}>输入大纲后点击「智能分集」或「大致时长」，也可点击「新增」手动添加</div>
      ) : (
        <>
          <EpisodeGroup
            title={`时长片段列表 (${segments.length})`}
            emptyTitle="时长片段列表（空）"
            exportTip="将时长片段导出为画布节点"
            list={segments}
            {...{ sw, exports, isDark, openDialog, tone, expanded, setExpanded }}
          />
          <EpisodeGroup
            title={`长剧分集列表 (${episodes.length})`}
            emptyTitle="长剧分集列表（空）"
            exportTip="将长剧分集导出为画布节点"
            list={episodes}
            {...{ sw, exports, isDark, openDialog, tone, expanded, setExpanded }}
          />
        </>
      )}
    </div>
  );
}

function ModeHeader({ title, onBack, tone }: { title: string; onBack(): void; tone: Tone }) {
  return (
    <div className="flex items-center justify-between text-xs font-medium">
      <span>{title}</span>
      <button type="button" className={`rounded px-1.5 py-0.5 text-[11px] ${tone.button}`} onClick={onBack}>
        返回
      </button>
    </div>
  );
}

interface GroupProps extends TabProps {
  title: string;
  emptyTitle: string;
  exportTip: string;
  list: ScriptEpisode[];
  tone: Tone;
  expanded: string | null;
  setExpanded(update: (id: string | null) => string | null): void;
}

function EpisodeGroup({ title, emptyTitle, exportTip, list, tone, expanded, setExpanded, ...rest }: GroupProps) {
  if (list.length === 0) return <div className={`text-xs ${tone.muted}`}>{emptyTitle}</div>;
  return (
    <div className="space-y-1.5" data-testid="episode-group">
      <div className="flex items-center justify-between text-xs font-medium">
        <span>{title}</span>
        <button type="button" title={exportTip} className={`rounded px-1.5 py-0.5 text-[11px] ${tone.button}`} onClick={() => rest.exports.onExportToCanvas(list)}>
          导出到画布
        </button>
      </div>
      {list.map((ep) => (
        <EpisodeRow key={ep.id} ep={ep} tone={tone} expanded={expanded === ep.id} onToggle={() => setExpanded((v) => (v === ep.id ? null : ep.id))} {...rest} />
      ))}
    </div>
  );
}

interface RowProps extends TabProps {
  ep: ScriptEpisode;
  tone: Tone;
  expanded: boolean;
  onToggle(): void;
}

function EpisodeRow({ ep, sw, tone, expanded, onToggle, openDialog }: RowProps) {
  const [editing, setEditing] = useState(false);
  const [titleText, setTitleText] = useState(ep.title);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = window.setTimeout(() => setCopied(false), 1500);
    return () => window.clearTimeout(t);
  }, [copied]);
  const writing = sw.isBusy(episodeOperationKey(ep.id));
  const selected = sw.selectedEpisodeId === ep.id;
  const draft = sw.episodeDrafts[ep.id];
  const storeTitle = () => {
    setEditing(false);
    const t = titleText.trim();
    if (t) sw.updateEpisode(ep.id, { title: t });
    else setTitleText(ep.title);
  };
  const icon = `rounded p-0.5 hover:bg-zinc-500/20`;

  return (
    <div data-testid="episode-row" className={`rounded border ${tone.card} ${selected ? "ring-1 ring-blue-500" : ""}`}>
      <div className="flex items-center gap-1 px-1.5 py-1 text-xs" onClick={() => sw.setSelectedEpisodeId(selected ? null : ep.id)}>
        <button type="button" className={icon} aria-label={expanded ? "收起" : "展开"} onClick={(e) => { e.stopPropagation(); onToggle(); }}>
          {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        </button>
        {editing ? (
          <input
            autoFocus
            className={`min-w-0 flex-1 rounded border px-1 text-xs ${tone.field}`}
            value={titleText}
            onClick={(e) => e.stopPropagation()}
            onChange={(e) => setTitleText(e.target.value)}
            onBlur={storeTitle}
            onKeyDown={(e) => e.key === "Enter" && storeTitle()}
          />
        ) : (
          <span className="min-w-0 flex-1 truncate" onDoubleClick={(e) => { e.stopPropagation(); setTitleText(ep.title); setEditing(true); }}>
            Ep{ep.index} [{ep.title}]{ep.segmentDetail && ep.durationSeconds ? ` ${ep.durationSeconds}s` : ""}
          </span>
        )}
        {writing && <Spinner />}
        <button type="button" title="展开到画布中心编辑" className={icon} onClick={(e) => { e.stopPropagation(); openDialog({ kind: "episode", episodeId: ep.id }); }}>
          <Maximize2 size={12} />
        </button>
        {writing ? (
          <button type="button" title="停止生成" className={`${icon} text-red-500`} onClick={(e) => { e.stopPropagation(); sw.cancelGeneration(episodeOperationKey(ep.id)); }}>
            <Square size={12} />
          </button>
        ) : (
          <button type="button" title="生成完整剧本" className={icon} onClick={(e) => { e.stopPropagation(); void sw.generateEpisodeScript(ep.id); }}>
            <Play size={12} />
          </button>
        )}
        <button type="button" title="删除此集" className={icon} onClick={(e) => { e.stopPropagation(); sw.removeEpisode(ep.id); }}>
          <Trash2 size={12} />
        </button>
      </div>
      {draft !== undefined && (
        <div data-testid="episode-draft" className={`mx-1.5 mb-1.5 max-h-40 overflow-y-auto whitespace-pre-wrap rounded border p-1.5 text-[11px] ${tone.field}`}>{draft}</div>
      )}
      {expanded && (
        <div className="space-y-1.5 border-t border-inherit p-2 text-[11px]">
          <button
            type="button"
            title="复制当前片段文本"
            className={`flex items-center gap-1 rounded px-1.5 py-0.5 ${tone.button}`}
            onClick={() => {
              void copyText(episodeCopyText(ep));
              setCopied(true);
            }}
          >
            <Copy size={11} />
            {copied ? "已复制" : "复制文本"}
          </button>
          {ep.emotionKeywords && ep.emotionKeywords.length > 0 && (
            <div className="flex flex-wrap gap-1">
              {ep.emotionKeywords.map((k) => (
                <span key={k} className="rounded bg-purple-500/20 px-1 text-purple-400">{k}</span>
              ))}
            </div>
          )}
          {ep.segmentDetail &&
            segmentParts(ep.segmentDetail, { timelineLine: (r, d) => `${r} ${d}`, none: NONE, timelineNone: NONE })
              .filter(([, text]) => text !== NONE)
              .map(([title, text]) => (
                <div key={title}>
                  <div className={`font-medium ${tone.muted}`}>{title}</div>
                  <div className="whitespace-pre-wrap">{title.startsWith("8.") ? `“${text}”` : text}</div>
                </div>
              ))}
          {!ep.segmentDetail && ep.hookSummary && <div>🪝 {ep.hookSummary}</div>}
          <textarea
            className={`h-28 w-full resize-y rounded border p-1.5 text-[11px] ${tone.field}`}
            placeholder={ep.segmentDetail ? "8 要素结构已生成，也可在此编辑原始内容..." : "点击 ▶ 按钮 AI 生成完整剧本，或手动输入..."}
            value={ep.content}
            onChange={(e) => sw.updateEpisode(ep.id, { content: e.target.value })}
          />
        </div>
      )}
    </div>
  );
}
