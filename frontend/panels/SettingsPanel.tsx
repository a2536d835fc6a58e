// The API settings dialog: every model's key and base URL, the global ones, the Jimeng options,
// the Seedance material moderation service and the super-resolution proxy, each with its test.
// Keys are only ever in password fields and the credential store.
import { Eye, EyeOff, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { ApiStatus, ModelConfig } from "../common/modelConfig";
import { DEFAULT_BASE_URL, type EndpointPreset } from "../generation/catalog";
import { DEFAULT_MODERATION_URL } from "../generation/endpoints";
import { moderateImages, SEEDANCE_MODERATION_KEYS } from "../generation/moderation";
import { errorText, getSecret, setSecret, deleteSecret, isDesktop, SHELL_UNAVAILABLE } from "../shell";
import type { DialogSlot } from "./slotTypes";

export interface SuperResTestResult {
  success: boolean;
  message: string;
}

export interface SettingsPanelServices {
  apiConfigs: ModelConfig[];
  globalApiKey: string;
  globalBaseUrl: string;
  activeEndpoint: EndpointPreset;
  jimengUseLocalFile: boolean;
  jimengSessionId: string;
  apiTesting: string | null;
  apiStatus: Readonly<Record<string, ApiStatus>>;
  /** The credential store's failure text, shown beside the key fields. */
  credentialError?: string | null;
  onSetGlobalApiKey(key: string): void;
  onSetGlobalBaseUrl(url: string): void;
  onSetJimengUseLocalFile(on: boolean): void;
  onSetJimengSessionId(id: string): void;
  jimengSuperResUrl: string;
  jimengSuperResApiKey: string;
  onSetJimengSuperResUrl(url: string): void;
  onSetJimengSuperResApiKey(key: string): void;
  onTestJimengSuperResConnection(baseUrl: string, key: string): Promise<SuperResTestResult>;
  onUpdateConfig(id: string, changes: Partial<ModelConfig>): void;
  onUpdateConfigs(list: ModelConfig[]): void;
  onTestApiConnection(id: string): Promise<void>;
}

export type SettingsPanelProps = DialogSlot & Partial<SettingsPanelServices>;


const ONE_PIXEL_PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

type Tab = ModelConfig["type"] | "Tool";
const MODEL_TABS: readonly ModelConfig["type"][] = ["Chat", "Image", "Video", "Music"];
type TestState = "idle" | "testing" | "success" | "error";

/** The models a global key is tried on when the field is left: only those that would send it to the relay it belongs to. */
export function modelsForGlobalKeyTest(configs: readonly ModelConfig[], globalBaseUrl: string, activeEndpoint: EndpointPreset): ModelConfig[] {
  const bases = new Set([globalBaseUrl, DEFAULT_BASE_URL, activeEndpoint.baseUrl].filter(Boolean).map((u) => u.replace(/\/+$/, "")));
  return configs.filter((c) => !c.key && bases.has((c.url || DEFAULT_BASE_URL).replace(/\/+$/, "")));
}

export function shownProvider(provider: string): string {
  return /^(Seedream|Seedance)/.test(provider) && !provider.includes("API") ? `${provider} Official` : provider;
}

const keyPlaceholder = (c: ModelConfig) => (c.url.includes("googleapis") ? "AIza..." : "sk-...");

export default function SettingsPanel(props: SettingsPanelProps) {
  const { isOpen, onClose, isDark } = props;
  const [tab, setTab] = useState<Tab>("Chat");
  if (!isOpen) return null;
  if (!props.apiConfigs) return null;
  const p = props as DialogSlot & SettingsPanelServices;
  const configs = p.apiConfigs;
  const panel = isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-900 border-zinc-200";
  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/60" onMouseDown={(e) => e.target === e.currentTarget && onClose()} data-panel-slot="settings-panel" data-testid="settings-panel">
      <div className={`flex max-h-[85vh] w-[760px] max-w-[95vw] flex-col rounded-xl border shadow-2xl ${panel}`}>
        <div className="flex items-center justify-between border-b border-zinc-700/40 px-5 py-3">
          <h2 className="text-base font-semibold">模型接口配置</h2>
          <button type="button" aria-label="关闭" onClick={onClose} className="rounded p-1 hover:bg-zinc-500/20"><X size={16} /></button>
        </div>
        <div className="flex gap-1 border-b border-zinc-700/40 px-5 pt-2">
          {[...MODEL_TABS, "Tool" as const].map((t) => (
            <button
              key={t}
              type="button"
              data-testid={`settings-tab-${t}`}
              onClick={() => setTab(t)}
              className={`rounded-t px-3 py-1.5 text-xs ${tab === t ? (isDark ? "bg-zinc-800 text-white" : "bg-zinc-100 text-black") : "text-zinc-500"}`}
            >
              {t === "Tool" ? "工具" : `${t} (${configs.filter((c) => c.type === t).length})`}
            </button>
          ))}
        </div>
        <div className="flex-1 space-y-4 overflow-y-auto px-5 py-4">
          {tab === "Tool" ? <SuperResolutionCard p={p} /> : <ModelTab p={p} tab={tab} />}
        </div>
        <div className="flex justify-end border-t border-zinc-700/40 px-5 py-3">
          <button type="button" onClick={onClose} className="rounded bg-zinc-700 px-4 py-1.5 text-xs text-white">关闭</button>
        </div>
      </div>
    </div>
  );
}

