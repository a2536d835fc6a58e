// Reading loosely shaped JSON (provider replies, stored settings): a record is a non-null,
// non-array object.

export type JsonRecord = Record<string, unknown>;

export const isJsonRecord = (value: unknown): value is JsonRecord => typeof value === "object" && value !== null && !Array.isArray(value);

/** The value as a record, or undefined when it is none. */
export const asJsonRecord = (value: unknown): JsonRecord | undefined => (isJsonRecord(value) ? value : undefined);
