import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiConfigStore } from "../generation/apiConfigStore";
import { DEFAULT_BASE_URL } from "../generation/catalog";
import { moderateImages } from "../generation/moderation";
import SettingsPanel, { modelsForGlobalKeyTest } from "./SettingsPanel";
import { settingsServices } from "./test-support-settings";

vi.mock("../generation/moderation", async (original) => ({ ...(await original<typeof import("../generation/moderation")>()), moderateImages: vi.fn() }));

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const draw = (over: Parameters<typeof settingsServices>[1] = {}, store = new ApiConfigStore()) => {
  const services = settingsServices(store, over);
  render(<SettingsPanel isOpen isDark onClose={vi.fn()} {...services} />);
  return services;
};

describe("settings panel", () => {
  it("tests the global key only on models that talk to its relay, one after another", async () => {
    const store = new ApiConfigStore();
    store.setGlobalApiKey("sk-g");
    store.updateConfig("gpt-4o", { key: "sk-own" });
    const order: string[] = [];
    const services = draw({ onTestApiConnection: vi.fn(async (id: string) => void order.push(id)) }, store);
    fireEvent.blur(screen.getByTestId("global-api-key"));
    await waitFor(() => expect(order.length).toBeGreaterThan(0));
    await waitFor(() => expect(order).toEqual(modelsForGlobalKeyTest(services.apiConfigs, services.globalBaseUrl, services.activeEndpoint).map((c) => c.id)));
    for (const off of ["gpt-4o", "gemini-3-pro-image-official", "grsai-nano-banana-pro", "seedance-2.0", "jimeng-4.0", "z-image-official"]) expect(order).not.toContain(off);
    expect(order).toContain("gpt-5-1");
    expect(order).toContain("sora-2");
  });

  it("keeps keys in password fields and writes what the user types through the store", () => {
    const store = new ApiConfigStore();
    draw({}, store);
    const field = screen.getByTestId("model-key-gpt-4o") as HTMLInputElement;
    expect(field.type).toBe("password");
    expect((screen.getByTestId("global-api-key") as HTMLInputElement).type).toBe("password");
    fireEvent.change(field, { target: { value: "sk-typed" } });
    expect(store.getEffectiveApiKey("gpt-4o")).toBe("sk-typed");
    // Without the desktop shell the credential store is unavailable, and the field says so.
    expect(screen.getAllByTestId("credential-error")[0]).toHaveTextContent("桌面外壳不可用");
    expect(Object.values({ ...localStorage }).join("\n")).not.toContain("sk-typed");
  });

  it("checks the moderation fields before calling the client and shows its answer", async () => {
    draw();
    fireEvent.click(screen.getByTestId("settings-tab-Video"));
    fireEvent.click(screen.getByText("测试审核接口"));
    expect(screen.getByText("请先填写 URL / USER ID / AES KEY")).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText("例如：6"), { target: { value: "6" } });
    fireEvent.change(screen.getByTestId("moderation-key"), { target: { value: "ab".repeat(32) } });
    vi.mocked(moderateImages).mockResolvedValueOnce({}).mockRejectedValueOnce(new Error("解密失败或结果为空"));
    fireEvent.click(screen.getByText("测试审核接口"));
    expect(await screen.findByText("素材审核接口可用")).toBeInTheDocument();
    expect(vi.mocked(moderateImages).mock.calls[0]?.[0]).toMatchObject({ userId: "6", keyHex: "ab".repeat(32) });
    expect(localStorage.getItem("corvalendix_seedance_moderation_user_id")).toBe("6");
    fireEvent.click(screen.getByText("审核接口成功"));
    expect(await screen.findByText("解密失败或结果为空")).toBeInTheDocument();
  });

  it("shows the super-resolution service's own message", async () => {
    const onTest = vi.fn(() => Promise.resolve({ success: false, message: "服务维护中" }));
    const store = new ApiConfigStore();
    store.setJimengSuperResUrl("http://127.0.0.1:9529");
    draw({ onTestJimengSuperResConnection: onTest }, store);
    fireEvent.click(screen.getByText("工具"));
    fireEvent.click(screen.getByText("测试连接"));
    expect(await screen.findByText("服务维护中")).toBeInTheDocument();
    expect(screen.getByText("连接失败")).toBeInTheDocument();
  });

  it("selects only models on the global base, the default relay or the active preset", () => {
    const configs = [
      { id: "a", provider: "a", modelName: "a", type: "Chat" as const, key: "", url: DEFAULT_BASE_URL },
      { id: "b", provider: "b", modelName: "b", type: "Chat" as const, key: "", url: "https://grsai.test" },
      { id: "c", provider: "c", modelName: "c", type: "Chat" as const, key: "", url: "https://mine.test/" },
    ];
    const preset = { id: "custom", name: "自定义", baseUrl: "", description: "" };
    expect(modelsForGlobalKeyTest(configs, "https://mine.test", preset).map((c) => c.id)).toEqual(["a", "c"]);
  });
});