const inputClass = (isDark: boolean) =>
  `w-full rounded border px-2 py-1.5 text-xs outline-none ${isDark ? "border-zinc-700 bg-zinc-950 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900"}`;

function Field({ label, children, note }: { label: string; children: ReactNode; note?: ReactNode }) {
  return (
    <label className="block space-y-1">
      <span className="text-[11px] font-medium tracking-wide text-zinc-500">{label}</span>
      {children}
      {note}
    </label>
  );
}

function SecretInput(props: { value: string; onChange(v: string): void; placeholder: string; isDark: boolean; shown: boolean; onToggle(): void; testId: string; onBlur?(): void }) {
  return (
    <div className="flex gap-1">
      <input
        type={props.shown ? "text" : "password"}
        autoComplete="off"
        data-testid={props.testId}
        className={inputClass(props.isDark)}
        value={props.value}
        placeholder={props.placeholder}
        onChange={(e) => props.onChange(e.target.value)}
        onBlur={props.onBlur}
      />
      <button type="button" title={props.shown ? "隐藏" : "显示"} onClick={props.onToggle} className="rounded px-2 text-zinc-500 hover:bg-zinc-500/20">
        {props.shown ? <EyeOff size={14} /> : <Eye size={14} />}
      </button>
    </div>
  );
}

const CredentialNote = ({ text }: { text?: string | null }) => (text ? <span className="text-[11px] text-red-400" data-testid="credential-error">{text}</span> : null);

