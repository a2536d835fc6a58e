// The creation nodes: a 1–3 s span of the connected video registered as a Sora character.
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import { useStore } from "zustand";
import { secondsOf, spanLabel } from "./characterScene";
import { creationVideo, runCreateCharacter } from "./characterSceneRuns";
import { ProgressBar, Section, str, tone, useCharacterSceneNode } from "./characterSceneParts";

export function CreateCharacterNode({ node: framed, isDark }: NodeBodyProps) {
  const { node = framed, store, patch, runServices } = useCharacterSceneNode(framed.id);
  const t = tone(isDark);
  const s = node.settings;
  const scene = node.type === "create-scene";
  const what = scene ? "场景" : "角色";
  const video = useStore(store, (st) => creationVideo(st.nodes, st.connections, node.id));
  const start = secondsOf(s.startSecond ?? 1);
  const end = secondsOf(s.endSecond ?? 3);
  const creating = s.isCreating === true;
  const progress = typeof s.createProgress === "number" ? s.createProgress : 0;
  const error = str(s.createError);

  const create = () => {
    runCreateCharacter({ ...runServices(), setCharacterLibrary: store.getState().setCharacterLibrary })
      .catch((e: unknown) => console.error("[CreateCharacterNode] 创建失败:", e));
  };
  const secondsField = (key: "startSecond" | "endSecond", value: number) => (
    <input
      type="number" min={0} step={0.1} value={value} data-testid={key}
      className={`w-16 rounded border px-1 py-0.5 ${t.field}`}
      onChange={(e) => patch({ [key]: secondsOf(e.target.value) })}
    />
  );

  return (
    <Section>
      <div className="text-sm font-medium">{scene ? "创建场景" : "创建角色"}</div>
      {video ? <video src={video} controls className="w-full rounded" /> : <div className="py-4 text-center text-zinc-500">请先在视频节点生成视频</div>}
      <label className="flex flex-col gap-1">
        <span className={t.label}>{`${what}名称`}</span>
        <input
          type="text" className={`rounded border px-2 py-1 ${t.field}`} placeholder={`输入${what}名称...`} value={str(s.name)} data-testid="create-name"
          onChange={(e) => patch({ name: e.target.value })}
        />
      </label>
      <div className="flex flex-col gap-1">
        <span className={t.label}>时间范围（秒，间隔需在 1-3 秒之间）</span>
        <div className="flex items-center gap-1">
          {secondsField("startSecond", start)}
          <span>到</span>
          {secondsField("endSecond", end)}
          <span>{`秒（间隔: ${spanLabel(start, end)}s）`}</span>
        </div>
      </div>
      {creating && (
        <div className="flex flex-col gap-1">
          <div className="flex justify-between"><span>{`${scene ? "创建场景" : "创建角色"}中...`}</span><span>{`${progress}%`}</span></div>
          <ProgressBar percent={progress} />
        </div>
      )}
      {error && <div className="text-red-400" data-testid="create-error">{error}</div>}
      <button type="button" className="rounded bg-blue-600 px-3 py-1.5 text-white disabled:opacity-50" disabled={creating} onClick={create} data-testid="create-button">
        {scene ? "创建场景" : "创建角色"}
      </button>
    </Section>
  );
}
