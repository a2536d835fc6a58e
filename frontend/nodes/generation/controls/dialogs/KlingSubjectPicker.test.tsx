import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import KlingSubjectPicker from "./KlingSubjectPicker";

const library = Array.from({ length: 8 }, (_, i) => ({ id: String(i + 1), name: `主体${i + 1}`, type: "人物", mainImage: "", auxiliaryImages: [] }));

it("caps the choice at the node's limit even when asked for more, and confirms the selection", () => {
  const onChange = vi.fn();
  const onConfirm = vi.fn();
  const onClose = vi.fn();
  render(
    <KlingSubjectPicker isOpen isDark klingSubjectLibrary={library} selectedSubjects={["1", "2", "3", "4", "5", "6"]} maxSubjects={16}
      onClose={onClose} onConfirm={onConfirm} onChange={onChange} onCreateSubject={vi.fn()} />,
  );
  fireEvent.click(screen.getByText("主体7"));
  expect(onChange).toHaveBeenLastCalledWith(["1", "2", "3", "4", "5", "6", "7"]);
  fireEvent.click(screen.getByText("主体8"));
  expect(onChange).toHaveBeenCalledTimes(1);
  fireEvent.click(screen.getByText("确认 (7)"));
  expect(onConfirm).toHaveBeenCalledWith(["1", "2", "3", "4", "5", "6", "7"]);
  expect(onClose).toHaveBeenCalled();
});

it("offers the first subject's creation in an empty library", () => {
  const onCreateSubject = vi.fn();
  render(<KlingSubjectPicker isOpen isDark={false} klingSubjectLibrary={[]} selectedSubjects={[]} attachMode="inline" onClose={vi.fn()} onConfirm={vi.fn()} onCreateSubject={onCreateSubject} />);
  expect(screen.getByText("暂无主体")).toBeInTheDocument();
  fireEvent.click(screen.getByText("创建第一个主体"));
  expect(onCreateSubject).toHaveBeenCalled();
  expect(screen.getByRole("button", { name: "确认" })).toBeInTheDocument();
});
