// Hover labels of the quick-connect dial's buttons, by target type.
export const QUICK_CONNECT_HOVER_LABELS: Readonly<Record<string, string>> = {
  "gen-image": "AI 绘图生成",
  "gen-video": "AI 视频生成",
  "motion-control": "动作迁移",
  "custom-agent": "自定义 Agent",
  preview: "预览节点",
  "local-save": "本地保存",
  "text-node": "文本节点",
  "input-image": "图片输入",
  "video-input": "视频输入",
  "video-analyze": "视频分析",
  "storyboard-node": "分镜视表",
  "storyboard-chart-node": "分镜图表",
  "novel-input": "小说输入",
  "gen-music": "AI 音乐生成",
  "rh-app": "RH 应用",
  "rh-comfy": "RH Comfy",
  "jimeng-super-resolution": "智能超清",
  "table-editor-node": "表格编辑器",
  "inpaint-crop": "裁剪局部重绘",
  "inpaint-stitch": "无缝拼回",
};

/** Button positions on a 120° arc opening right of the connector, relative to its anchor. */
export function quickConnectLayout(count: number, compact: boolean): Array<{ x: number; y: number }> {
  const r = compact ? 80 : 65;
  return Array.from({ length: count }, (_, i) => {
    const deg = count === 1 ? -60 : -60 + (i * 120) / (count - 1);
    const a = (deg * Math.PI) / 180;
    return { x: r + r * Math.cos(a), y: r * Math.sin(a) };
  });
}
