import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext } from "../../editor/context";
import { createEditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { ProfessionalCameraBody } from "./ProfessionalCameraNode";

function Live({ id }: { id: string }) {
  const { node } = useNode(id);
  return node ? <ProfessionalCameraBody node={node} isDark renderQuality="high" /> : null;
}

describe("professional-camera node", () => {
  it("toggles a card per table and rewrites the config and content on every change", () => {
    const store = createEditorStore({ storage: null });
    const cam: NodeRecord = { id: "cam", type: "professional-camera", x: 0, y: 0, width: 320, height: 420, content: "", prompt: "", nodeName: "cam", settings: { other: 1 } };
    store.getState().setNodes([cam]);
    render(<EditorStoreContext.Provider value={store}><Live id="cam" /></EditorStoreContext.Provider>);
    const click = (id: string) => fireEvent.click(screen.getAllByRole("button").find((b) => b.dataset.presetId === id)!);
    const saved = () => store.getState().nodes[0]!;
    expect(screen.getByText("(10款)")).toBeTruthy();
    expect(screen.getByText("(7个)")).toBeTruthy();

    click("arri-alexa-35");
    click("fl-35");
    click("f4");
    expect(saved().settings).toEqual({ other: 1, cinemaConfig: { cameraId: "arri-alexa-35", lensId: null, focalLengthId: "fl-35", apertureId: "f4" } });
    expect(saved().content).toBe(
      "shot on Arri Alexa 35, legendary color science, organic highlights, 35mm, wide angle, storytelling environment, f/4 aperture, balanced depth of field, moderate bokeh, natural subject separation",
    );
    click("f4");
    expect(saved().settings.cinemaConfig).toMatchObject({ apertureId: null });
    expect(saved().content).toBe("shot on Arri Alexa 35, legendary color science, organic highlights, 35mm, wide angle, storytelling environment");
    click("red-v-raptor");
    expect(saved().settings.cinemaConfig).toMatchObject({ cameraId: "red-v-raptor" });
  });

  it("hides a picture that fails to load and keeps its card", () => {
    const store = createEditorStore({ storage: null });
    store.getState().setNodes([{ id: "cam", type: "professional-camera", x: 0, y: 0, width: 320, height: 420, content: "", prompt: "", nodeName: "cam", settings: {} }]);
    render(<EditorStoreContext.Provider value={store}><Live id="cam" /></EditorStoreContext.Provider>);
    const card = screen.getAllByRole("button").find((b) => b.dataset.presetId === "panavision-dxl2")!;
    const img = card.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("/cinema/panavision-dxl2-nu2CVKjg%20.webp");
    fireEvent.error(img);
    expect(card.querySelector("img")).toBeNull();
    expect(card.textContent).toBe("潘那维申 DXL2");
  });
});
