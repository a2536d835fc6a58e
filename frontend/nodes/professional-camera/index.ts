import { Aperture } from "lucide-react";
import { defineNode } from "../definition";
import { ProfessionalCameraBody } from "./ProfessionalCameraNode";

export const professionalCamera = defineNode({
  type: "professional-camera",
  name: "专业镜头",
  defaultSize: { width: 320, height: 420 },
  icon: Aperture,
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: true,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [],
  Body: ProfessionalCameraBody,
});
