// Types of the fake provider server (providers.mjs), for the tests that import it.

export declare const GEMINI_HOST: "generativelanguage.googleapis.com";
export declare const OPENAI_HOST: "api.openai.com";

/** The two RunningHub sites. */
export type RunningHubEndpointName = "RH_DOMESTIC_BASE_URL" | "RH_OVERSEAS_BASE_URL";
export type RunningHubFamily = "rh-domestic" | "rh-overseas";

/** Overridable address name → the family segment of its fake URL. */
export declare const ENDPOINT_FAMILIES: Readonly<Record<EndpointName, string>>;

export type EndpointName =
  | RunningHubEndpointName
  | "DEFAULT_BASE_URL"
  | "BACKUP_BASE_URL"
  | "MJ_BASE_URL"
  | "GRSAI_BASE_URL"
  | "SEEDANCE2_RELAY_URL"
  | "JIMENG_API_BASE_URL"
  | "ARK_PROXY_URL"
  | "SUPER_RESOLUTION_PROXY_URL"
  | "DEFAULT_MODERATION_URL"
  | "GEMINI_API_BASE_URL"
  | "OPENAI_API_BASE_URL"
  | "BUILTIN_PROXY_URL"
  | "dashscope";

export type Family =
  | RunningHubFamily
  | "relay"
  | "backup-relay"
  | "mj"
  | "grsai"
  | "seedance2"
  | "jimeng"
  | "ark"
  | "superres"
  | "moderation"
  | "generativelanguage.googleapis.com"
  | "api.openai.com"
  | "builtin-proxy"
  | "dashscope";

/** One piece of a streamed body; `base64` carries bytes that need not be whole characters. */
export interface FakeChunk {
  text?: string;
  base64?: string;
  /** Wait before this piece is written. */
  delayMs?: number;
}

/** An event-stream chat answer (text/event-stream). */
export interface FakeSse {
  /** Objects are written as JSON, texts as they stand. */
  events: (object | string)[];
  /** Lines without "data: ". */
  bare?: boolean;
  /** A "[DONE]" line last; default true. */
  done?: boolean;
  /** The last line ends in a line break; default true. */
  finalNewline?: boolean;
  /** Cut in the middle of every line, inside every multi-byte character, or at these byte offsets. */
  split?: "mid-line" | "mid-utf8" | number[];
  /** Wait between pieces. */
  delayMs?: number;
  /** Write the first piece, then never another nor the end. */
  hangAfterFirst?: boolean;
}

export interface FakeAnswer {
  /**
   * Keeps the request's file part and answers {url} ("data": {data: {url}}) where a GET fetches
   * those bytes back.
   */
  upload?: true | "data";
  /** Plays an event stream; `status` and `headers` apply. */
  sse?: FakeSse;
  status?: number;
  headers?: Record<string, string>;
  json?: unknown;
  text?: string;
  base64?: string;
  /** Streams the body in pieces (text/event-stream unless `headers` says otherwise). */
  chunks?: FakeChunk[];
  /** Wait before the status line. */
  delayMs?: number;
  /** Never answer; the connection stays open until the client gives up. */
  hang?: boolean;
  /** Reset the connection (ECONNRESET) without any answer. */
  reset?: boolean;
  /** Send the headers (with the whole length) and this many body bytes, then close. */
  closeAfterBytes?: number;
}

export interface FakeScript {
  family: Family;
  /** Any letter case; "*" or absent matches every method but OPTIONS (preflights stay standard). */
  method?: string;
  /** Relative to the family's root; ":name" matches one segment, a trailing "*" any rest. */
  path: string;
  /** Played in order; the last one repeats. */
  answers: FakeAnswer[];
}

export interface FakeMultipartPart {
  name: string;
  value?: string;
  filename?: string;
  contentType?: string | null;
  base64?: string;
}

export interface FakeRequest {
  family: Family;
  method: string;
  /** Relative to the family's root, without the query. */
  path: string;
  query: Record<string, string>;
  /** Names in lower case. */
  headers: Record<string, string | string[] | undefined>;
  body: string;
  json: unknown;
  parts: FakeMultipartPart[];
  /** Arrival time, milliseconds since the epoch. */
  at: number;
  /** The moderation family's decrypted request record. */
  decrypted?: unknown;
}

export interface ModerationSettings {
  userId: string;
  keyHex: string;
}