function ModelTab({ p, tab }: { p: DialogSlot & SettingsPanelServices; tab: ModelConfig["type"] }) {
  const [shownKey, setShownKey] = useState<string | null>(null);
  const [globalShown, setGlobalShown] = useState(false);
  const models = p.apiConfigs.filter((c) => c.type === tab);
  const testGlobalKey = async () => {
    if (!p.globalApiKey) return;
    for (const c of modelsForGlobalKeyTest(p.apiConfigs, p.globalBaseUrl, p.activeEndpoint)) await p.onTestApiConnection(c.id);
  };
  return (
    <>
      <Field label="GLOBAL BASE URL（全局 API 地址）" note={<span className="text-[11px] text-zinc-500">修改后将自动更新所有模型的 BASE URL</span>}>
        <input data-testid="global-base-url" className={inputClass(p.isDark)} value={p.globalBaseUrl} placeholder={DEFAULT_BASE_URL} onChange={(e) => p.onSetGlobalBaseUrl(e.target.value)} />
      </Field>
      <Field label="GLOBAL API KEY（可选，全局默认 KEY）" note={<CredentialNote text={p.credentialError} />}>
        <SecretInput
          testId="global-api-key" value={p.globalApiKey} onChange={p.onSetGlobalApiKey} placeholder="sk-..." isDark={p.isDark} shown={globalShown}
          onToggle={() => setGlobalShown((v) => !v)} onBlur={() => void testGlobalKey()}
        />
      </Field>
      <label className="flex items-start gap-2 text-xs">
        <input type="checkbox" checked={p.jimengUseLocalFile} onChange={(e) => p.onSetJimengUseLocalFile(e.target.checked)} />
        <span>
          即梦图生图使用本地文件
          <span className="block text-[11px] text-zinc-500">启用后，即梦模型的图生图功能将强制使用本地文件（FormData），URL图片会自动下载转换为本地文件</span>
        </span>
      </label>
      {models.length === 0 ? (
        <div className="py-6 text-center text-xs text-zinc-500">{`暂无 ${tab} 类型的模型`}</div>
      ) : (
        models.map((c) => <ModelCard key={c.id} c={c} p={p} shown={shownKey === c.id} onToggle={() => setShownKey((s) => (s === c.id ? null : c.id))} />)
      )}
    </>
  );
}

const testLabel = (testing: boolean, status: ApiStatus | undefined) => (testing ? "测试中..." : status === "success" ? "连接成功" : status === "error" ? "连接失败" : "测试连接");

function ModelCard({ c, p, shown, onToggle }: { c: ModelConfig; p: DialogSlot & SettingsPanelServices; shown: boolean; onToggle(): void }) {
  const isJimeng = c.id.includes("jimeng");
  const status = p.apiStatus[c.id];
  return (
    <div className={`space-y-2 rounded-lg border p-3 ${p.isDark ? "border-zinc-800 bg-zinc-950/40" : "border-zinc-200 bg-zinc-50"}`} data-testid={`model-card-${c.id}`}>
      <div className="flex items-center gap-2 text-sm">
        <span className={`h-2 w-2 rounded-full ${c.key || p.globalApiKey ? "bg-green-500" : "bg-zinc-500"}`} />
        <span className="font-medium">{shownProvider(c.provider)}</span>
        <span className="rounded bg-zinc-500/20 px-1.5 text-[10px] text-zinc-500">{c.type}</span>
        {c.isCustom && (
          <button type="button" title="删除" className="ml-auto text-zinc-500 hover:text-red-400" onClick={() => p.onUpdateConfigs(p.apiConfigs.filter((x) => x.id !== c.id))}>
            <Trash2 size={14} />
          </button>
        )}
      </div>
      <div className="grid grid-cols-3 gap-2">
        <Field label="MODEL ID">
          <input className={inputClass(p.isDark)} value={c.modelName} onChange={(e) => p.onUpdateConfig(c.id, { modelName: e.target.value })} />
        </Field>
        {isJimeng ? (
          <Field label="SESSION ID" note={<CredentialNote text={p.credentialError} />}>
            <SecretInput testId={`model-key-${c.id}`} value={p.jimengSessionId} onChange={p.onSetJimengSessionId} placeholder="输入 Session ID..." isDark={p.isDark} shown={shown} onToggle={onToggle} />
          </Field>
        ) : (
          <Field label="API KEY" note={<CredentialNote text={p.credentialError} />}>
            <SecretInput testId={`model-key-${c.id}`} value={c.key} onChange={(key) => p.onUpdateConfig(c.id, { key })} placeholder={keyPlaceholder(c)} isDark={p.isDark} shown={shown} onToggle={onToggle} />
          </Field>
        )}
        <Field label="BASE URL">
          <input className={inputClass(p.isDark)} value={c.url} placeholder="https://..." onChange={(e) => p.onUpdateConfig(c.id, { url: e.target.value })} />
        </Field>
      </div>
      <div className="flex items-center gap-2">
        <button
          type="button"
          data-testid={`model-test-${c.id}`}
          onClick={() => void p.onTestApiConnection(c.id)}
          className={`rounded px-3 py-1 text-xs text-white ${status === "success" ? "bg-green-600" : status === "error" ? "bg-red-600" : "bg-zinc-600"}`}
        >
          {testLabel(p.apiTesting === c.id, status)}
        </button>
      </div>
      {c.id === "seedance-2.0" && <ModerationSection isDark={p.isDark} />}
    </div>
  );
}

