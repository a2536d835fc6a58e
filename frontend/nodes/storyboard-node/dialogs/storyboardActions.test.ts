import { describe, expect, it } from "vitest";
import { createNode } from "../../../canvas/nodeFactory";
import type { NodeRecord } from "../../../common/records";
import type { StoryboardShot } from "../shots";
import { gridColumns, modelChangePatch, resolutionChangePatch, shotMedia, withAddedImages } from "../views/shotRules";
import { gridOf, shotFromHistoryImage, shotsInRange, startStaggered, syncShots, videoDownloads, videoFileName, videoHandOff } from "./storyboardActions";

const shot = (n: number, extra: Partial<StoryboardShot> = {}): StoryboardShot => ({ id: `s${n}`, scene_index: n, ...extra });

describe("range deletion", () => {
  const five = [1, 2, 3, 4, 5].map((n) => shot(n));
  it.each([
    ["2", "9", "请输入有效的镜号范围"],
    ["0", "2", "请输入有效的镜号范围"],
    ["3", "2", "请输入有效的镜号范围"],
    ["a", "2", "请输入有效的镜号范围"],
    ["1.5", "2", "请输入有效的镜号范围"],
  ])("refuses %s to %s on five shots", (from, to, error) => {
    expect(shotsInRange(five, from, to)).toEqual({ error });
  });

  it("chooses by number, not by place, so a gap can leave nothing to delete", () => {
    const gapped = [shot(1), shot(3), shot(4)];
    expect(shotsInRange(gapped, "2", "2")).toEqual({ error: "没有找到要删除的镜头" });
    expect(shotsInRange(gapped, "1", "3")).toMatchObject({ from: 1, to: 3, shots: [{ id: "s1" }, { id: "s3" }] });
  });
});

describe("download names", () => {
  it.each([
    [shot(1, { description: "a/b:c" }), 0, "分镜_1_a_b_c.mp4"],
    [shot(2, { prompt: 'x*y?"<>|\\z' }), 1, "分镜_2_x_y______z.mp4"],
    [{ id: "x" }, 4, "分镜_5_镜头5.mp4"],
    [shot(3, { description: "字".repeat(50) }), 2, `分镜_3_${"字".repeat(40)}.mp4`],
  ])("%# names the file %s", (s, position, name) => {
    expect(videoFileName(s, position)).toBe(name);
  });

  it("takes the selection only, numbered by place in the whole list", () => {
    const list = [{ id: "a", video_url: "blob:a" }, { id: "b" }, { id: "c", video_url: "blob:c", description: "夜" }];
    expect(videoDownloads(list, new Set(["c", "b"]))).toEqual([{ url: "blob:c", name: "分镜_3_夜.mp4" }]);
    expect(videoDownloads(list).map((f) => f.url)).toEqual(["blob:a", "blob:c"]);
  });
});

describe("grids and layout", () => {
  it.each([
    ["custom", 10, false, { rows: 3, cols: 4 }],
    ["custom", 7, false, { rows: 3, cols: 3 }],
    ["original", 10, false, undefined],
    ["original", 10, true, { rows: 3, cols: 3 }],
    ["4x4", 10, false, { rows: 4, cols: 4 }],
  ] as const)("%s with %i (split: %s)", (choice, count, split, grid) => {
    expect(gridOf(choice, count, split)).toEqual(grid);
  });

  it("grid view columns follow the count", () => {
    expect([1, 4, 5, 9, 10, 16, 17].map(gridColumns)).toEqual([2, 2, 3, 3, 4, 4, 5]);
  });
});

describe("one-click generation", () => {
  it("starts only eligible shots, 400 ms apart", () => {
    const shots = [
      shot(1, { prompt: "a" }),
      shot(2, { prompt: "  " }),
      shot(3, { image_url: "data:image/png;base64,x" }),
      shot(4, { prompt: "b", status: "generating" }),
      shot(5, { prompt: "c" }),
    ];
    const waits: Array<[string, number]> = [];
    const started = startStaggered(shots, () => undefined, ((fn: () => void, ms: number) => {
      waits.push([String(ms), ms]);
      fn();
      return 0;
    }) as unknown as typeof setTimeout);
    expect(started).toBe(3);
    expect(waits.map(([, ms]) => ms)).toEqual([0, 400, 800]);
  });
});

