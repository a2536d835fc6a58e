export { debounce, type Debounced } from "./debounce";
export { sleep } from "./sleep";
export { getLocalDateString, getLocalISOString, getLocalTimestamp } from "./dates";
export { generateId, randomBase36 } from "./ids";
export { getDisplayProjectName, UNNAMED_PROJECT } from "./projectName";
export { CREDENTIAL_FIELD_NAMES, isCredentialName, sanitizeSensitiveData, stripCredentialQuery } from "./sanitize";
export { tenths, withinTenths } from "./tenths";
