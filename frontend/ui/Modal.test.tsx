import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

describe("Modal", () => {
  it("draws nothing while closed", () => {
    const { container } = render(<Modal isOpen={false} onClose={() => {}} title="t">x</Modal>);
    expect(container.innerHTML).toBe("");
  });

  it("closes from the backdrop and the close button, never from a click inside", () => {
    const onClose = vi.fn();
    render(<Modal isOpen onClose={onClose} title="标题"><button type="button">inside</button></Modal>);
    fireEvent.click(screen.getByText("inside"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("modal-backdrop"));
    fireEvent.click(screen.getByLabelText("关闭"));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
