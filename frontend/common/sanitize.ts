// Removes credentials from any value before it is written into a project, workflow or export
// file. Field names are compared in lower case and also with "-" and "_" removed, so
// "API-Key" and "api_key" go as "apikey" does; credential parameters in URL queries go too.

export const CREDENTIAL_FIELD_NAMES = [
  "key", "apikey", "api_key", "api_key_encrypted", "globalapikey", "global_api_key", "rhapikey", "rh_api_key",
  "secret", "apisecret", "api_secret", "clientsecret", "client_secret", "privatekey", "private_key",
  "token", "accesstoken", "access_token", "authtoken", "auth_token", "bearertoken", "bearer_token",
  "refreshtoken", "refresh_token", "sessiontoken", "session_token",
  "sessionid", "session_id", "sid", "jimengsessionid", "jimeng_session_id", "jimengsession", "jimeng_session",
  "password", "passwd", "pwd", "authorization", "credentials", "credential",
] as const;

const squeeze = (name: string): string => name.toLowerCase().replace(/[-_]/g, "");
const SQUEEZED_NAMES: ReadonlySet<string> = new Set(CREDENTIAL_FIELD_NAMES.map(squeeze));

/** Whether a field or query-parameter name names a credential. */
export function isCredentialName(name: string): boolean {
  return SQUEEZED_NAMES.has(squeeze(name));
}

// A whole text that is an absolute URL: scheme, "://", no blanks.
const URL_TEXT = /^[a-z][a-z0-9+.-]*:\/\/\S*$/i;

function queryName(part: string): string {
  const raw = part.split("=", 1)[0] ?? "";
  try {
    return decodeURIComponent(raw.replace(/\+/g, " "));
  } catch {
    return raw;
  }
}

/** The URL without its credential query parameters; any other text unchanged. */
export function stripCredentialQuery(text: string): string {
  if (!URL_TEXT.test(text)) return text;
  const q = text.indexOf("?");
  if (q < 0) return text;
  const hash = text.indexOf("#", q);
  const query = hash < 0 ? text.slice(q + 1) : text.slice(q + 1, hash);
  const parts = query.split("&");
  const kept = parts.filter((p) => !isCredentialName(queryName(p)));
  if (kept.length === parts.length) return text;
  return text.slice(0, q) + (kept.length ? `?${kept.join("&")}` : "") + (hash < 0 ? "" : text.slice(hash));
}

function isPlainObject(value: object): value is Record<string, unknown> {
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function clean(value: unknown, key: string | undefined): unknown {
  if (value === null || value === undefined) return value;
  if (typeof value === "string") return stripCredentialQuery(value);
  if (Array.isArray(value)) return value.map((v: unknown) => clean(v, undefined));
  // Blobs, dates and other class instances are not records: copying them would lose them.
  if (typeof value !== "object" || !isPlainObject(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) {
    if (isCredentialName(k)) continue;
    // The custom-agent run flag would start a run again when the project is opened.
    if (key === "settings" && k === "_executeTrigger") continue;
    out[k] = clean(v, k);
  }
  return out;
}

/** A copy of the value without credentials, at every level; the input is never changed. */
export function sanitizeSensitiveData<T>(value: T): T {
  return clean(value, undefined) as T;
}
