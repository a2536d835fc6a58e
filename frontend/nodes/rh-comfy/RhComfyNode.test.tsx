import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import type { EditorStore } from "../../editor/store";
import type { RhWorkflowToSave } from "../../editor/types";
import { useNode } from "../../editor/useNode";
import { fakeScope } from "../../test-fakes";
import { freshRhStore } from "../shared/rhTestSupport";
import { RhComfyNode } from "./RhComfyNode";

const WORKFLOW = JSON.stringify({
  "3": { class_type: "KSampler", inputs: { seed: 5, steps: 20 } },
  "6": { class_type: "CLIPTextEncode", inputs: { text: "a cat" } },
  "9": { class_type: "Remote", inputs: { access_token: "tk-from-author" } },
});

let store: EditorStore;
beforeEach(async () => {
  store = await freshRhStore(fakeScope);
});
afterEach(() => vi.restoreAllMocks());

function Live() {
  const { node } = useNode("wf");
  return node ? <RhComfyNode node={node} isDark renderQuality="high" /> : null;
}

it("fetches a workflow into editors, keeps the token in a password box and names the library entry", async () => {
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: "/api/openapi/getJsonApiFormat", answers: [{ json: { code: 0, data: { prompt: WORKFLOW } } }] });
  const node: NodeRecord = { id: "wf", type: "rh-comfy", x: 0, y: 0, width: 340, height: 420, content: "", prompt: "", nodeName: "RH Comfy", settings: {} };
  store.getState().setNodes([node]);
  const saved: RhWorkflowToSave[] = [];
  const services = { generateId: () => "g", onSaveWorkflowToLibrary: (w: RhWorkflowToSave) => void saved.push(w) } as unknown as FrameServices;
  const view = render(
    <EditorStoreContext.Provider value={store}><FrameServicesContext.Provider value={services}><Live /></FrameServicesContext.Provider></EditorStoreContext.Provider>,
  );

  fireEvent.click(screen.getByText("获取工作流"));
  expect(await screen.findByText("请输入 RH API Key")).toBeTruthy();
  const [keyBox] = view.container.querySelectorAll<HTMLInputElement>('input[type="password"]');
  fireEvent.change(keyBox!, { target: { value: "rh-key" } });
  fireEvent.change(screen.getByPlaceholderText("工作流链接末尾数字或完整链接"), { target: { value: "https://www.runninghub.cn/workflow/1987" } });
  fireEvent.click(screen.getByText("获取工作流"));

  await screen.findByText("可编辑参数");
  expect((screen.getByPlaceholderText("可连接文字节点") as HTMLTextAreaElement).value).toBe("a cat");
  expect(screen.getByText("运行")).toBeTruthy();
  const token = view.container.querySelectorAll<HTMLInputElement>('input[type="password"]')[1]!;
  // The author's token stays usable for this page, in memory only.
  expect(token.value).toBe("tk-from-author");
  fireEvent.change(token, { target: { value: "my-token" } });
  expect(JSON.stringify(store.getState().nodes)).not.toMatch(/tk-from-author|my-token/);

  fireEvent.click(screen.getByText("保存到应用库"));
  const name = screen.getByDisplayValue("工作流 1987");
  fireEvent.change(name, { target: { value: "  " } });
  fireEvent.click(screen.getByText("确定"));
  await waitFor(() => expect(saved).toHaveLength(1));
  expect(saved[0]).toMatchObject({ workflowId: "1987", customName: "工作流 1987", rhUseOverseas: false });
  expect(JSON.stringify(saved)).not.toMatch(/tk-from-author|my-token/);
  expect(screen.queryByText("请输入工作流名称（用于在应用库中识别）")).toBeNull();
});
