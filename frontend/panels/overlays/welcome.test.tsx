import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { MascotIcon } from "./MascotIcon";
import { RecentProjectsBar } from "./RecentProjectsBar";

afterEach(() => vi.useRealTimers());

it("shows the first three projects, shortened past 12 characters, with empty slots disabled", () => {
  const onRefreshList = vi.fn();
  const onOpenProject = vi.fn();
  const onCreateNew = vi.fn();
  render(<RecentProjectsBar isDark projects={[{ id: "p1", name: "一二三四五六七八九十壹贰叁" }]} isLoading={false} onRefreshList={onRefreshList} onOpenProject={onOpenProject} onCreateNew={onCreateNew} />);
  expect(onRefreshList).toHaveBeenCalledTimes(1);
  const buttons = screen.getAllByRole("button");
  expect(buttons.map((b) => [b.textContent, (b as HTMLButtonElement).disabled])).toEqual([
    ["一二三四五六七八九十壹…", false], ["暂无", true], ["暂无", true], ["新建", false],
  ]);
  fireEvent.click(buttons[0]!);
  fireEvent.click(buttons[3]!);
  expect(onOpenProject).toHaveBeenCalledWith("p1", "一二三四五六七八九十壹贰叁");
  expect(onCreateNew).toHaveBeenCalled();
});

it("every slot is disabled while the list loads", () => {
  render(<RecentProjectsBar isDark={false} projects={[{ id: "p1", name: "短" }]} isLoading onRefreshList={() => {}} onOpenProject={() => {}} onCreateNew={() => {}} />);
  expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
});

it("the mascot glances 2 units aside for 500 ms after a pause of 2 to 5 s", () => {
  vi.useFakeTimers();
  vi.spyOn(Math, "random").mockReturnValue(0.75);
  render(<MascotIcon isDark />);
  const pupils = () => screen.getByTestId("mascot-pupils").getAttribute("transform");
  act(() => vi.advanceTimersByTime(4249));
  expect(pupils()).toBe("translate(0 0)");
  act(() => vi.advanceTimersByTime(1));
  expect(pupils()).toBe("translate(2 0)");
  act(() => vi.advanceTimersByTime(500));
  expect(pupils()).toBe("translate(0 0)");
});
