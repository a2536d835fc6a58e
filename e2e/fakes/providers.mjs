// The one stand-in for every outside service in tests: a small HTTP server on 127.0.0.1 with
// per-test scopes, scripted answers and a record of every request. Types: providers.d.mts.
//
// Run alone (`node e2e/fakes/providers.mjs [origin-file]`) it prints its origin on the first
// line of standard output (and writes it to origin-file) and serves until SIGTERM or SIGINT.
import { createCipheriv, createDecipheriv, randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));

/** The Gemini host text stands where a family name does, so URLs still hold the real host. */
export const GEMINI_HOST = "generativelanguage.googleapis.com";
/** The same for OpenAI's own API host. */
export const OPENAI_HOST = "api.openai.com";

// The two RunningHub sites, scripted like any other family (output codes are plain answers).
const RUNNINGHUB_FAMILIES = { RH_DOMESTIC_BASE_URL: "rh-domestic", RH_OVERSEAS_BASE_URL: "rh-overseas" };

/** Family of each overridable address name (the `dashscope` entry feeds the native variable). */
export const ENDPOINT_FAMILIES = {
  ...RUNNINGHUB_FAMILIES,
  DEFAULT_BASE_URL: "relay",
  BACKUP_BASE_URL: "backup-relay",
  MJ_BASE_URL: "mj",
  GRSAI_BASE_URL: "grsai",
  SEEDANCE2_RELAY_URL: "seedance2",
  JIMENG_API_BASE_URL: "jimeng",
  ARK_PROXY_URL: "ark",
  SUPER_RESOLUTION_PROXY_URL: "superres",
  DEFAULT_MODERATION_URL: "moderation",
  GEMINI_API_BASE_URL: GEMINI_HOST,
  OPENAI_API_BASE_URL: OPENAI_HOST,
  BUILTIN_PROXY_URL: "builtin-proxy",
  dashscope: "dashscope",
};
const FAMILIES = new Set(Object.values(ENDPOINT_FAMILIES));

const MEDIA_TYPES = { ".png": "image/png", ".mp4": "video/mp4", ".mp3": "audio/mpeg" };
const MEDIA = new Map(
  ["image.png", "video.mp4", "audio.mp3"].map((name) => [name, readFileSync(path.join(HERE, "media", name))]),
);

const UNSCRIPTED_OK = [
  ["/v1/models", { object: "list", data: [] }],
  ["/v1beta/models", { models: [] }],
  ["/health", { status: "ok" }],
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// AES-256-ECB with PKCS#7 padding, Node's own, so the page's cipher is checked independently.
function moderationEncrypt(keyHex, text) {
  const cipher = createCipheriv("aes-256-ecb", Buffer.from(keyHex, "hex"), null);
  return Buffer.concat([cipher.update(text, "utf8"), cipher.final()]).toString("base64");
}

function moderationDecrypt(keyHex, base64) {
  const decipher = createDecipheriv("aes-256-ecb", Buffer.from(keyHex, "hex"), null);
  return Buffer.concat([decipher.update(Buffer.from(base64, "base64")), decipher.final()]).toString("utf8");
}

/** ":name" matches one segment, a trailing "*" any rest (also none). */
function pathMatches(pattern, actual) {
  const want = pattern.split("/");
  const got = actual.split("/");
  for (let i = 0; i < want.length; i++) {
    if (want[i] === "*" && i === want.length - 1) return true;
    if (i >= got.length) return false;
    if (want[i].startsWith(":") ? got[i] === "" : want[i] !== got[i]) return false;
  }
  return want.length === got.length;
}

function parseMultipart(contentType, body) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!match) return [];
  const delimiter = Buffer.from(`--${match[1] ?? match[2]}`);
  const parts = [];
  let start = body.indexOf(delimiter);
  while (start !== -1) {
    const from = start + delimiter.length;
    if (body.subarray(from, from + 2).toString() === "--") break;
    const next = body.indexOf(delimiter, from);
    if (next === -1) break;
    // Each part sits between the CRLF after a delimiter and the CRLF before the next one.
    const raw = body.subarray(from + 2, next - 2);
    const split = raw.indexOf("\r\n\r\n");
    const head = raw.subarray(0, split === -1 ? 0 : split).toString("utf8");
    const content = split === -1 ? raw : raw.subarray(split + 4);
    const headers = {};
    for (const line of head.split("\r\n")) {
      const colon = line.indexOf(":");
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headers["content-disposition"] ?? "";
    const name = /\bname="([^"]*)"/.exec(disposition)?.[1] ?? "";
    const filename = /\bfilename="([^"]*)"/.exec(disposition)?.[1];
    parts.push(
      filename === undefined
        ? { name, value: content.toString("utf8") }
        : { name, filename, contentType: headers["content-type"] ?? null, base64: content.toString("base64") },
    );
    start = next;
  }
  return parts;
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  return {
    "access-control-allow-origin": origin ?? "*",
    "access-control-expose-headers": "*",
    ...(origin ? { vary: "Origin", "access-control-allow-credentials": "true" } : {}),
  };
}