export interface FakeScope {
  id: string;
  origin: string;
  /** Each name → `<origin>/s/<id>/<family>`. */
  endpoints: Record<EndpointName, string>;
  /** What the moderation family accepts: this user id, this AES key. */
  moderation: ModerationSettings;
  script(script: FakeScript): Promise<{ ok: true }>;
  requests(): Promise<FakeRequest[]>;
  clearRequests(): Promise<{ ok: true }>;
  remove(): Promise<{ ok: true }>;
}

export interface FakeProviders {
  origin: string;
  /** Lets the process end while the server still listens. */
  unref(): void;
  close(): Promise<void>;
}

export declare function startFakeProviders(options?: { port?: number }): Promise<FakeProviders>;
export declare function createScope(origin: string, options?: { moderation?: Partial<ModerationSettings> }): Promise<FakeScope>;
export declare function ssePieces(shape: Omit<FakeSse, "delayMs" | "hangAfterFirst">): Uint8Array[];
export declare function chunksAt(text: string, byteOffsets: number[], delayMs?: number): FakeChunk[];
export declare function moderationEncrypt(keyHex: string, text: string): string;
export declare function moderationDecrypt(keyHex: string, base64: string): string;

// ---- Storyboard: shot-video families and storyboard chat answers ----
export type ShotVideoKind = "grok" | "seedance" | "veo" | "hailuo" | "wan26" | "wan26-official" | "kling-o1" | "sora" | "sora-official";
export declare const STORYBOARD_VIDEO_ROUTES: Readonly<Record<ShotVideoKind, { submit: string; poll: string }>>;
export interface ShotVideoScriptOptions {
  family?: Family;
  taskId?: string;
  /** Progress of the running answers before the end. */
  progress?: number[];
  end?: "done" | "failed" | "never";
  videoUrl?: string;
  message?: string;
}
export declare function storyboardVideoScripts(origin: string, kind: ShotVideoKind, options?: ShotVideoScriptOptions): FakeScript[];
export declare function storyboardPlanAnswer(shots: object[], layout?: string): FakeAnswer;
export declare function storyboardSequenceAnswer(prompts: unknown[]): FakeAnswer;
export declare function storyboardRewriteAnswer(value: unknown): FakeAnswer;
// --- Eagle ---
export interface FakeEagleRequest {
  port: number;
  method: string;
  path: string;
  body: string;
}
export interface FakeEagle {
  ports: number[];
  origins: string[];
  requests: FakeEagleRequest[];
  /** Bodies of "/api/item/addFromURLs", parsed. */
  added: unknown[];
  set(fields: { addStatus?: string; folders?: unknown[]; items?: unknown[] }): void;
  close(): Promise<void>;
}
export declare function startFakeEagle(options?: { ports?: number[]; addStatus?: string }): Promise<FakeEagle>;
export declare function startProxyStandIn(): Promise<{ url: string; close(): Promise<void> }>;
// --- Super-resolution ---
export declare const SUPER_RES_ROUTES: { submit: string; result: string };
export interface SuperResolutionScriptOptions {
  taskId?: string;
  /** Result answers still running before the end. */
  working?: number;
  end?: "done" | "inline" | "not_found" | "expired" | "never";
  imageUrl?: string;
  /** Replaces the submit answer. */
  submit?: FakeAnswer;
}
export declare function superResolutionScripts(origin: string, options?: SuperResolutionScriptOptions): FakeScript[];
// --- Kling subjects ---
export declare const KLING_UPLOAD_PATH: string;
export declare const KLING_ELEMENTS_PATH: string;
export interface FakeKlingElement {
  /** Written bare into the answer's text: digits of any length. */
  elementId: string;
  name: string;
  description?: string;
  frontal?: string;
  refer?: string[];
}
export declare function klingElementListText(elements: FakeKlingElement[]): string;
export declare function klingSubjectScripts(origin: string, options: { family?: Family; elements: FakeKlingElement[]; uploads?: number }): FakeScript[];

// RunningHub app and workflow nodes.
export interface RunningHubTaskOptions {
  kind?: "app" | "workflow";
  family?: RunningHubFamily;
  taskId?: string;
  images?: number;
  /** A ".txt" output with this text. */
  text?: string;
  nodeErrors?: Record<string, unknown>;
  /** "queued" never finishes. */
  end?: "done" | "queued";
}
export declare function runningHubTaskScripts(scope: Pick<FakeScope, "origin" | "id">, options?: RunningHubTaskOptions): FakeScript[];
