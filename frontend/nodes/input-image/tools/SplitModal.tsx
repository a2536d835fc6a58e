// The node's free split dialog is shared with the preview's menu; it lives with the other shared views.
export { default } from "../../../ui/SplitModal";
export type { SplitModalProps } from "./toolProps";
