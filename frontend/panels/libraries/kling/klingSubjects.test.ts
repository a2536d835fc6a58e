import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, klingSubjectScripts, KLING_ELEMENTS_PATH, KLING_UPLOAD_PATH, type FakeScope } from "../../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../../common/modelConfig";
import { fakeScope } from "../../../test-fakes";
import { toggleSubject } from "../../../nodes/generation/controls/dialogs/subjectRecords";
import { addOtherAngles, createKlingSubject, cutText, klingTargetOf, KlingUploadError, quoteBareElementIds, validateSubject, type SubjectFields } from "./klingSubjects";

describe("quoteBareElementIds", () => {
  it.each([
    ["a 21-digit id", '{"data":[{"element_id": 123456789012345678901,"x":1}]}', '{"data":[{"element_id": "123456789012345678901","x":1}]}'],
    ["the last member and a negative", '{"element_id":-42}', '{"element_id":"-42"}'],
    ["an id already a string", '{"element_id":"77"}', '{"element_id":"77"}'],
    ["other numbers stay", '{"code":0,"size":123456789012345678901}', '{"code":0,"size":123456789012345678901}'],
    ["the name inside a string is not a member", '{"d":"\\"element_id\\": 5,"}', '{"d":"\\"element_id\\": 5,"}'],
    ["in a list, with blanks", '[{"element_id" :  9 } , {"element_id":10}]', '[{"element_id" :  "9" } , {"element_id":"10"}]'],
  ])("%s", (_name, raw, quoted) => {
    expect(quoteBareElementIds(raw)).toBe(quoted);
    expect(() => JSON.parse(quoteBareElementIds(raw))).not.toThrow();
  });
});

describe("the creator's fields", () => {
  const full: SubjectFields = { frontal: "data:image/png;base64,AA", others: ["u1"], name: "小猫", tag: "动物", description: "一只猫" };
  it.each([
    [{ frontal: null, others: [], name: "" }, "请上传主参考图"],
    [{ others: [], name: "" }, "请至少上传 1 张其他视角图"],
    [{ name: "  ", tag: "" }, "请输入主体名称"],
    [{ name: "一二三四五六七八九十一二三四五六七八九十一", tag: "" }, "主体名称不能超过 20 个字符"],
    [{ tag: "", description: "" }, "请选择标签"],
    [{ description: " " }, "请输入主体描述"],
    [{ description: "字".repeat(101) }, "主体描述不能超过 100 个字符"],
    [{}, null],
  ] as const)("%j → %s", (patch, expected) => expect(validateSubject({ ...full, ...patch })).toBe(expected));

  it("cuts typed text by code points and refuses a batch that passes three other angles", () => {
    expect(cutText("一二三四五六七八九十一二三四五六七八九十一", 20)).toHaveLength(20);
    expect(cutText("😀".repeat(21), 20)).toBe("😀".repeat(20));
    expect(addOtherAngles(["a"], ["b", "c", "d", "e"])).toBeNull();
    expect(addOtherAngles(["a"], ["b", "c"])).toEqual(["a", "b", "c"]);
  });
});

describe("the picker's selection", () => {
  const seven = ["1", "2", "3", "4", "5", "6", "7"];
  it.each([
    ["adds while under the limit", ["1"], "2", ["1", "2"]],
    ["removes a selected one", ["1", "2"], "1", ["2"]],
    ["ignores an eighth pick", seven, "8", seven],
    ["still removes at the limit", seven, "7", seven.slice(0, 6)],
  ])("%s", (_name, selection, id, expected) => expect(toggleSubject(selection, id)).toEqual(expected));
});