describe("shot rules", () => {
  it("caps the references at three and keeps image_url the first", () => {
    expect(withAddedImages({ id: "a", image_url: "u0" }, ["u1", "u2", "u3", "u4"])).toEqual({ image_urls: ["u0", "u1", "u2"], image_url: "u0" });
    expect(withAddedImages({ id: "a", image_urls: [] }, ["n"])).toEqual({ image_urls: ["n"], image_url: "n" });
  });

  it.each([
    [{ model: "veo3.1", enableFrames: true, video_url: "v" }, "frames"],
    [{ video_url: "v", status: "generating", image_url: "i" }, "video"],
    [{ status: "generating", image_url: "i" }, "generating"],
    [{ image_url: "i" }, "images"],
    [{ enableFrames: true }, "empty"],
  ] as const)("media %# shows %s", (fields, media) => {
    expect(shotMedia({ id: "x", ...fields })).toBe(media);
  });

  it.each([
    [{ model: "grok-video-3", ratio: "16:9" }, "sora-2", { ratio: "16:9" }],
    [{ model: "sora-2", ratio: "16:9" }, "grok-video-3", { ratio: "3:2" }],
    [{ model: "sora-2", duration: "15s" }, "veo3.1", { duration: "8s" }],
  ])("a model change from %o to %s", (fields, model, expected) => {
    expect(modelChangePatch({ id: "x", ...fields }, model)).toMatchObject({ model, ...expected });
  });

  it("a Hailuo shot at 768P with 10s gets 6s at 1080P", () => {
    expect(resolutionChangePatch({ id: "x", model: "hailuo-2.3", resolution: "768P", duration: "10s" }, "1080P")).toEqual({ resolution: "1080P", duration: "6s" });
  });
});

describe("sync from another storyboard", () => {
  let ids = 0;
  const next = () => `new-${++ids}`;

  it("updates three shots from five and appends two numbered 4 and 5", () => {
    const own = [1, 2, 3].map((n) => shot(n, { status: "done", video_url: `v${n}`, prompt: "old" }));
    const source = [1, 2, 3, 4, 5].map((n) => shot(n, { prompt: `p${n}`, image_urls: [`i${n}`] }));
    const result = syncShots(own, source, next);
    expect(result.message).toBe("成功同步 3 个现有镜头，并添加 2 个新镜头");
    expect(result.shots.map((s) => [s.id, s.scene_index, s.prompt, s.image_url])).toEqual([
      ["s1", 1, "p1", "i1"], ["s2", 2, "p2", "i2"], ["s3", 3, "p3", "i3"], ["new-1", 4, "p4", "i4"], ["new-2", 5, "p5", "i5"],
    ]);
    expect(result.shots[0]).toMatchObject({ status: "done", video_url: "v1", description: "p1", model: "sora-2" });
  });

  it("copies into an empty storyboard with new ids numbered from 1", () => {
    const result = syncShots([], [shot(7), shot(9)], next);
    expect(result.shots.map((s) => s.scene_index)).toEqual([1, 2]);
    expect(result.message).toBe("成功同步 2 个镜头到当前分镜表");
  });
});

describe("hand-off to a video node", () => {
  const board: NodeRecord = { id: "sb", type: "storyboard-node", x: 100, y: 50, width: 600, height: 500, content: "", prompt: "", settings: {}, nodeName: "故事" };
  let ids = 0;
  const make = (id: string, type: string, x: number, y: number, name: string, settings?: Record<string, unknown>) => createNode(id, type, x, y, name, settings);

  it.each([
    ["veo3.1", ["主图", "首帧", "尾帧"], [undefined, "veo_start", "veo_end"]],
    ["sora-2", ["图", "图2", "图3"], [undefined, undefined, undefined]],
  ])("three images and no frames on %s", (model, labels, ports) => {
    const s = shot(2, { model, prompt: "走", image_urls: ["a", "b", "c"] });
    const { nodes, connections } = videoHandOff(board, s, 1, () => `n${++ids}`, make);
    const video = nodes.at(-1)!;
    expect(nodes.slice(0, 3).map((n) => n.nodeName)).toEqual(labels.map((l) => `故事_镜头02_${l}`));
    expect(nodes.slice(0, 3).map((n) => [n.x, n.width, n.content])).toEqual([[780, 260, "a"], [1120, 260, "b"], [1460, 260, "c"]]);
    expect(connections.map((c) => c.inputType)).toEqual(ports);
    expect(connections.every((c) => c.to === video.id)).toBe(true);
    expect(video).toMatchObject({ type: "gen-video", nodeName: "故事_镜头02", x: 1800, y: 50, prompt: "走", settings: { model, ratio: "16:9", duration: "15s", veoFramesMode: false } });
  });
});

it("a history image dropped off the rows is numbered after the largest number", () => {
  expect(shotFromHistoryImage([shot(1), shot(3)], { url: "u" }, "h")).toMatchObject({ id: "h", scene_index: 4, image_urls: ["u"], image_url: "u", status: "idle", description: "从历史记录添加" });
});
