// Moved beside the editor store; kept here for the frame modules that import it.
export * from "../editor/orderedInputs";
