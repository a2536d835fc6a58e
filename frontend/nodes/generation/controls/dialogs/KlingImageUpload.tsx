// The slot of the dialog: present while open, drawing nothing until its subsystem fills it.
import type { KlingImageUploadProps } from "./types";

export default function KlingImageUpload({ isOpen }: KlingImageUploadProps) {
  return isOpen ? <div hidden data-dialog-slot="KlingImageUpload" /> : null;
}
