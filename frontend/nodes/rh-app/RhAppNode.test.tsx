import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import type { EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { installNodeRegistry } from "../install";
import { fakeScope } from "../../test-fakes";
import { freshRhStore } from "../shared/rhTestSupport";
import { RhAppNode } from "./RhAppNode";

let store: EditorStore;
beforeEach(async () => {
  installNodeRegistry();
  store = await freshRhStore(fakeScope);
});
afterEach(() => vi.restoreAllMocks());

function Live() {
  const { node } = useNode("app");
  return node ? <RhAppNode node={node} isDark={false} renderQuality="high" /> : null;
}

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: id, settings: {}, ...over,
});

it("shows each entry's editor with its canvas inputs, and a list picks by option", () => {
  store.getState().setNodes([
    node("app", "rh-app", {
      prompt: "node prompt",
      settings: {
        webappId: "1988", webappName: "Fox App",
        nodeInfoListTemplate: [
          { nodeId: "1", fieldName: "prompt", fieldType: "STRING", description: "提示词" },
          { nodeId: "2", fieldName: "style", fieldType: "STRING", fieldValue: "ink", description: "Style" },
          { nodeId: "3", fieldName: "resolution", fieldType: "LIST", fieldData: "1k,2k", description: "分辨率" },
          { nodeId: "4", fieldName: "api_key", fieldType: "STRING", description: "Key" },
          { nodeId: "5", fieldName: "image", fieldType: "IMAGE", description: "参考图" },
        ],
      },
    }),
    node("pic", "input-image", { content: "https://h/pic.png" }),
    node("txt", "text-node", { settings: { text: "from the style port" } }),
  ]);
  store.getState().setConnections([{ id: "c1", from: "pic", to: "app" }, { id: "c2", from: "txt", to: "app", inputType: "rh_str_1" }]);
  const view = render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={{ generateId: () => "g" } as unknown as FrameServices}><Live /></FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );

  expect((view.container.querySelector("textarea") as HTMLTextAreaElement).value).toBe("node prompt");
  // The second STRING entry's own port feeds its one-line box.
  expect(screen.getByDisplayValue("from the style port")).toBeTruthy();
  expect(screen.getAllByText("已连接")).toHaveLength(1);
  expect(view.container.querySelectorAll('input[type="password"]')).toHaveLength(2);
  expect(screen.getByText("已连接画布图片")).toBeTruthy();
  expect(screen.getByText("运行")).toBeTruthy();
  expect(screen.getByText("在 RH 平台打开").closest("a")?.getAttribute("href")).toMatch(/^https?:\/\/.*\/ai-detail\/1988$/);

  fireEvent.click(screen.getByText("1k"));
  expect(["1k", "2k", "4k", "8k (Official only)"].every((o) => screen.getAllByText(o).length > 0)).toBe(true);
  fireEvent.click(screen.getByText("4k"));
  expect(store.getState().nodes[0]!.settings.rhParamValues).toEqual({ "3:resolution": "4k" });
  expect(screen.queryByText("8k (Official only)")).toBeNull();
});
