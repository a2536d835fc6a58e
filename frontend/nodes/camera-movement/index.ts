import { Camera } from "lucide-react";
import { defineNode } from "../definition";
import { CameraMovementNode } from "./CameraMovementNode";

export const cameraMovement = defineNode({
  type: "camera-movement",
  name: "镜头运动",
  defaultSize: { width: 340, height: 480 },
  icon: Camera,
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: true,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [],
  Body: CameraMovementNode,
});
