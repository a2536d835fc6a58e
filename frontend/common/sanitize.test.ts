// @vitest-environment node
import { describe, expect, it } from "vitest";
import { CREDENTIAL_FIELD_NAMES, sanitizeSensitiveData } from "./sanitize";

describe("sanitizeSensitiveData", () => {
  it("knows 39 names", () => {
    expect(new Set(CREDENTIAL_FIELD_NAMES).size).toBe(39);
  });

  it.each([
    ["apiKey", { apiKey: "sk-1", prompt: "p" }],
    ["APIKEY", { APIKEY: "sk-1", prompt: "p" }],
    ["Api_Key", { Api_Key: "sk-1", prompt: "p" }],
    ["api-key (separators removed)", { "api-key": "sk-1", prompt: "p" }],
    ["Refresh-Token", { "Refresh-Token": "r", prompt: "p" }],
    ["Session-ID", { "Session-ID": "s", prompt: "p" }],
    ["rh-api-key", { "rh-api-key": "k", prompt: "p" }],
    ["Authorization", { Authorization: "Bearer x", prompt: "p" }],
  ])("drops %s and keeps the rest", (_, input) => {
    expect(sanitizeSensitiveData(input)).toEqual({ prompt: "p" });
  });

  it("keeps look-alike names", () => {
    const input = { maxTokens: 4096, keyframes: [1, 2], monkey: "m", tokenCount: 3, keyword: "k", secretary: "s" };
    expect(sanitizeSensitiveData(input)).toEqual(input);
  });

  it("removes the run flag from settings only, and credentials at every level of lists and objects", () => {
    const project = {
      _executeTrigger: 1,
      nodes: [
        {
          id: "n1",
          settings: { model: "sora-2", jimengSessionId: "j", _executeTrigger: 123, nested: { API_SECRET: "x", ok: 1 } },
          shots: [[{ password: "p", image_url: "u" }], { Bearer_Token: "b", text: "t" }],
        },
      ],
      apiConfig: { key: "k", url: "https://relay.test" },
      apiConfigs: [{ id: "m", Key: "k" }, ["plain", { sid: "s" }]],
    };
    expect(sanitizeSensitiveData(project)).toEqual({
      _executeTrigger: 1,
      nodes: [{ id: "n1", settings: { model: "sora-2", nested: { ok: 1 } }, shots: [[{ image_url: "u" }], { text: "t" }] }],
      apiConfig: { url: "https://relay.test" },
      apiConfigs: [{ id: "m" }, ["plain", {}]],
    });
    expect(project.nodes[0]!.settings.jimengSessionId).toBe("j");
  });

  it.each([
    ["https://cdn.test/a.png?w=1&api_key=abc&Token=t#top", "https://cdn.test/a.png?w=1#top"],
    ["https://cdn.test/a.png?access%5Ftoken=abc", "https://cdn.test/a.png"],
    ["wss://relay.test/ws?session-id=9&room=2", "wss://relay.test/ws?room=2"],
    ["https://cdn.test/a.png?w=1&sig=xyz", "https://cdn.test/a.png?w=1&sig=xyz"],
    ["see https://cdn.test/a?token=1 here", "see https://cdn.test/a?token=1 here"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
  ])("URL text %s becomes %s", (url, expected) => {
    expect(sanitizeSensitiveData({ nodes: [{ content: url }] })).toEqual({ nodes: [{ content: expected }] });
  });

  it("returns plain values and non-record objects as they are", () => {
    const blob = new Blob(["x"]);
    const date = new Date(0);
    expect(sanitizeSensitiveData({ blob, date }).blob).toBe(blob);
    expect(sanitizeSensitiveData({ blob, date }).date).toBe(date);
    expect(sanitizeSensitiveData(null)).toBeNull();
    expect(sanitizeSensitiveData(undefined)).toBeUndefined();
    expect(sanitizeSensitiveData(42)).toBe(42);
  });
});
