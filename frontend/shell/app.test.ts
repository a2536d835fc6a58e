import { afterEach, expect, it } from "vitest";
import { getIdentifier, getName, getShellVersion, getVersion } from "./app";
import { installFakeShell, removeFakeShell } from "./fake-shell";

afterEach(removeFakeShell);

it.each([
  ["getName", getName, "plugin:app|name"],
  ["getVersion", getVersion, "plugin:app|version"],
  ["getIdentifier", getIdentifier, "plugin:app|identifier"],
  ["getShellVersion", getShellVersion, "plugin:app|shell_version"],
])("%s asks the shell with its wire name", async (_name, ask, cmd) => {
  const fake = installFakeShell((c) => `answer of ${c}`);
  await expect(ask()).resolves.toBe(`answer of ${cmd}`);
  expect(fake.calls).toEqual([{ cmd, args: undefined }]);
});