function sendJson(res, req, status, value, extra = {}) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { ...corsHeaders(req), "content-type": "application/json", "content-length": body.length, ...extra });
  res.end(body);
}

function answerBody(answer) {
  if (answer.base64 !== undefined) return { body: Buffer.from(answer.base64, "base64"), type: "application/octet-stream" };
  if (answer.json !== undefined) return { body: Buffer.from(JSON.stringify(answer.json)), type: "application/json" };
  if (answer.text !== undefined) return { body: Buffer.from(answer.text, "utf8"), type: "text/plain; charset=utf-8" };
  return { body: Buffer.alloc(0), type: null };
}

/** The text of one event line: an object as JSON, a text as it stands; "data: " unless bare. */
function sseLine(event, bare) {
  const payload = typeof event === "string" ? event : JSON.stringify(event);
  return bare ? payload : `data: ${payload}`;
}

/** Where a cut falls for each `split` mode: the middle of every line, or inside every multi-byte character. */
function sseCuts(bytes, split) {
  if (Array.isArray(split)) return split.filter((n) => n > 0 && n < bytes.length).sort((a, b) => a - b);
  const cuts = [];
  if (split === "mid-line") {
    let start = 0;
    for (let i = 0; i <= bytes.length; i++) {
      if (i === bytes.length || bytes[i] === 0x0a) {
        const middle = start + Math.floor((i - start) / 2);
        if (i > start + 1 && middle > 0) cuts.push(middle);
        start = i + 1;
      }
    }
  } else if (split === "mid-utf8") {
    // A lead byte of a sequence of two or more: cut right after it.
    for (let i = 0; i < bytes.length - 1; i++) if (bytes[i] >= 0xc0) cuts.push(i + 1);
  }
  return cuts;
}

/**
 * The pieces of an event-stream answer: each event on its own "data: " line (bare JSON with
 * `bare`), events apart by a blank line, "[DONE]" last unless `done` is false, the closing line
 * break dropped with `finalNewline` false. Without `split` every event is one piece.
 */
export function ssePieces({ events = [], bare = false, done = true, finalNewline = true, split } = {}) {
  const lines = events.map((e) => sseLine(e, bare));
  if (done) lines.push(bare ? "[DONE]" : "data: [DONE]");
  const texts = lines.map((line) => `${line}\n\n`);
  if (!finalNewline && texts.length) texts[texts.length - 1] = lines[lines.length - 1];
  if (split === undefined) return texts.map((t) => Buffer.from(t, "utf8"));
  const bytes = Buffer.from(texts.join(""), "utf8");
  const cuts = [0, ...new Set(sseCuts(bytes, split)), bytes.length];
  return cuts.slice(1).map((end, i) => bytes.subarray(cuts[i], end)).filter((b) => b.length > 0);
}

async function playSse(req, res, answer) {
  const shape = answer.sse;
  res.writeHead(answer.status ?? 200, {
    ...corsHeaders(req),
    "content-type": "text/event-stream; charset=utf-8",
    "cache-control": "no-cache",
    ...lowerKeys(answer.headers),
  });
  res.flushHeaders();
  const pieces = ssePieces(shape);
  for (const [i, piece] of pieces.entries()) {
    if (shape.delayMs && i > 0) await sleep(shape.delayMs);
    if (res.destroyed) return;
    res.write(piece);
    // Left open after the first piece: the client's idle limit or abort ends it.
    if (shape.hangAfterFirst) return;
  }
  res.end();
}

