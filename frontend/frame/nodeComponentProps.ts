// Moved beside the editor store so node bodies and panels never import the frame.
export * from "../editor/nodeComponentProps";
