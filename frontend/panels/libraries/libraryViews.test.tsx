import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { KlingLibraryView } from "./kling/KlingLibraryView";
import { SeedanceRolesView } from "./seedance/SeedanceRolesView";
import { CharacterLibraryView } from "./sora/CharacterLibraryView";

afterEach(() => vi.restoreAllMocks());

it.each([
  [false, []],
  [true, ["ch1"]],
])("a character's deletion asks first (answer %s)", async (answer, deleted) => {
  const ask = vi.spyOn(window, "confirm").mockReturnValue(answer);
  const onDelete = vi.fn();
  render(<CharacterLibraryView isOpen isDark characterLibrary={[{ id: "ch1", name: "阿青", imageUrl: "" }]} onClose={vi.fn()} onCreateCharacter={vi.fn()} onDeleteCharacter={onDelete} />);
  fireEvent.click(screen.getByTitle("删除角色"));
  await waitFor(() => expect(ask).toHaveBeenCalledWith('确定要删除角色 "阿青" 吗？'));
  await waitFor(() => expect(onDelete.mock.calls.map((c) => c[0])).toEqual(deleted));
});

it("the closed Sora library ignores the pointer, and an empty one says how to start", () => {
  render(<CharacterLibraryView isOpen={false} isDark characterLibrary={[]} onClose={vi.fn()} onCreateCharacter={vi.fn()} onDeleteCharacter={vi.fn()} />);
  const panel = screen.getByTestId("character-library");
  expect(panel.style.pointerEvents).toBe("none");
  expect(screen.getByText('暂无角色，点击"新建角色"开始创建')).toBeInTheDocument();
});

it("a subject's details show extra pictures only when it has any, and the send closes them", () => {
  const onSend = vi.fn();
  const library = [
    { id: "s1", name: "小猫", type: "动物", description: "", mainImage: "m.png", auxiliaryImages: [] },
    { id: "s2", name: "小狗", type: "动物", description: "黄狗", mainImage: "m2.png", auxiliaryImages: ["a.png", "b.png"] },
  ];
  render(<KlingLibraryView isDark={false} klingSubjectLibrary={library} onClose={vi.fn()} onCreateSubject={vi.fn()} onDeleteSubject={vi.fn()} onSendToNode={onSend} />);
  fireEvent.click(screen.getByText("小猫"));
  expect(screen.getByTestId("kling-subject-details").textContent).not.toContain("辅助图");
  fireEvent.click(screen.getAllByText("小狗")[0]!);
  expect(screen.getByText("辅助图 (2)")).toBeInTheDocument();
  fireEvent.click(screen.getByText("发送到 Kling O1 节点"));
  expect(onSend).toHaveBeenCalledWith("s2");
  expect(screen.queryByTestId("kling-subject-details")).toBeNull();
});

describe("a Seedance role's row", () => {
  const roles = [
    { id: "old", name: "旧角色", previewImageUrl: "", assetUrl: "asset://1", status: "approved", createdAt: 1 },
    { id: "new", name: "新角色", previewImageUrl: "", assetUrl: "", status: "rejected", errorMessage: "含敏感内容", createdAt: 2 },
  ];
  const view = () => {
    const onUpdateRole = vi.fn();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    render(<SeedanceRolesView isDark roles={roles} onClose={vi.fn()} onAddRole={vi.fn()} onDeleteRole={vi.fn()} onUpdateRole={onUpdateRole} onSendToCanvas={vi.fn()} />);
    return onUpdateRole;
  };
  const rename = (id: string) => {
    fireEvent.click(within(document.querySelector<HTMLElement>(`[data-role-id="${id}"]`)!).getByTitle("重命名"));
    return screen.getByLabelText("角色名称") as HTMLInputElement;
  };

  it("lists newest first with status tags, and sends only approved roles", () => {
    view();
    expect([...document.querySelectorAll("[data-role-id]")].map((e) => e.getAttribute("data-role-id"))).toEqual(["new", "old"]);
    expect(screen.getByText("错误")).toBeInTheDocument();
    expect(screen.getByText("含敏感内容")).toBeInTheDocument();
    expect(screen.getAllByTitle("发送到画布并可连接到生成节点")).toHaveLength(1);
  });

  it.each([
    ["Enter commits the trimmed name", " 阿青 ", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Enter" }), [["old", { name: "阿青" }]]],
    ["leaving the field commits", "阿白", (f: HTMLInputElement) => fireEvent.blur(f), [["old", { name: "阿白" }]]],
    ["Escape abandons", "阿黑", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Escape" }), []],
    ["blanks keep the old name", "   ", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Enter" }), []],
  ])("%s", (_name, text, end, calls) => {
    const onUpdateRole = view();
    const field = rename("old");
    fireEvent.change(field, { target: { value: text } });
    end(field);
    expect(onUpdateRole.mock.calls).toEqual(calls);
    expect(screen.queryByLabelText("角色名称")).toBeNull();
  });
});
