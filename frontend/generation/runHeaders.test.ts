import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../common/records";
import { GEMINI_API_HOST } from "./endpoints";
import { chooseResultPreview, chooseRunPreview } from "./previewTargets";
import { runHeaders } from "./runHeaders";

const relay = "http://127.0.0.1:1/relay";
const google = `http://127.0.0.1:1/${GEMINI_API_HOST}`;
const json = { "Content-Type": "application/json" };

describe("a run's headers", () => {
  it.each([
    ["a relay model, JSON", "gpt-image", relay, false, {}, { ...json, Authorization: "Bearer k" }],
    ["a form carries only Authorization", "gpt-image", relay, true, {}, { Authorization: "Bearer k" }],
    ["Vidu speaks Token", "vidu-q2", relay, false, {}, { ...json, Authorization: "Token k" }],
    ["official Gemini on Google's host", "gemini-2.5-flash-image-official", google, false, {}, { ...json, "x-goog-api-key": "k" }],
    ["official Veo on Google's host", "veo-3.1-official", google, false, {}, { ...json, "x-goog-api-key": "k" }],
    ["official Gemini through a relay keeps Bearer", "gemini-2.5-flash-image-official", relay, false, {}, { ...json, Authorization: "Bearer k" }],
    ["Wan video official is async", "wan-2.6-official", relay, false, {}, { ...json, Authorization: "Bearer k", "X-DashScope-Async": "enable" }],
    ["Wan image streams with interleave and stream", "wan-2.6-image-official", relay, false, { enableInterleave: true, useStream: true },
      { ...json, Authorization: "Bearer k", "X-DashScope-Sse": "enable" }],
    ["Wan image interleaved without async sends neither", "wan-2.6-image-official", relay, false, { enableInterleave: true, useAsyncMode: false },
      { ...json, Authorization: "Bearer k" }],
    ["Wan image by default is async", "wan-2.6-image-official", relay, false, {}, { ...json, Authorization: "Bearer k", "X-DashScope-Async": "enable" }],
  ])("%s", (_name, modelId, baseUrl, useMultipart, settings, headers) => {
    expect(runHeaders({ modelId, baseUrl, apiKey: "k", useMultipart, settings })).toEqual(headers);
  });
});

describe("the preview a run's results go to", () => {
  const node = (settings: Record<string, unknown>): NodeRecord => ({ id: "g", type: "gen-image", x: 0, y: 0, width: 1, height: 1, content: "", prompt: "", nodeName: "", settings });
  const preview = (id: string): NodeRecord => ({ ...node({}), id, type: "preview" });
  const nodes = [preview("p1"), preview("p2"), { ...node({}), id: "other" }];
  const connections = [{ id: "1", from: "g", to: "other" }, { id: "2", from: "g", to: "p1" }, { id: "3", from: "g", to: "p2" }];

  it.each([
    ["the selected preview when connected", { selectedPreviewId: "p2" }, false, "p2"],
    ["not a selected preview that is not connected", { selectedPreviewId: "gone" }, false, "p1"],
    ["the auto-created preview, unchecked in a single run", { _autoCreatedPreviewId: "new" }, false, "new"],
    ["the auto-created preview only when connected in a batch", { _autoCreatedPreviewId: "new" }, true, "p1"],
  ])("takes %s", (_name, settings, batch, id) => {
    expect(chooseRunPreview(node(settings), connections, nodes, batch)).toBe(id);
  });

  it("lets the handler's caller name the preview, below a connected selection", () => {
    expect(chooseResultPreview(node({ selectedPreviewId: "p2" }), connections, nodes, "named")).toBe("p2");
    expect(chooseResultPreview(node({ _autoCreatedPreviewId: "auto" }), connections, nodes, "named")).toBe("named");
    expect(chooseResultPreview(node({}), [], nodes, null)).toBeNull();
  });
});
