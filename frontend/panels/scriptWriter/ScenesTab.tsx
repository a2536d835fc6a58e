// The "镜头" tab: the written episodes, their scenes, concept prompts per grid and the two scene exports.
import { useState } from "react";
import { ChevronDown, ChevronRight, Maximize2, Play } from "lucide-react";
import { conceptPromptOf } from "../../nodes/story/scriptWriter/exports";
import { conceptRequestKey, type ConceptGrid, type ScriptEpisode, type ScriptScene } from "../../nodes/story/scriptWriter/types";
import { Section, Spinner, StylePicker, StyleTools, toneOf, type Tone } from "./bits";
import type { TabProps } from "./panelTypes";

export const GRIDS: readonly ConceptGrid[] = [4, 6, 9, 25];

/** The preview of a scene's prompts: the first 400 characters of the 25-grid one, else the first of 4, 6, 9 that exists. */
export function conceptPreview(scene: ScriptScene): string {
  if (scene.conceptPrompt) return scene.conceptPrompt.length > 400 ? `${scene.conceptPrompt.slice(0, 400)}...` : scene.conceptPrompt;
  return scene.conceptPrompt4 || scene.conceptPrompt6 || scene.conceptPrompt9 || "";
}

export function ScenesTab(props: TabProps & { conceptStyle: string; setConceptStyle(id: string): void; expandedEpisode: string | null; setExpandedEpisode(id: string | null): void }) {
  const { sw, isDark, openDialog, conceptStyle, setConceptStyle, expandedEpisode, setExpandedEpisode } = props;
  const tone = toneOf(isDark);
  const episodes = sw.project.episodes.filter((e) => !e.segmentDetail);
  const written = episodes.filter((e) => e.expandedScript || (e.scenes && e.scenes.length > 0));

  return (
    <div className="space-y-3 p-3" data-testid="scenes-tab">
      <Section
        title="概念图风格"
        tone={tone}
        extra={
          <StyleTools
            assistantTip="AI 风格助手"
            onAssistant={() => openDialog({ kind: "styleAssistant", target: "concept" })}
            onManager={() => openDialog({ kind: "styleManager", target: "concept" })}
            tone={tone}
          />
        }
      >
        <StylePicker value={conceptStyle} onChange={setConceptStyle} styles={sw.allStyles} tone={tone} />
      </Section>

      {episodes.length === 0 ? (
        <div className={`py-4 text-center text-xs ${tone.muted}`}>
          <div>暂无长剧分集</div>
          <div>请先在「剧本」标签页进行智能分集</div>
        </div>
      ) : written.length === 0 ? (
        <div className={`py-4 text-center text-xs ${tone.muted}`}>
          <div>在「剧本」标签的长剧分集列表中</div>
          <div>
            点击集数旁的 <Play size={10} className="inline" /> 按钮
          </div>
          <div>生成完整分镜剧本</div>
        </div>
      ) : (
        written.map((ep) => (
          <WrittenEpisode
            key={ep.id}
            ep={ep}
            tone={tone}
            expanded={expandedEpisode === ep.id}
            onToggle={() => setExpandedEpisode(expandedEpisode === ep.id ? null : ep.id)}
            {...props}
          />
        ))
      )}
    </div>
  );
}

