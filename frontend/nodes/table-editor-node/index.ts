import { Table } from "lucide-react";
import { defineNode, quickConnectTo } from "../definition";
import { lazyBody } from "../lazyBody";

export const tableEditorNode = defineNode({
  type: "table-editor-node",
  name: "表格编辑器",
  defaultSize: { width: 520, height: 420 },
  icon: Table,
  quickConnect: [quickConnectTo("storyboard-node", "分镜视表")],
  quickConnectHoverLabel: "表格编辑器",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "nodes", "connections", "apiConfigs", "globalApiKey", "setNodes", "generateId", "dataVersion",
  ],
  Body: lazyBody(async () => (await import("./TableEditorNode")).TableEditorNode),
});
