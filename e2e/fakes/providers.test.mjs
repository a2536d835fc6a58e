// @vitest-environment node
// The fake provider server through real HTTP: the behaviours other suites lean on.
import { describe, expect, it } from "vitest";
import { chunksAt, createScope, moderationDecrypt, moderationEncrypt, ssePieces } from "./providers.mjs";

const origin = process.env.CORVALENDIX_FAKE_ORIGIN;

async function readPieces(res) {
  const pieces = [];
  const reader = res.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return pieces;
    pieces.push(Buffer.from(value));
  }
}

describe("fake providers", () => {
  it("plays scripted answers in order, repeats the last, and records each request", async () => {
    const scope = await createScope(origin);
    await scope.script({
      family: "relay",
      method: "post",
      path: "/v1/tasks/:id/*",
      answers: [{ status: 201, json: { n: 1 } }, { status: 500, text: "busy", headers: { "X-Extra": "yes" } }],
    });
    const url = `${scope.endpoints.DEFAULT_BASE_URL}/v1/tasks/7/run/now?x=1`;
    const post = () => fetch(url, { method: "POST", headers: { Authorization: "Bearer k" }, body: JSON.stringify({ a: 1 }) });
    const answers = [await post(), await post(), await post()];
    expect(answers.map((r) => r.status)).toEqual([201, 500, 500]);
    expect(await answers[0].json()).toEqual({ n: 1 });
    expect(answers[2].headers.get("x-extra")).toBe("yes");
    // An empty segment does not match ":id", and another method finds no script.
    const missed = await fetch(`${scope.endpoints.DEFAULT_BASE_URL}/v1/tasks//run`, { method: "POST" });
    expect(missed.status).toBe(404);
    expect(await missed.json()).toEqual({ error: "fake: no script for POST /v1/tasks//run" });

    const [first] = await scope.requests();
    expect(first).toMatchObject({ family: "relay", method: "POST", path: "/v1/tasks/7/run/now", query: { x: "1" }, json: { a: 1 } });
    expect(first.headers.authorization).toBe("Bearer k");
    expect(typeof first.at).toBe("number");
  });

  it("keeps scopes apart and answers the unscripted health and model lists", async () => {
    const [a, b] = await Promise.all([createScope(origin), createScope(origin)]);
    await a.script({ family: "mj", path: "/health", answers: [{ status: 503 }] });
    expect((await fetch(`${a.endpoints.MJ_BASE_URL}/health`)).status).toBe(503);
    expect((await fetch(`${b.endpoints.MJ_BASE_URL}/health`)).status).toBe(200);
    expect(await (await fetch(`${b.endpoints.GEMINI_API_BASE_URL}/v1beta/models`)).json()).toEqual({ models: [] });
    expect(b.endpoints.GEMINI_API_BASE_URL).toContain("/generativelanguage.googleapis.com");
    expect((await fetch(`${b.endpoints.DEFAULT_BASE_URL}/v1/models`)).status).toBe(200);
    expect(await b.requests()).toHaveLength(3);
  });

  it("streams pieces cut inside a UTF-8 sequence as separate writes", async () => {
    const scope = await createScope(origin);
    const text = "data: 你好\n\ndata: [DONE]\n\n";
    // Byte 8 falls inside "你" (bytes 6..8), byte 14 in the middle of a line.
    await scope.script({ family: "relay", path: "/stream", answers: [{ chunks: chunksAt(text, [8, 14], 30) }] });
    const res = await fetch(`${scope.endpoints.DEFAULT_BASE_URL}/stream`);
    const pieces = await readPieces(res);
    expect(pieces.length).toBeGreaterThanOrEqual(2);
    expect(Buffer.concat(pieces).toString("utf8")).toBe(text);
    expect(pieces[0].length).toBe(8);
  });

  it("builds event streams in each shape and cut", () => {
    const text = (shape) => Buffer.concat(ssePieces(shape)).toString("utf8");
    const events = [{ c: "狐" }, "x"];
    expect(text({ events })).toBe('data: {"c":"狐"}\n\ndata: x\n\ndata: [DONE]\n\n');
    expect(text({ events, bare: true, done: false, finalNewline: false })).toBe('{"c":"狐"}\n\nx');
    expect(ssePieces({ events })).toHaveLength(3);
    // Every cut falls inside "狐" (3 bytes) or in the middle of a line, never on the whole.
    const utf8 = ssePieces({ events, split: "mid-utf8" });
    expect(utf8.map((b) => b.length)).toEqual([13, 29]);
    expect(Buffer.from(utf8[0]).toString("utf8")).toContain("\ufffd");
    expect(ssePieces({ events: ["abcd"], done: false, split: "mid-line" }).map(String)).toEqual(["data:", " abcd\n\n"]);
    expect(ssePieces({ events: ["abcd"], done: false, split: [2, 99, 5] }).map(String)).toEqual(["da", "ta:", " abcd\n\n"]);
  });

  it("plays an event stream with its status, and hangs after the first event", async () => {
    const scope = await createScope(origin);
    await scope.script({
      family: "relay",
      method: "POST",
      path: "/v1/chat/completions",
      answers: [{ sse: { events: [{ a: 1 }, { a: 2 }], split: "mid-line", delayMs: 30 } }, { sse: { events: [{ a: 1 }, { a: 2 }], hangAfterFirst: true } }],
    });
    const post = (signal) => fetch(`${scope.endpoints.DEFAULT_BASE_URL}/v1/chat/completions`, { method: "POST", body: "{}", signal });
    const whole = await post();
    expect(whole.headers.get("content-type")).toBe("text/event-stream; charset=utf-8");
    const pieces = await readPieces(whole);
    // The pieces are apart in time; the network may still join later ones.
    expect(pieces.length).toBeGreaterThanOrEqual(2);
    expect(pieces[0].length).toBe(ssePieces({ events: [{ a: 1 }], split: "mid-line" })[0].length);
    expect(Buffer.concat(pieces).toString()).toBe('data: {"a":1}\n\ndata: {"a":2}\n\ndata: [DONE]\n\n');

    const controller = new AbortController();
    const hung = await post(controller.signal);
    const reader = hung.body.getReader();
    expect(Buffer.from((await reader.read()).value).toString()).toBe('data: {"a":1}\n\n');
    const next = reader.read();
    controller.abort();
    await expect(next).rejects.toThrow();
  });

  it("keeps an uploaded file and serves it back at the answered URL", async () => {
    const scope = await createScope(origin);
    await scope.script({ family: "relay", method: "POST", path: "/v1/uploads", answers: [{ upload: "data" }, { upload: true }] });
    const send = () => {
      const form = new FormData();
      form.append("file", new Blob([Buffer.from("clip")], { type: "video/mp4" }), "a b.mp4");
      return fetch(`${scope.endpoints.DEFAULT_BASE_URL}/v1/uploads`, { method: "POST", body: form }).then((r) => r.json());
    };
    const first = (await send()).data.url;
    const second = (await send()).url;
    expect(first).toBe(`${origin}/uploads/${scope.id}/0/a%20b.mp4`);
    expect(second).toContain(`/uploads/${scope.id}/1/`);
    const back = await fetch(first);
    expect(back.headers.get("content-type")).toBe("video/mp4");
    expect(await back.text()).toBe("clip");
    expect((await fetch(`${origin}/uploads/${scope.id}/9/x`)).status).toBe(404);
  });

  it("hangs until the client gives up, and cuts a body short", async () => {
    const scope = await createScope(origin);
    await scope.script({ family: "ark", path: "/hang", answers: [{ hang: true }] });
    await scope.script({ family: "ark", path: "/short", answers: [{ text: "0123456789", closeAfterBytes: 4 }] });
    await scope.script({ family: "ark", path: "/reset", answers: [{ reset: true }] });
    await expect(fetch(`${scope.endpoints.ARK_PROXY_URL}/hang`, { signal: AbortSignal.timeout(200) })).rejects.toThrow();
    const short = await fetch(`${scope.endpoints.ARK_PROXY_URL}/short`);
    await expect(short.text()).rejects.toThrow();
    await expect(fetch(`${scope.endpoints.ARK_PROXY_URL}/reset`)).rejects.toThrow();
  });

  it("records multipart parts, answers preflights with CORS and serves media", async () => {
    const scope = await createScope(origin);
    await scope.script({ family: "superres", path: "/upload", answers: [{ json: { ok: true } }] });
    const form = new FormData();
    form.append("prompt", "猫");
    form.append("file", new Blob([Buffer.from([1, 2, 3])], { type: "image/png" }), "a.png");
    await fetch(`${scope.endpoints.SUPER_RESOLUTION_PROXY_URL}/upload`, { method: "POST", body: form });
    const [record] = await scope.requests();
    expect(record.parts).toEqual([
      { name: "prompt", value: "猫" },
      { name: "file", filename: "a.png", contentType: "image/png", base64: "AQID" },
    ]);

    const preflight = await fetch(`${scope.endpoints.SUPER_RESOLUTION_PROXY_URL}/upload`, {
      method: "OPTIONS",
      headers: { Origin: "corvalendix://localhost", "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization" },
    });
    // A script for every method leaves the preflight of the same path standard.
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe("corvalendix://localhost");
    expect(preflight.headers.get("access-control-allow-headers")).toBe("authorization");

    for (const [name, type, magic] of [
      ["image.png", "image/png", "89504e47"],
      ["video.mp4", "video/mp4", "66747970"],
      ["audio.mp3", "audio/mpeg", null],
    ]) {
      const res = await fetch(`${origin}/media/${name}`);
      expect(res.headers.get("content-type")).toBe(type);
      const bytes = Buffer.from(await res.arrayBuffer());
      if (magic === "66747970") expect(bytes.subarray(4, 8).toString("hex")).toBe(magic);
      else if (magic) expect(bytes.subarray(0, 4).toString("hex")).toBe(magic);
      else expect(bytes.length).toBeGreaterThan(100);
    }
  });

  it("moderates with its own AES-256-ECB and refuses a stranger's user id", async () => {
    const scope = await createScope(origin, { moderation: { userId: "u1" } });
    const { keyHex } = scope.moderation;
    const send = (userId, images) =>
      fetch(scope.endpoints.DEFAULT_MODERATION_URL + "/api/moderation/image", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ user_id: userId, encrypted_data: moderationEncrypt(keyHex, JSON.stringify({ images })) }),
      });
    const ok = await send("u1", ["data:image/png;base64,AA==", "https://example.test/a.png"]);
    const plain = JSON.parse(moderationDecrypt(keyHex, (await ok.json()).encrypted_data));
    expect(plain.items.map((i) => i.asset_url)).toEqual([`asset://fake-${scope.id}-0`, `asset://fake-${scope.id}-1`]);
    const refused = await send("u2", ["x"]);
    expect(refused.status).toBe(401);
    const [first] = await scope.requests();
    expect(first.decrypted).toEqual({ images: ["data:image/png;base64,AA==", "https://example.test/a.png"] });
  });
});