function WrittenEpisode({ ep, tone, expanded, onToggle, sw, openDialog, ...rest }: TabProps & { ep: ScriptEpisode; tone: Tone; expanded: boolean; onToggle(): void; conceptStyle: string }) {
  const scenes = ep.scenes ?? [];
  const script = ep.expandedScript ?? "";
  const [openScene, setOpenScene] = useState<number | null>(null);
  return (
    <div data-testid="written-episode" className={`rounded border ${tone.card}`}>
      <div className="flex cursor-pointer items-center gap-1 px-1.5 py-1 text-xs" onClick={onToggle}>
        {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        <span className="min-w-0 flex-1 truncate">Ep{ep.index} {ep.title}</span>
        {sw.generatingEpisodeIds.has(ep.id) && <Spinner />}
        <span className={`text-[10px] ${tone.muted}`}>{scenes.length} 场</span>
        <button type="button" title="展开查看全部场次" className="rounded p-0.5 hover:bg-zinc-500/20" onClick={(e) => { e.stopPropagation(); openDialog({ kind: "scenes", episodeId: ep.id }); }}>
          <Maximize2 size={12} />
        </button>
      </div>
      {expanded && (
        <div className="space-y-1 border-t border-inherit p-1.5">
          {scenes.length > 0 ? (
            scenes.map((scene) => (
              <SceneRow
                key={scene.sceneNumber}
                ep={ep}
                scene={scene}
                tone={tone}
                open={openScene === scene.sceneNumber}
                onToggle={() => setOpenScene((v) => (v === scene.sceneNumber ? null : scene.sceneNumber))}
                sw={sw}
                openDialog={openDialog}
                {...rest}
              />
            ))
          ) : (
            <div className="whitespace-pre-wrap text-[11px]">{script.length > 1000 ? `${script.slice(0, 1000)}...` : script}</div>
          )}
        </div>
      )}
    </div>
  );
}

/** The four grid buttons of one scene: each asks for that grid's prompt with the chosen style. */
export function GridButtons({ sw, episodeId, scene, styleId, tone, labelled }: { sw: TabProps["sw"]; episodeId: string; scene: ScriptScene; styleId: string; tone: Tone; labelled?: boolean }) {
  const running = GRIDS.filter((g) => sw.generatingConceptKeys.has(conceptRequestKey(episodeId, scene.sceneNumber, g)));
  return (
    <span className="flex gap-0.5">
      {GRIDS.map((g) => {
        const exists = Boolean(conceptPromptOf(scene, g).trim());
        return (
          <button
            key={g}
            type="button"
            title={`${exists ? "重新生成" : "生成"}${g}宫格`}
            disabled={running.length > 0}
            className={`flex items-center gap-0.5 rounded px-1 text-[10px] disabled:opacity-50 ${exists ? "bg-emerald-600/30" : tone.button}`}
            onClick={(e) => {
              e.stopPropagation();
              void sw.generateSceneConceptArt(episodeId, scene.sceneNumber, styleId, g);
            }}
          >
            {running.includes(g) && <Spinner size={9} />}
            {labelled ? `${g}宫格 生成` : g}
          </button>
        );
      })}
    </span>
  );
}

function SceneRow({ ep, scene, tone, open, onToggle, sw, exports, conceptStyle }: TabProps & { ep: ScriptEpisode; scene: ScriptScene; tone: Tone; open: boolean; onToggle(): void; conceptStyle: string }) {
  const existing = GRIDS.filter((g) => conceptPromptOf(scene, g).trim());
  return (
    <div data-testid="scene-row" className={`rounded border text-[11px] ${tone.card}`}>
      <div className="flex cursor-pointer items-center gap-1 px-1.5 py-1" onClick={onToggle}>
        <span className="font-medium">S{scene.sceneNumber}</span>
        <span className="min-w-0 flex-1 truncate">{scene.location}</span>
        <GridButtons sw={sw} episodeId={ep.id} scene={scene} styleId={conceptStyle} tone={tone} />
      </div>
      {open && (
        <div className="space-y-1.5 border-t border-inherit p-1.5">
          <div className="flex items-center justify-between">
            <span className={tone.muted}>视频镜头</span>
            <button type="button" title="将本场次镜头完整发送到画布" className={`rounded px-1 ${tone.button}`} onClick={() => exports.onExportShotToCanvas(ep.id, scene.sceneNumber, scene.content)}>
              镜头整体发送到画布
            </button>
          </div>
          <div className="whitespace-pre-wrap">{scene.content}</div>
          {existing.length > 0 && (
            <>
              <div className="flex flex-wrap items-center gap-1">
                <span className={tone.muted}>📋 概念图提示词</span>
                {existing.map((g) => (
                  <button key={g} type="button" title={`${g}宫格发送到画布`} className={`rounded px-1 ${tone.button}`} onClick={() => exports.onExportSceneToCanvas(ep.id, scene, g)}>
                    {g}宫格
                  </button>
                ))}
              </div>
              <div className="whitespace-pre-wrap opacity-80">{conceptPreview(scene)}</div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
