// Every address outside the page that the generation side talks to. Test builds may point a name
// at a stand-in server; every other build uses the values below.
import { overrideFor } from "./endpointOverrides";

/** The default relay (an OpenAI-style aggregator); also the fall-back base of the engine and the store. */
export const DEFAULT_BASE_URL = overrideFor("DEFAULT_BASE_URL", "https://relay.corvalendix.net");
/** The backup relay behind the "t8star" preset. */
export const BACKUP_BASE_URL = overrideFor("BACKUP_BASE_URL", "https://relay-backup.corvalendix.net");
export const MJ_BASE_URL = overrideFor("MJ_BASE_URL", "https://mj.corvalendix.net");
export const GRSAI_BASE_URL = overrideFor("GRSAI_BASE_URL", "https://grsai.corvalendix.net");
/** Must keep the relay host the native side sends over HTTP/1.1 only. */
export const SEEDANCE2_RELAY_URL = overrideFor("SEEDANCE2_RELAY_URL", "https://api.zhonglian.ai");
/** The user-run Jimeng local API. */
export const JIMENG_API_BASE_URL = overrideFor("JIMENG_API_BASE_URL", "http://localhost:5100");
/** The user-run Ark proxy. */
export const ARK_PROXY_URL = overrideFor("ARK_PROXY_URL", "http://127.0.0.1:9530");
/** The user-run Jimeng super-resolution proxy. */
export const SUPER_RESOLUTION_PROXY_URL = overrideFor("SUPER_RESOLUTION_PROXY_URL", "http://127.0.0.1:9529");
export const DEFAULT_MODERATION_URL = overrideFor("DEFAULT_MODERATION_URL", "https://moderation.corvalendix.net/api/moderation/image");
/** The RunningHub sites: the domestic one, and the overseas one a node may choose instead. */
export const RH_DOMESTIC_BASE_URL = overrideFor("RH_DOMESTIC_BASE_URL", "https://rh.corvalendix.net");
export const RH_OVERSEAS_BASE_URL = overrideFor("RH_OVERSEAS_BASE_URL", "https://rh-overseas.corvalendix.net");
export const GEMINI_API_BASE_URL = overrideFor("GEMINI_API_BASE_URL", "https://generativelanguage.googleapis.com");
/** OpenAI's own API, for entries that talk to it directly rather than through a relay. */
export const OPENAI_API_BASE_URL = overrideFor("OPENAI_API_BASE_URL", "https://api.openai.com/v1");
/** The built-in forwarding proxy's request route. */
export const BUILTIN_PROXY_URL = overrideFor("BUILTIN_PROXY_URL", "http://127.0.0.1:41600/proxy");
/** Eagle's local API: the port tried first, and the one a failure moves to for good. */
export const EAGLE_BASE_URL = overrideFor("EAGLE_BASE_URL", "http://127.0.0.1:41596");
export const EAGLE_FALLBACK_BASE_URL = overrideFor("EAGLE_FALLBACK_BASE_URL", "http://127.0.0.1:41595");
/** Outside the shell the page's own origin forwards Eagle's paths under this route. */
export const EAGLE_BROWSER_ROUTE = "/api/eagle-proxy";
/** The API proxy's DashScope route. */
export const DASHSCOPE_PROXY_URL = overrideFor("DASHSCOPE_PROXY_URL", "http://127.0.0.1:9527/api/proxy");
/** The local receiver. */
export const LOCAL_RECEIVER_URL = "http://127.0.0.1:9528";

/** Host names the routing recognises; the native side holds the same ones. */
export const GEMINI_API_HOST = "generativelanguage.googleapis.com";
export const DASHSCOPE_API_HOST = "dashscope.aliyuncs.com";
/** A base URL holding this host speaks OpenAI's own API (Sora's multipart form). */
export const OPENAI_API_HOST = "api.openai.com";
