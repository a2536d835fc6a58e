import { Film } from "lucide-react";
import { defineNode } from "../definition";
import { MotionControlNode } from "./MotionControlNode";

export const motionControl = defineNode({
  type: "motion-control",
  name: "动作迁移",
  defaultSize: { width: 320, height: 580 },
  icon: Film,
  quickConnect: [],
  quickConnectHoverLabel: "动作迁移",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "low",
  executable: "engine",
  members: [
    "generate", "generateId", "setNodes", "setConnections", "apiConfigs", "apiStatus", "globalApiKey",
    "klingSubjectLibrary", "setKlingSubjectsOpen",
  ],
  Body: MotionControlNode,
});
