// The slot of the dialog: present while open, drawing nothing until its subsystem fills it.
import type { KlingVideoUploadProps } from "./types";

export default function KlingVideoUpload({ isOpen }: KlingVideoUploadProps) {
  return isOpen ? <div hidden data-dialog-slot="KlingVideoUpload" /> : null;
}
