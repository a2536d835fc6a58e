// The node's expand dialog is shared with the preview's menu; it lives with the other shared views.
export { default } from "../../../ui/ExpandModal";
export type { ExpandModalProps } from "./toolProps";
