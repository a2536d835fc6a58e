// JSON with integers beyond 2^53 kept to the digit: ComfyUI seeds are often 19 or 20 digits, and a
// plain number would round them. Such integers read as bigint and are written as bare digits.

const BIG_KEY = "\u0000rhBigInt";

/** Wraps every unsafe integer literal outside strings as {BIG_KEY: "digits"} before parsing. */
function markBigIntegers(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const c = text[i] ?? "";
    if (c === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === "\\" ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    if (c === "-" || (c >= "0" && c <= "9")) {
      const token = /^-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/.exec(text.slice(i, i + 400))?.[0] ?? c;
      const big = /^-?\d+$/.test(token) && !Number.isSafeInteger(Number(token));
      out += big ? `{"\\u0000rhBigInt":"${token}"}` : token;
      i += token.length;
      continue;
    }
    out += c;
    i += 1;
  }
  return out;
}

/** JSON.parse, with unsafe integers as bigint. */
export function parseRhJson(text: string): unknown {
  return JSON.parse(markBigIntegers(text), (_key, value: unknown) => {
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      const keys = Object.keys(value);
      const digits = (value as Record<string, unknown>)[BIG_KEY];
      if (keys.length === 1 && typeof digits === "string") return BigInt(digits);
    }
    return value;
  });
}

/** JSON.stringify, writing bigints as their digits. */
export function stringifyRhJson(value: unknown, space?: number): string {
  const mark = `__rhbig_${Math.random().toString(36).slice(2)}_`;
  const text = JSON.stringify(value, (_key, v: unknown) => (typeof v === "bigint" ? `${mark}${v.toString()}` : v), space);
  return text.replace(new RegExp(`"${mark}(-?\\d+)"`, "g"), "$1");
}