async function playAnswer(req, res, answer) {
  if (answer.delayMs) await sleep(answer.delayMs);
  if (answer.sse) return playSse(req, res, answer);
  // Left open: the client's own time-out or abort ends it, or the server's close.
  if (answer.hang) return;
  if (answer.reset) {
    // A TCP reset, so clients see ECONNRESET as from a dropped connection, not a clean close.
    req.socket.resetAndDestroy();
    return;
  }
  const status = answer.status ?? 200;
  const headers = { ...corsHeaders(req) };
  if (answer.chunks) {
    headers["content-type"] = "text/event-stream; charset=utf-8";
    Object.assign(headers, lowerKeys(answer.headers));
    res.writeHead(status, headers);
    res.flushHeaders();
    for (const chunk of answer.chunks) {
      if (chunk.delayMs) await sleep(chunk.delayMs);
      if (res.destroyed) return;
      res.write(chunk.base64 !== undefined ? Buffer.from(chunk.base64, "base64") : Buffer.from(chunk.text ?? "", "utf8"));
    }
    res.end();
    return;
  }
  const { body, type } = answerBody(answer);
  if (type) headers["content-type"] = type;
  headers["content-length"] = String(body.length);
  Object.assign(headers, lowerKeys(answer.headers));
  res.writeHead(status, headers);
  if (answer.closeAfterBytes !== undefined) {
    res.write(body.subarray(0, answer.closeAfterBytes), () => res.socket?.destroy());
    return;
  }
  res.end(body);
}

function lowerKeys(headers = {}) {
  return Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
}

function validateScript(script) {
  if (!script || typeof script !== "object") return "script must be an object";
  if (typeof script.family !== "string" || !FAMILIES.has(script.family)) return `unknown family: ${script.family}`;
  if (typeof script.path !== "string" || !script.path.startsWith("/")) return "path must start with /";
  if (!Array.isArray(script.answers) || script.answers.length === 0) return "answers must be a non-empty array";
  return null;
}

/**
 * Starts the server. `close()` ends every open connection, hung ones included.
 * @param {{ port?: number }} [options]
 */