function readStored(key: string, fallback: string): string {
  try {
    return localStorage.getItem(key) ?? fallback;
  } catch (error) {
    console.error("[Settings] 读取审核设置失败:", error);
    return fallback;
  }
}

function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    console.error("[Settings] 保存审核设置失败:", error);
  }
}

function ModerationSection({ isDark }: { isDark: boolean }) {
  const [url, setUrl] = useState(() => readStored(SEEDANCE_MODERATION_KEYS.URL, DEFAULT_MODERATION_URL));
  const [userId, setUserId] = useState(() => readStored(SEEDANCE_MODERATION_KEYS.USER_ID, ""));
  const [keyHex, setKeyHex] = useState("");
  const [keyError, setKeyError] = useState<string | null>(null);
  const [state, setState] = useState<TestState>("idle");
  const [message, setMessage] = useState("");
  // A read that arrives after the user typed must not replace what they typed.
  const edited = useRef(false);

  useEffect(() => {
    if (!isDesktop()) {
      setKeyError(SHELL_UNAVAILABLE);
      return;
    }
    let live = true;
    getSecret(SEEDANCE_MODERATION_KEYS.KEY_ACCOUNT).then(
      (v) => live && !edited.current && setKeyHex(v ?? ""),
      (e: unknown) => {
        console.error("[Settings] 读取审核密钥失败:", errorText(e));
        if (live) setKeyError(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const changeKey = (value: string) => {
    edited.current = true;
    setKeyHex(value);
    if (!isDesktop()) return setKeyError(SHELL_UNAVAILABLE);
    (value ? setSecret(SEEDANCE_MODERATION_KEYS.KEY_ACCOUNT, value) : deleteSecret(SEEDANCE_MODERATION_KEYS.KEY_ACCOUNT)).then(
      () => setKeyError(null),
      (e: unknown) => {
        console.error("[Settings] 保存审核密钥失败:", errorText(e));
        setKeyError(errorText(e));
      },
    );
  };

  const test = async () => {
    if (!url.trim() || !userId.trim() || !keyHex.trim()) {
      setState("error");
      setMessage("请先填写 URL / USER ID / AES KEY");
      return;
    }
    setState("testing");
    setMessage("");
    try {
      await moderateImages({ apiUrl: url.trim(), userId: userId.trim(), keyHex: keyHex.trim() }, [ONE_PIXEL_PNG]);
      setState("success");
      setMessage("素材审核接口可用");
    } catch (e) {
      setState("error");
      setMessage((e instanceof Error && e.message) || "测试失败");
    }
  };

  const [shown, setShown] = useState(false);
  return (
    <div className="space-y-2 border-t border-zinc-700/40 pt-2" data-testid="moderation-section">
      <div className="text-xs font-medium">素材审核（虚拟人像创建接口）</div>
      <div className="grid grid-cols-3 gap-2">
        <Field label="URL">
          <input className={inputClass(isDark)} value={url} placeholder="http://..." onChange={(e) => (setUrl(e.target.value), writeStored(SEEDANCE_MODERATION_KEYS.URL, e.target.value))} />
        </Field>
        <Field label="USER ID">
          <input className={inputClass(isDark)} value={userId} placeholder="例如：6" onChange={(e) => (setUserId(e.target.value), writeStored(SEEDANCE_MODERATION_KEYS.USER_ID, e.target.value))} />
        </Field>
        <Field label="AES KEY" note={<CredentialNote text={keyError} />}>
          <SecretInput testId="moderation-key" value={keyHex} onChange={changeKey} placeholder="64位hex（不要提交到代码）" isDark={isDark} shown={shown} onToggle={() => setShown((v) => !v)} />
        </Field>
      </div>
      <div className="flex items-center gap-2 text-xs">
        <button type="button" disabled={state === "testing"} onClick={() => void test()} className="rounded bg-zinc-600 px-3 py-1 text-white disabled:opacity-50">
          {state === "testing" ? "测试审核中..." : state === "success" ? "审核接口成功" : "测试审核接口"}
        </button>
        {message && <span className={state === "success" ? "text-green-500" : "text-red-400"}>{message}</span>}
      </div>
    </div>
  );
}

function SuperResolutionCard({ p }: { p: DialogSlot & SettingsPanelServices }) {
  const [state, setState] = useState<TestState>("idle");
  const [message, setMessage] = useState("");
  const [shown, setShown] = useState(false);
  const blank = !p.jimengSuperResUrl;
  const dot = state === "success" ? "bg-green-500" : !blank ? "bg-yellow-500" : "bg-zinc-500";
  const test = async () => {
    if (!p.jimengSuperResUrl.trim()) {
      setState("error");
      setMessage("请先填写 BASE URL");
      return;
    }
    setState("testing");
    try {
      const r = await p.onTestJimengSuperResConnection(p.jimengSuperResUrl, p.jimengSuperResApiKey);
      setState(r.success ? "success" : "error");
      setMessage(r.message || (r.success ? "连接成功" : "连接失败"));
    } catch {
      setState("error");
      setMessage("测试失败");
    }
  };
  return (
    <div className={`space-y-3 rounded-lg border p-3 text-xs ${p.isDark ? "border-zinc-800" : "border-zinc-200"}`} data-testid="super-resolution-card">
      <div className="flex items-center gap-2 text-sm">
        <span className={`h-2 w-2 rounded-full ${dot}`} />
        <span className="font-medium">即梦智能超清</span>
        <span className="rounded bg-zinc-500/20 px-1.5 text-[10px] text-zinc-500">工具</span>
      </div>
      <p className="text-zinc-500">独立官方接口，不与其他模型共用。请填写火山引擎 visual 接口的 BASE URL 与鉴权信息。</p>
      <p className="text-red-400">
        <b>注意：</b>此处需填火山引擎「访问控制」→「API 密钥」中的 <b>Access Key ID + Secret Access Key</b>，格式为 <b>AccessKeyId:SecretAccessKey</b>（英文冒号连接）。<b>不是</b>方舟「API Key 管理」里的单串 API Key。
      </p>
      <p className="text-amber-500">浏览器直连会 CORS 失败，需使用本仓库「即梦智能超清代理」：BASE URL 填 http://127.0.0.1:9529，API KEY 填上述 AK:SK；或在代理目录 .env 中配置 VOLC_ACCESS_KEY、VOLC_SECRET_KEY 后 API KEY 留空。</p>
      <Field label="BASE URL">
        <input className={inputClass(p.isDark)} value={p.jimengSuperResUrl} placeholder="http://127.0.0.1:9529 或其它代理地址" onChange={(e) => p.onSetJimengSuperResUrl(e.target.value)} />
      </Field>
      <Field label="API KEY" note={<CredentialNote text={p.credentialError} />}>
        <SecretInput testId="super-resolution-key" value={p.jimengSuperResApiKey} onChange={p.onSetJimengSuperResApiKey} placeholder="访问控制 AK:SK（非方舟 API Key）" isDark={p.isDark} shown={shown} onToggle={() => setShown((v) => !v)} />
      </Field>
      <div className="flex items-center gap-2">
        <button type="button" disabled={state === "testing" || blank} onClick={() => void test()} className="rounded bg-zinc-600 px-3 py-1 text-white disabled:opacity-50">
          {state === "testing" ? "测试中..." : state === "success" ? "连接成功" : state === "error" ? "连接失败" : "测试连接"}
        </button>
        {message && <span className={state === "success" ? "text-green-500" : "text-red-400"}>{message}</span>}
      </div>
    </div>
  );
}
