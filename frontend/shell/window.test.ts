import { afterEach, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "./fake-shell";
import { CLOSE_REQUESTED_EVENT, destroyCurrentWindow, onCloseRequested } from "./window";

afterEach(() => removeFakeShell());

it("hands the close request to the page and destroys the window on request", async () => {
  const fake = installFakeShell(() => null);
  let asked = 0;
  const stop = await onCloseRequested(() => asked++);
  fake.deliver(CLOSE_REQUESTED_EVENT, {});
  fake.deliver(CLOSE_REQUESTED_EVENT, {});
  expect(asked).toBe(2);
  stop();
  await destroyCurrentWindow();
  expect(fake.calls.at(-1)).toEqual({ cmd: "plugin:window|destroy", args: undefined });
});
