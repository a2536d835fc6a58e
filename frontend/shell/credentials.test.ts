import { afterEach, describe, expect, it } from "vitest";
import { deleteSecret, getSecret, setSecret } from "./credentials";
import { installFakeShell, removeFakeShell } from "./fake-shell";

afterEach(() => {
  removeFakeShell();
});

describe("credentials", () => {
  it("reaches the keyring plug-in with service and account, and never touches browser storage", async () => {
    const store = new Map<string, string>();
    const fake = installFakeShell((cmd, args) => {
      const a = args as { account: string; secret?: string };
      if (cmd === "plugin:keyring|set") return void store.set(a.account, a.secret ?? "");
      if (cmd === "plugin:keyring|get") return store.get(a.account) ?? null;
      if (cmd === "plugin:keyring|delete") return store.delete(a.account);
      throw `unexpected ${cmd}`;
    });
    expect(await getSecret("rh_api_key")).toBeNull();
    await setSecret("rh_api_key", "sk-1");
    expect(await getSecret("rh_api_key")).toBe("sk-1");
    expect(await deleteSecret("rh_api_key")).toBe(true);
    expect(await deleteSecret("rh_api_key")).toBe(false);
    expect(fake.calls[1]).toEqual({
      cmd: "plugin:keyring|set",
      args: { service: "corvalendix", account: "rh_api_key", secret: "sk-1" },
    });
    expect(localStorage.length).toBe(0);
  });

  it("passes the store's error text through", async () => {
    installFakeShell(() => {
      throw "凭据存储不可用: no service";
    });
    await expect(getSecret("x")).rejects.toBe("凭据存储不可用: no service");
  });
});
