import { expect, it, vi } from "vitest";
import { scriptWriterExports } from "./scriptWriterExports";

const scene = { sceneNumber: 2, shotSize: "", location: "码头", characters: "", content: "靠岸", conceptPrompt: "p25" };

it("appends text nodes only when there is something to export, tagged by the episode when it is found", () => {
  const appendNodes = vi.fn();
  let n = 0;
  const exports = scriptWriterExports({ appendNodes, generateId: () => `n${n++}`, episodes: () => [{ id: "e1", index: 3 } as never], random: () => [0, 0] });
  exports.onExportToCanvas([]);
  exports.onExportSceneToCanvas("e1", scene, 9);
  expect(appendNodes).not.toHaveBeenCalled();

  exports.onExportSceneToCanvas("e1", scene);
  exports.onExportShotToCanvas("gone", 2, " 靠岸 ");
  expect(appendNodes.mock.calls.map(([nodes]) => nodes.map((x: { id: string; nodeName: string; x: number; y: number }) => [x.id, x.nodeName, x.x, x.y]))).toEqual([
    [["n0", "Ep3 S2 码头", 250, 200]],
    [["n1", " S2 镜头", 250, 200]],
  ]);
});