describe("creating a subject on the relay", () => {
  let scope: FakeScope;
  beforeEach(async () => {
    scope = await createScope(fakeScope.origin);
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(async () => {
    vi.restoreAllMocks();
    await scope.remove();
  });
  const target = () => ({ baseUrl: scope.endpoints.DEFAULT_BASE_URL, apiKey: "sk-kling" });
  const input = (knownIds: string[] = []) => ({
    frontal: "data:image/png;base64,iVBORw0KGgo=", others: ["data:image/png;base64,AAAA", "https://cdn.example/side.png"], name: " 小猫 ", tag: "动物",
    description: "橘猫", linked: [], knownIds: new Set(knownIds),
  });
  const noWait = { sleep: () => Promise.resolve() };
  const ID = "123456789012345678901";

  it("uploads the frontal alone and the others together, creates, and keeps every digit of the id", async () => {
    for (const s of klingSubjectScripts(scope.origin, { elements: [{ elementId: ID, name: "小猫", description: "" }] })) await scope.script(s);
    const out = await createKlingSubject(target(), input(), noWait);
    expect(out.kind).toBe("created");
    if (out.kind !== "created") return;
    expect(out.subject).toMatchObject({ id: ID, element_id: ID, name: "小猫", type: "动物", description: "橘猫" });
    const sent = await scope.requests();
    expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([`POST ${KLING_UPLOAD_PATH}`, `POST ${KLING_UPLOAD_PATH}`, `POST ${KLING_ELEMENTS_PATH}`, `GET ${KLING_ELEMENTS_PATH}`]);
    expect(sent[0]!.json).toEqual({ base64Array: ["data:image/png;base64,iVBORw0KGgo="] });
    // Only the data URL goes up; the web address is kept as it is and in its place.
    expect(sent[1]!.json).toEqual({ base64Array: ["data:image/png;base64,AAAA"] });
    const body = sent[2]!.json as Record<string, unknown>;
    expect(body.element_name).toBe("小猫");
    expect(body.element_refer_list).toEqual([{ image_url: `${scope.origin}/media/image.png?upload=1` }, { image_url: "https://cdn.example/side.png" }]);
    expect(body).not.toHaveProperty("element_list");
    expect(sent[0]!.headers.authorization).toBe("Bearer sk-kling");
  });

  it("takes the first element of the name not yet in the library; only known ones leave it unverified", async () => {
    const elements = [{ elementId: "111", name: "小猫" }, { elementId: "222", name: "小猫" }, { elementId: "333", name: "小猫" }];
    for (const s of klingSubjectScripts(scope.origin, { elements, uploads: 4 })) await scope.script(s);
    const first = await createKlingSubject(target(), input(), noWait);
    expect(first.kind === "created" && first.subject.id).toBe("111");
    const next = await createKlingSubject(target(), input(["111"]), noWait);
    expect(next.kind === "created" && next.subject.id).toBe("222");
    for (const s of klingSubjectScripts(scope.origin, { elements, uploads: 2 })) await scope.script(s);
    expect(await createKlingSubject(target(), input(["111", "222", "333"]), noWait)).toEqual({ kind: "unverified" });
  });

  it("reports a failed frontal upload as its own text and sends nothing more", async () => {
    await scope.script({ family: "relay", method: "POST", path: KLING_UPLOAD_PATH, answers: [{ json: { code: 0, description: "bad image" } }] });
    const failure = createKlingSubject(target(), input(), noWait);
    await expect(failure).rejects.toBeInstanceOf(KlingUploadError);
    await expect(failure).rejects.toThrow("主参考图上传失败，请重试");
    expect(await scope.requests()).toHaveLength(1);
  });

  it("fails with the service's message when the creation is refused", async () => {
    const [upload] = klingSubjectScripts(scope.origin, { elements: [] });
    await scope.script(upload!);
    await scope.script({ family: "relay", method: "POST", path: KLING_ELEMENTS_PATH, answers: [{ json: { code: 1201, message: "名称重复" } }] });
    await expect(createKlingSubject(target(), input(), noWait)).rejects.toThrow("名称重复");
  });
});

describe("the Kling O1 target", () => {
  const o1 = (key: string, url = ""): ModelConfig => ({ id: "kling-o1", provider: "kling", modelName: "kling-video-o1", type: "Video", key, url });
  it("needs the entry and a key, and falls back to the catalog's relay", () => {
    expect(klingTargetOf([], "g")).toBe("未找到可灵O1模型配置");
    expect(klingTargetOf([o1("")], "")).toBe("请先配置可灵O1的 API Key");
    expect(klingTargetOf([o1("", "https://mine.example/")], "g")).toEqual({ apiKey: "g", baseUrl: "https://mine.example" });
    const fallBack = klingTargetOf([o1("k")], "");
    expect(typeof fallBack !== "string" && fallBack.baseUrl).toBe(fakeScope.endpoints.DEFAULT_BASE_URL);
  });
});
