// The extraction node: picks a chat model, asks it for the novel's characters and scenes and lays
// out one production row per result.
import { useCallback } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { ProgressBar, SelectField, Section } from "../generation/characterSceneParts";
import type { AnalysisResults } from "../story/extractionChains";

const CHARACTER_DOTS = ["bg-red-500", "bg-purple-500"];

function resultsOf(v: unknown): AnalysisResults | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Partial<AnalysisResults>;
  return { characters: Array.isArray(r.characters) ? r.characters : [], scenes: Array.isArray(r.scenes) ? r.scenes : [] };
}

export function ExtractCharactersScenesNode({ node: framed, isDark }: NodeBodyProps) {
  const { node = framed } = useNode(framed.id);
  const store = useEditorStore();
  const services = useFrameServices();
  const s = node.settings;
  const analyzing = s.isAnalyzing === true;
  const progress = typeof s.progress === "number" ? s.progress : 0;
  const results = resultsOf(s.analysisResults);
  const chatModels = (services?.apiConfigs ?? []).filter((c) => c.type === "Chat");
  const model = typeof s.model === "string" && s.model ? s.model : (chatModels[0]?.id ?? "");

  const extract = useCallback(() => {
    // The run and its chat client load on first use, keeping the node registry light.
    import("../story/extractionRun")
      .then(({ runExtraction }) => runExtraction({ store, nodeId: node.id, alert: (m) => window.alert(m) }))
      .catch((e: unknown) => console.error("[ExtractCharactersScenesNode] 提取失败:", e));
  }, [store, node.id]);

  return (
    <Section>
      <div className="text-sm font-medium">提取角色和场景</div>
      <SelectField
        label="选择分析模型" value={model} isDark={isDark} testId="extract-model"
        options={chatModels.map((c) => ({ value: c.id, label: c.provider || c.id }))}
        onChange={(v) => store.getState().updateNodeSettings(node.id, { model: v })}
      />
      {analyzing ? (
        <div className="flex flex-col gap-1" data-testid="extract-progress">
          <span>正在分析小说内容...</span>
          <ProgressBar percent={progress} />
          <span>{`${progress}% 完成`}</span>
        </div>
      ) : results ? (
        <div className="flex flex-col gap-2 overflow-auto" data-scrollable="true" data-node-id={node.id} data-node-type={node.type} data-testid="extract-results">
          <div className="font-medium">{`角色 (${results.characters.length})`}</div>
          {results.characters.map((c, i) => (
            <div key={`${c.id}-${i}`} className="flex items-center gap-2">
              <span className={`h-2 w-2 rounded-full ${CHARACTER_DOTS[i] ?? "bg-blue-500"}`} />
              <span>{c.name}</span>
              <span className="text-zinc-500">{`(${c.role || "未知"})`}</span>
            </div>
          ))}
          <div className="font-medium">{`场景 (${results.scenes.length})`}</div>
          {results.scenes.map((sc, i) => (
            <div key={`${sc.id}-${i}`} className="flex items-center gap-2">
              <span className="h-2 w-2 rounded-full bg-green-500" />
              <span>{sc.name}</span>
            </div>
          ))}
        </div>
      ) : (
        <div className="py-6 text-center text-zinc-500">点击"提取"按钮开始分析</div>
      )}
      <button
        type="button" className="rounded bg-blue-600 px-3 py-1.5 text-white disabled:opacity-50" disabled={analyzing} onClick={extract} data-testid="extract-button"
      >
        {analyzing ? "分析中..." : "提取"}
      </button>
    </Section>
  );
}