export async function startFakeProviders({ port = 0 } = {}) {
  const scopes = new Map();
  const sockets = new Set();
  let unrefed = false;
  let nextScope = 1;
  let origin = "";

  function endpointsOf(id) {
    return Object.fromEntries(Object.entries(ENDPOINT_FAMILIES).map(([name, family]) => [name, `${origin}/s/${id}/${family}`]));
  }

  function moderationAnswer(scope, req, res, record) {
    const { userId, keyHex } = scope.moderation;
    const json = record.json;
    if (!json || String(json.user_id) !== String(userId)) return sendJson(res, req, 401, { message: "fake: unknown user_id" });
    let plain;
    try {
      plain = JSON.parse(moderationDecrypt(keyHex, String(json.encrypted_data ?? "")));
    } catch (e) {
      return sendJson(res, req, 400, { message: `fake: cannot decrypt encrypted_data: ${e.message}` });
    }
    record.decrypted = plain;
    const images = Array.isArray(plain?.images) ? plain.images : [];
    const items = images.map((_, i) => ({
      asset_url: `asset://fake-${scope.id}-${i}`,
      downstream_final_url: `${origin}/media/image.png?asset=${i}`,
      tos_url: `${origin}/media/image.png?tos=${i}`,
    }));
    return sendJson(res, req, 200, { encrypted_data: moderationEncrypt(keyHex, JSON.stringify({ items })) });
  }

  // Keeps the first file part and answers where it can be fetched back, as an upload site does.
  function uploadAnswer(scope, req, res, record, answer) {
    const file = record.parts.find((p) => p.filename !== undefined);
    if (!file) return sendJson(res, req, 400, { error: "fake: upload without a file part" });
    scope.uploads.push({ bytes: Buffer.from(file.base64, "base64"), type: file.contentType ?? "application/octet-stream" });
    const url = `${origin}/uploads/${scope.id}/${scope.uploads.length - 1}/${encodeURIComponent(file.filename || "file")}`;
    return sendJson(res, req, answer.status ?? 200, answer.upload === "data" ? { data: { url } } : { url });
  }

  async function handleScoped(req, res, url, body, id, family, rest) {
    const scope = scopes.get(id);
    if (!scope) return sendJson(res, req, 404, { error: `fake: no scope ${id}` });
    if (!FAMILIES.has(family)) return sendJson(res, req, 404, { error: `fake: unknown family ${family}` });
    const contentType = req.headers["content-type"] ?? "";
    const text = body.toString("utf8");
    let json;
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;  // not JSON: the text stays in `body`
    }
    const record = {
      family,
      method: req.method,
      path: rest,
      query: Object.fromEntries(url.searchParams),
      headers: { ...req.headers },
      body: text,
      json,
      parts: /^multipart\/form-data/i.test(contentType) ? parseMultipart(contentType, body) : [],
      at: Date.now(),
    };
    scope.requests.push(record);

    // A preflight plays only a script written for OPTIONS; "*" means every other method.
    const methodMatches = (m) => m === req.method || (m === "*" && req.method !== "OPTIONS");
    const script = scope.scripts.findLast((s) => s.family === family && methodMatches(s.method) && pathMatches(s.path, rest));
    if (script) {
      const answer = script.answers[Math.min(script.played++, script.answers.length - 1)];
      if (answer.upload) return uploadAnswer(scope, req, res, record, answer);
      return playAnswer(req, res, answer);
    }
    if (req.method === "OPTIONS") {
      res.writeHead(204, {
        ...corsHeaders(req),
        "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
        "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "*",
        "access-control-max-age": "86400",
      });
      return res.end();
    }
    if (family === "moderation" && req.method === "POST") return moderationAnswer(scope, req, res, record);
    const ok = UNSCRIPTED_OK.find(([suffix]) => rest === suffix || rest.endsWith(suffix));
    if (ok) return sendJson(res, req, 200, ok[1]);
    return sendJson(res, req, 404, { error: `fake: no script for ${req.method} ${rest}` });
  }

  async function handleControl(req, res, parts, body) {
    if (parts.length === 0 && req.method === "POST") {
      const id = String(nextScope++);
      let options;
      try {
        options = body.length ? JSON.parse(body.toString("utf8")) : {};
      } catch {
        return sendJson(res, req, 400, { error: "fake: scope options are not JSON" });
      }
      const moderation = {
        userId: options.moderation?.userId ?? `user-${id}`,
        keyHex: options.moderation?.keyHex ?? randomBytes(32).toString("hex"),
      };
      scopes.set(id, { id, scripts: [], requests: [], uploads: [], moderation });
      return sendJson(res, req, 200, { id, origin, endpoints: endpointsOf(id), moderation });
    }
    const scope = scopes.get(parts[0]);
    if (!scope) return sendJson(res, req, 404, { error: `fake: no scope ${parts[0]}` });
    if (parts.length === 1 && req.method === "DELETE") {
      scopes.delete(scope.id);
      return sendJson(res, req, 200, { ok: true });
    }
    if (parts[1] === "script" && req.method === "POST") {
      let script;
      try {
        script = JSON.parse(body.toString("utf8"));
      } catch {
        return sendJson(res, req, 400, { error: "fake: script is not JSON" });
      }
      const problem = validateScript(script);
      if (problem) return sendJson(res, req, 400, { error: `fake: ${problem}` });
      const method = (script.method ?? "*").toUpperCase();
      scope.scripts.push({ family: script.family, method, path: script.path, answers: script.answers, played: 0 });
      return sendJson(res, req, 200, { ok: true });
    }
    if (parts[1] === "requests" && req.method === "GET") return sendJson(res, req, 200, scope.requests);
    if (parts[1] === "requests" && req.method === "DELETE") {
      scope.requests.length = 0;
      return sendJson(res, req, 200, { ok: true });
    }
    return sendJson(res, req, 404, { error: `fake: no control route ${req.method} ${parts.join("/")}` });
  }

  async function handle(req, res) {
    const url = new URL(req.url ?? "/", origin);
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const parts = url.pathname.split("/").filter(Boolean);
    if (parts[0] === "__fake" && parts[1] === "scopes") return handleControl(req, res, parts.slice(2), body);
    if (parts[0] === "media" && req.method === "GET") {
      const file = MEDIA.get(parts[1] ?? "");
      if (!file) return sendJson(res, req, 404, { error: `fake: no media ${parts[1]}` });
      res.writeHead(200, { ...corsHeaders(req), "content-type": MEDIA_TYPES[path.extname(parts[1])], "content-length": file.length });
      return res.end(file);
    }
    if (parts[0] === "uploads" && req.method === "GET") {
      const file = scopes.get(parts[1] ?? "")?.uploads[Number(parts[2])];
      if (!file) return sendJson(res, req, 404, { error: `fake: no upload ${parts.slice(1).join("/")}` });
      res.writeHead(200, { ...corsHeaders(req), "content-type": file.type, "content-length": file.bytes.length });
      return res.end(file.bytes);
    }
    if (parts[0] === "s" && parts.length >= 3) {
      const prefix = `/s/${parts[1]}/${parts[2]}`;
      const rest = url.pathname.slice(prefix.length) || "/";
      return handleScoped(req, res, url, body, parts[1], parts[2], rest);
    }
    return sendJson(res, req, 404, { error: `fake: no script for ${req.method} ${url.pathname}` });
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => {
      console.error("[fake providers] handler failed:", e);
      if (!res.headersSent) sendJson(res, req, 500, { error: `fake: ${e.message}` });
      else res.destroy();
    });
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    if (unrefed) socket.unref();
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    // Lets the process end while the server still listens (its connections die with it).
    unref: () => {
      unrefed = true;
      server.unref();
      for (const socket of sockets) socket.unref();
    },
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

