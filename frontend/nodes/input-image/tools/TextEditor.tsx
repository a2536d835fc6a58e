// Mount point of the node's text editor; its module fills this in.
import type { TextEditorProps } from "./toolProps";

export default function TextEditor(_props: TextEditorProps) {
  return null;
}
