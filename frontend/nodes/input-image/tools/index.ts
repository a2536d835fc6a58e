// The node's tools, each loaded when first shown so the node's own code stays small.
import { lazy } from "react";

export const MultiAnglePanel = lazy(() => import("./MultiAnglePanel"));
export const MultiAngleDial = lazy(() => import("./MultiAngleDial"));
export const MarkerLayer = lazy(() => import("./MarkerLayer"));
export const MarkerEditPanel = lazy(() => import("./MarkerEditPanel"));
export const CropOverlay = lazy(() => import("./CropOverlay"));
export const FrameGrabMenu = lazy(() => import("./FrameGrabMenu"));
export const EraserTool = lazy(() => import("./EraserTool"));
export const RelightPanel = lazy(() => import("./RelightPanel"));
export const ColorAdjustPanel = lazy(() => import("./ColorAdjustPanel"));
export const TextEditor = lazy(() => import("./TextEditor"));
export const SplitModal = lazy(() => import("./SplitModal"));
export const ExpandModal = lazy(() => import("./ExpandModal"));
