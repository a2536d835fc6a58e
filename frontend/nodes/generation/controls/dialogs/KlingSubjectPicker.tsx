// The slot of the dialog: present while open, drawing nothing until its subsystem fills it.
import type { KlingSubjectPickerProps } from "./types";

export default function KlingSubjectPicker({ isOpen }: KlingSubjectPickerProps) {
  return isOpen ? <div hidden data-dialog-slot="KlingSubjectPicker" /> : null;
}
