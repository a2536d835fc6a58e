import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { GridStitchModal } from "./GridStitchModal";

const images = ["data:image/png;base64,QQ==", "data:image/png;base64,Qg==", "data:image/png;base64,Qw==", "data:image/png;base64,RA=="];
const sources = () => screen.getAllByTestId("grid-stitch-tile").map((t) => t.querySelector("img")?.getAttribute("src"));

function mount(props: Partial<Parameters<typeof GridStitchModal>[0]> = {}) {
  const onClose = vi.fn();
  const view = render(<GridStitchModal isOpen images={images} rows={4} cols={2} onClose={onClose} onStitched={vi.fn()} {...props} />);
  return { onClose, ...view };
}

describe("GridStitchModal", () => {
  it("opens on the start size with the node's pictures in order", async () => {
    mount();
    expect(screen.getByRole("button", { name: "4×4" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByTestId("grid-stitch-footer")).toHaveTextContent("当前共 4 张图，将按 4×4 宫格从左到右、从上到下拼接（至多 16 格）。");
    await vi.waitFor(() => expect(sources()).toEqual(images));
    expect(screen.getAllByTestId("grid-stitch-tile").map((t) => t.textContent)).toEqual(["1", "2", "3", "4"]);
  });

  it("swaps two tiles on a drop and starts afresh on the next opening", async () => {
    const { rerender, onClose } = mount();
    await vi.waitFor(() => expect(sources()).toEqual(images));
    const tiles = screen.getAllByTestId("grid-stitch-tile");
    fireEvent.dragStart(tiles[0]!, { dataTransfer: { effectAllowed: "" } });
    fireEvent.drop(tiles[2]!);
    await vi.waitFor(() => expect(sources()).toEqual([images[2], images[1], images[0], images[3]]));
    fireEvent.click(screen.getByRole("button", { name: "竖排拼接" }));
    expect(screen.queryByRole("button", { name: "2×2" })).toBeNull();

    const props = { images, rows: 4, cols: 2, onClose, onStitched: vi.fn() };
    rerender(<GridStitchModal {...props} isOpen={false} />);
    expect(screen.queryByTestId("grid-stitch-modal")).toBeNull();
    rerender(<GridStitchModal {...props} isOpen />);
    await vi.waitFor(() => expect(sources()).toEqual(images));
    expect(screen.getByRole("button", { name: "宫格排列" })).toHaveAttribute("aria-pressed", "true");
  });

  it("closes from the backdrop, the close button and cancel; cannot start without pictures", () => {
    const { onClose } = mount({ images: [] });
    expect(screen.getByRole("button", { name: "开始拼接" })).toBeDisabled();
    fireEvent.click(screen.getByTestId("grid-stitch-backdrop"));
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