async function control(origin, method, route, body) {
  const res = await fetch(`${origin}/__fake/scopes${route}`, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const value = await res.json();
  if (!res.ok) throw new Error(`fake providers: ${method} ${route} answered ${res.status}: ${value.error}`);
  return value;
}

/** Creates a scope and answers a handle for scripting it and reading its requests. */
export async function createScope(origin, options = {}) {
  const created = await control(origin, "POST", "", options);
  const route = `/${created.id}`;
  return {
    ...created,
    script: (script) => control(origin, "POST", `${route}/script`, script),
    requests: () => control(origin, "GET", `${route}/requests`),
    clearRequests: () => control(origin, "DELETE", `${route}/requests`),
    remove: () => control(origin, "DELETE", route),
  };
}

/**
 * Cuts a text into stream pieces at byte offsets, so a cut may fall inside a line or inside a
 * UTF-8 sequence; every piece waits `delayMs` before it is written.
 */
export function chunksAt(text, byteOffsets, delayMs = 0) {
  const bytes = Buffer.from(text, "utf8");
  const cuts = [0, ...byteOffsets, bytes.length];
  return cuts.slice(1).map((end, i) => ({ base64: bytes.subarray(cuts[i], end).toString("base64"), delayMs }));
}

export { moderationDecrypt, moderationEncrypt };

// ---- Storyboard: shot-video families and storyboard chat answers ----
// Scripts for the seven families a storyboard shot is sent to, as the relay (or the named family)
// serves them, and chat answers carrying shot plans, image-prompt sequences and cell rewrites.
// Status words come in the letter cases real services use.

const V2_VIDEOS = "/v2/videos/generations";
export const STORYBOARD_VIDEO_ROUTES = {
  grok: { submit: V2_VIDEOS, poll: `${V2_VIDEOS}/:id` },
  seedance: { submit: "/api/v3/contents/generations/tasks", poll: "/api/v3/contents/generations/tasks/:id" },
  veo: { submit: V2_VIDEOS, poll: `${V2_VIDEOS}/:id` },
  hailuo: { submit: "/minimax/v1/video_generation", poll: "/v1/videos/:id" },
  wan26: { submit: V2_VIDEOS, poll: `${V2_VIDEOS}/:id` },
  "wan26-official": { submit: "/api/v1/services/aigc/video-generation/video-synthesis", poll: "/api/v1/tasks/:id" },
  "kling-o1": { submit: "/kling/v1/videos/omni-video", poll: "/kling/v1/videos/omni-video/:id" },
  sora: { submit: V2_VIDEOS, poll: "/v1/videos/:id" },
  "sora-official": { submit: "/videos", poll: "/videos/:id" },
};

const DONE_WORDS = { grok: "Succeeded", seedance: "SUCCEEDED", veo: "success", hailuo: "Success", wan26: "completed", "wan26-official": "Succeeded", "kling-o1": "succeed", sora: "Completed", "sora-official": "completed" };
const RUNNING_WORDS = { seedance: "Running", "wan26-official": "running" };

function videoSubmitAnswer(kind, taskId) {
  if (kind === "wan26-official") return { json: { output: { task_id: taskId, task_status: "PENDING" } } };
  if (kind === "seedance" || kind === "sora-official") return { json: { id: taskId } };
  return { json: { data: { id: taskId }, status: "queued" } };
}

function videoPollAnswer(kind, state, value) {
  if (kind === "wan26-official") {
    return state === "done" ? { json: { output: { task_status: DONE_WORDS[kind], video_url: value } } } : state === "failed" ? { json: { output: { task_status: "Failed", message: value } } } : { json: { output: { task_status: RUNNING_WORDS[kind] } } };
  }
  if (kind === "seedance") {
    return state === "done" ? { json: { status: DONE_WORDS[kind], content: { video_url: value } } } : state === "failed" ? { json: { status: "Failed", fail_reason: value } } : { json: { status: RUNNING_WORDS[kind] } };
  }
  if (state === "done") return { json: { data: { status: DONE_WORDS[kind], output: value } } };
  if (state === "failed") return { json: { data: { status: "Failure", fail_reason: value } } };
  return { json: { data: { status: "Processing", progress: value } } };
}

/**
 * The submit and poll scripts of one shot-video family. `progress` lists the running answers'
 * progress before the end; `end` is "done" (with `videoUrl`, default the fake's own clip),
 * "failed" (with `message`) or "never" (running for good).
 */
export function storyboardVideoScripts(origin, kind, { family = "relay", taskId = "sb-task-1", progress = [], end = "done", videoUrl, message = "fake: refused" } = {}) {
  const route = STORYBOARD_VIDEO_ROUTES[kind];
  if (!route) throw new Error(`unknown shot-video family: ${kind}`);
  const running = progress.map((p) => videoPollAnswer(kind, "running", p));
  const last = end === "done" ? videoPollAnswer(kind, "done", videoUrl ?? `${origin}/media/video.mp4`) : end === "failed" ? videoPollAnswer(kind, "failed", message) : videoPollAnswer(kind, "running", 50);
  return [
    { family, method: "POST", path: route.submit, answers: [videoSubmitAnswer(kind, taskId)] },
    { family, method: "GET", path: route.poll, answers: [...running, last] },
  ];
}

const chatReply = (content) => ({ json: { choices: [{ message: { role: "assistant", content } }] } });

/** A shot plan as a chat model answers it: prose around a JSON block. */
export function storyboardPlanAnswer(shots, layout) {
  const plan = { ...(layout ? { layout_specification: layout, total_shots: shots.length } : {}), shots };
  return chatReply(`好的，分镜如下：\n\`\`\`json\n${JSON.stringify(plan, null, 2)}\n\`\`\`\n祝创作顺利。`);
}

/** An image-prompt sequence answer. */
export function storyboardSequenceAnswer(prompts) {
  return chatReply(`{"prompts": ${JSON.stringify(prompts)}}`);
}

/** A rewrite of cell prompts, as the chart's replacement asks for. */
export function storyboardRewriteAnswer(value) {
  return chatReply(JSON.stringify(value));
}

// --- Eagle -------------------------------------------------------------------------------------
// A stand-in for the Eagle library's local API on chosen ports (0: any free one), with its five
// paths, and a stand-in of the built-in proxy's "/proxy" route for tests without the app.

const EAGLE_DEFAULTS = {
  folders: [{ id: "f1", name: "姿势", children: [{ id: "f2", name: "站姿", children: [] }] }],
  items: [
    { id: "i1", name: "站立", ext: "png", folders: ["f1"] },
    { id: "i2", name: "坐姿", ext: "jpg", folders: ["f2"] },
  ],
  thumbnails: { i1: "/eagle/library/images/i1.info/站立_thumbnail.png", i2: "C:\\Eagle\\images\\i2.info\\坐姿_thumbnail.png" },
  info: { i1: { id: "i1", name: "站立", ext: "png", path: "/eagle/library/images/i1.info/站立.png" }, i2: { id: "i2", name: "坐姿", ext: "jpg" } },
  addStatus: "success",
};

function eagleAnswer(state, method, url, body) {
  const ok = (data) => ({ status: "success", data });
  const id = url.searchParams.get("id") ?? "";
  if (method === "GET" && url.pathname === "/api/folder/list") return ok(state.folders);
  if (method === "GET" && url.pathname === "/api/item/list") {
    const folder = url.searchParams.get("folders");
    const limit = Number(url.searchParams.get("limit") ?? Infinity);
    return ok(state.items.filter((i) => !folder || i.folders.includes(folder)).slice(0, limit));
  }
  if (method === "GET" && url.pathname === "/api/item/thumbnail") return id in state.thumbnails ? ok(state.thumbnails[id]) : { status: "error" };
  if (method === "GET" && url.pathname === "/api/item/info") return id in state.info ? ok(state.info[id]) : { status: "error" };
  if (method === "POST" && url.pathname === "/api/item/addFromURLs") {
    state.added.push(JSON.parse(body.toString() || "{}"));
    return { status: state.addStatus };
  }
  return null;
}

function listenOn(server, port) {
  return new Promise((resolve, reject) => {
    server.once("error", (e) => reject(new Error(e.code === "EADDRINUSE" ? `fake Eagle: port ${port} is taken` : `fake Eagle: cannot listen on ${port}: ${e.message}`)));
    server.listen(port, "127.0.0.1", () => resolve(server.address().port));
  });
}

/** Eagle on each of `ports`; `requests` records {port, method, path, body} in arrival order. */
export async function startFakeEagle({ ports = [41595], ...data } = {}) {
  const state = { ...structuredClone(EAGLE_DEFAULTS), ...data, added: [] };
  const requests = [];
  const servers = [];
  const bound = [];
  try {
    for (const wanted of ports) {
      const server = createServer(async (req, res) => {
        const chunks = [];
        for await (const c of req) chunks.push(c);
        const body = Buffer.concat(chunks);
        const url = new URL(req.url ?? "/", "http://127.0.0.1");
        requests.push({ port: server.address().port, method: req.method, path: url.pathname + url.search, body: body.toString() });
        const answer = eagleAnswer(state, req.method, url, body);
        res.writeHead(answer ? 200 : 404, { "content-type": "application/json" });
        res.end(JSON.stringify(answer ?? { status: "error", message: `fake Eagle: no route ${req.method} ${url.pathname}` }));
      });
      servers.push(server);
      bound.push(await listenOn(server, wanted));
    }
  } catch (e) {
    for (const s of servers) s.close();
    throw e;
  }
  return {
    ports: bound,
    origins: bound.map((p) => `http://127.0.0.1:${p}`),
    requests,
    added: state.added,
    set(fields) {
      Object.assign(state, fields);
    },
    close: () => Promise.all(servers.map((s) => new Promise((r) => { s.closeAllConnections(); s.close(() => r()); }))).then(() => {}),
  };
}

/** The built-in proxy's "/proxy" route: forwards {url, method, headers, body} to loopback only; 502 when the target cannot be reached. */
export async function startProxyStandIn() {
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (req.method !== "POST" || url.pathname !== "/proxy") {
      res.writeHead(404).end("no route");
      return;
    }
    let order;
    try {
      order = JSON.parse(Buffer.concat(chunks).toString());
      if (!/^http:\/\/127\.0\.0\.1:\d+\//.test(order.url)) throw new Error(`not a loopback address: ${order.url}`);
    } catch (e) {
      res.writeHead(400, { "content-type": "text/plain" }).end(String(e.message ?? e));
      return;
    }
    try {
      const upstream = await fetch(order.url, { method: order.method, headers: order.headers, body: order.body });
      res.writeHead(upstream.status, { "content-type": upstream.headers.get("content-type") ?? "application/octet-stream" });
      res.end(Buffer.from(await upstream.arrayBuffer()));
    } catch (e) {
      res.writeHead(502, { "content-type": "text/plain" }).end(`Proxy request failed: ${e.cause?.code ?? e.message}`);
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${server.address().port}/proxy`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
  };
}

// ---- Super-resolution: the user-run proxy of the super-resolution node ----
// Submit and result answers in the service's shape: code 10000, a task id, then statuses.

export const SUPER_RES_ROUTES = { submit: "/jimeng/visual/super-resolution/submit", result: "/jimeng/visual/super-resolution/result" };

/**
 * The two scripts of one super-resolution task: `working` result answers still running, then
 * `end`: "done" (with `imageUrl`, default the fake's own picture), "inline" (bare base64 only),
 * "not_found", "expired" or "never" (running for good). `submit` replaces the submit answer.
 */
export function superResolutionScripts(origin, { taskId = "sr-task-1", working = 1, end = "done", imageUrl, submit } = {}) {
  const status = (s, extra = {}) => ({ json: { code: 10000, message: "ok", data: { status: s, ...extra } } });
  const running = Array.from({ length: working }, () => status("generating"));
  const last = end === "done" ? status("done", { image_urls: [imageUrl ?? `${origin}/media/image.png`], binary_data_base64: [] })
    : end === "inline" ? status("done", { image_urls: [], binary_data_base64: [MEDIA.get("image.png").toString("base64")] })
    : end === "never" ? status("generating")
    : status(end);
  return [
    { family: "superres", method: "POST", path: SUPER_RES_ROUTES.submit, answers: [submit ?? { json: { code: 10000, message: "ok", data: { task_id: taskId } } }] },
    { family: "superres", method: "POST", path: SUPER_RES_ROUTES.result, answers: [...running, last] },
  ];
}

// ---- RunningHub app and workflow nodes: a task that queues, runs and ends with media and text ----

/**
 * Scripts for one RunningHub task on `family` of `scope`: the start ("app" runs an AI app,
 * "workflow" creates a workflow task) with optional `nodeErrors` in its prompt tips, then the
 * outputs queued (813), running (804) and done (0) with `images` pictures of the fake's own media
 * and, when `text` is given, one ".txt" file served from the family. `end` "queued" keeps it
 * queued for good (for cancels); the cancel route always accepts.
 */
export function runningHubTaskScripts(scope, { kind = "app", family = "rh-domestic", taskId = "rh-task-1", images = 2, text, nodeErrors, end = "done" } = {}) {
  const base = `${scope.origin}/s/${scope.id}/${family}`;
  const outputs = [
    ...Array.from({ length: images }, (_, i) => ({ fileUrl: `${scope.origin}/media/image.png?rh=${i}`, fileType: "png" })),
    ...(text === undefined ? [] : [{ fileUrl: `${base}/outputs/result.txt`, fileType: "txt" }]),
  ];
  const promptTips = JSON.stringify({ node_errors: nodeErrors ?? {} });
  const queued = { json: { code: 813, msg: "queued", data: null } };
  const polls = end === "queued" ? [queued] : [queued, { json: { code: 804, msg: "running", data: null } }, { json: { code: 0, msg: "success", data: outputs } }];
  return [
    { family, method: "POST", path: kind === "app" ? "/task/openapi/ai-app/run" : "/task/openapi/create", answers: [{ json: { code: 0, msg: "success", data: { taskId, promptTips } } }] },
    { family, method: "POST", path: "/task/openapi/outputs", answers: polls },
    { family, method: "POST", path: "/task/openapi/cancel", answers: [{ json: { code: 0, msg: "success", data: null } }] },
    ...(text === undefined ? [] : [{ family, method: "GET", path: "/outputs/result.txt", answers: [{ text }] }]),
  ];
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const fake = await startFakeProviders();
  if (process.argv[2]) writeFileSync(process.argv[2], `${fake.origin}\n`);
  console.log(fake.origin);
  const end = () => fake.close().then(() => process.exit(0));
  process.once("SIGTERM", end);
  process.once("SIGINT", end);
}

// ---- Kling subjects: the relay's image upload and custom-element routes ----
// The list answer is raw text, so an `element_id` can be a bare number past 2^53, as the service
// writes it; every digit must survive on the page's side.

export const KLING_UPLOAD_PATH = "/mj/submit/upload-discord-images";
export const KLING_ELEMENTS_PATH = "/kling/v1/general/custom-elements";

/** The list answer's text holding `elements` with each `element_id` written as a bare number. */
export function klingElementListText(elements) {
  const items = elements.map(({ elementId, name, description = "", frontal = "", refer = [] }) =>
    `{"element_id": ${elementId}, "element_name": ${JSON.stringify(name)}, "element_description": ${JSON.stringify(description)}, ` +
    `"element_frontal_image": ${JSON.stringify(frontal)}, "element_refer_list": ${JSON.stringify(refer.map((image_url) => ({ image_url })))}, "owned_by": "fake", "tag_list": []}`);
  return `{"code": 0, "data": [${items.join(", ")}]}`;
}

/**
 * Upload, create and list scripts of one subject creation: the uploads answer the fake's own
 * picture for every image sent (`uploads` answers in order), the list holds `elements`.
 */
export function klingSubjectScripts(origin, { family = "relay", elements, uploads = 2 } = {}) {
  const picture = `${origin}/media/image.png`;
  const uploadAnswers = Array.from({ length: uploads }, (_, i) => ({ json: { code: 1, result: [`${picture}?upload=${i}`, `${picture}?upload=${i}b`, `${picture}?upload=${i}c`] } }));
  return [
    { family, method: "POST", path: KLING_UPLOAD_PATH, answers: uploadAnswers },
    { family, method: "POST", path: KLING_ELEMENTS_PATH, answers: [{ json: { code: 0, message: "ok" } }] },
    { family, method: "GET", path: KLING_ELEMENTS_PATH, answers: [{ text: klingElementListText(elements), headers: { "content-type": "application/json" } }] },
  ];
}
