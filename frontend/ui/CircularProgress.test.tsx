import { render, screen } from "@testing-library/react";
import { expect, it } from "vitest";
import { CircularProgress, progressColor } from "./CircularProgress";

it.each([
  [0, true, "#3b82f6"], [29, true, "#3b82f6"], [30, true, "#8b5cf6"], [69.9, true, "#8b5cf6"], [70, true, "#22c55e"], [100, true, "#22c55e"],
  [29, false, "#0ea5e9"], [30, false, "#6366f1"], [70, false, "#10b981"],
])("%d%% in the %s theme is %s", (progress, dark, colour) => expect(progressColor(progress, dark)).toBe(colour));

it("draws the share of the ring of radius (size - stroke) / 2 and the rounded percentage", () => {
  render(<CircularProgress progress={25.4} size={60} strokeWidth={6} />);
  const arc = screen.getByTestId("circular-progress-arc");
  const c = 2 * Math.PI * 27;
  expect(arc.getAttribute("r")).toBe("27");
  expect(Number(arc.getAttribute("stroke-dashoffset"))).toBeCloseTo(c * 0.746);
  expect(screen.getByText("25%").style.fontSize).toBe("13.2px");
});

it("spins a quarter arc at exactly 0, without the percentage when asked", () => {
  render(<CircularProgress progress={0} showPercentage={false} />);
  expect(screen.getByTestId("circular-progress-spinner").style.animation).toContain("1.5s");
  expect(screen.queryByText("0%")).toBeNull();
});
