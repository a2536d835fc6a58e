import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

it("shows the error screen on a render error and renders again on 尝试恢复", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  let broken = true;
  const Child = () => {
    if (broken) throw new Error("boom");
    return <p>fine</p>;
  };
  render(<ErrorBoundary><Child /></ErrorBoundary>);
  expect(screen.getByText("应用出现错误")).toBeInTheDocument();
  expect(screen.getByText("Error: boom")).toBeInTheDocument();
  broken = false;
  fireEvent.click(screen.getByText("尝试恢复"));
  expect(screen.getByText("fine")).toBeInTheDocument();
  vi.restoreAllMocks();
});
