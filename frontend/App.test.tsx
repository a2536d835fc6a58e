import { render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { App } from "./App";
import { installFakeShell, removeFakeShell } from "./shell/fake-shell";

afterEach(removeFakeShell);

it.each<[string, (() => void) | null]>([
  ["inside the shell", () => installFakeShell((cmd) => Promise.reject(`unexpected ${cmd}`))],
  ["without a shell", null],
])("shows the canvas %s with no version badge over the tool bar", async (_name, setUp) => {
  setUp?.();
  render(<App />);
  expect(await screen.findByTestId("canvas-area")).toBeInTheDocument();
  expect(screen.queryByText(/最近事件/)).toBeNull();
  expect(screen.queryByText(/^Corvalendix /)).toBeNull();
});
