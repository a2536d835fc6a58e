import { act, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { App } from "./App";
import { SHELL_UNAVAILABLE } from "./shell";
import { installFakeShell, removeFakeShell } from "./shell/fake-shell";

afterEach(removeFakeShell);

it("shows the version from the shell and the last ping payload", async () => {
  const fake = installFakeShell((cmd) =>
    cmd === "plugin:app|version" ? "0.3.1" : Promise.reject(`unexpected ${cmd}`),
  );
  render(<App />);
  expect(screen.getByTestId("app-version")).toHaveTextContent("正在连接…");

  expect(await screen.findByText("Corvalendix 0.3.1")).toHaveAttribute("data-testid", "app-version");
  expect(fake.listenerCount("corvalendix:ping")).toBe(1);

  act(() => fake.deliver("corvalendix:ping", { n: 1, text: "你好" }));
  expect(screen.getByTestId("last-event")).toHaveTextContent('{"n":1,"text":"你好"}');
  act(() => fake.deliver("corvalendix:ping", "second"));
  expect(screen.getByTestId("last-event")).toHaveTextContent('"second"');
});

it("stops listening when unmounted", async () => {
  const fake = installFakeShell(() => "1.0.0");
  const { unmount } = render(<App />);
  await screen.findByText("Corvalendix 1.0.0");
  unmount();
  await act(async () => {});
  expect(fake.listenerCount("corvalendix:ping")).toBe(0);
});

it.each<[string, (() => void) | null, string]>([
  ["a refusal of the shell", () => installFakeShell(() => Promise.reject("Command plugin:app|version not allowed by ACL")), "Command plugin:app|version not allowed by ACL"],
  ["no shell at all", null, `${SHELL_UNAVAILABLE}: plugin:app|version`],
])("shows the error text on %s", async (_name, setUp, text) => {
  setUp?.();
  render(<App />);
  expect(await screen.findByText(text)).toHaveAttribute("data-testid", "app-version");
});
