import { Camera } from "lucide-react";
import { PlaceholderBody } from "../../canvas/nodeBodies";
import { defineNode } from "../definition";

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
  members: [
    "nodes", "connections",
  ],
  Body: PlaceholderBody,
});
