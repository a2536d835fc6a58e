// API settings figures in the real page:
// - 40 characters typed into a model's API KEY field, keystroke to the end of the next frame's
//   rendering update, median and p95, with 300 nodes on the canvas against an empty canvas
//   (goal: at most 1.3x), and the credential writes per keystroke (goal: at most one);
// - the configuration store's start-up fill of the stored keys against the same number of bare
//   keyring reads through the bridge (goal: at most 1.2x).
// Run by hand: flock /tmp/corvalendix-ports.lock scripts/with-keyring.sh xvfb-run -a node bench/api_settings_bench.mjs
import { By } from "selenium-webdriver";
import { startApp, waitFor } from "../e2e/harness.mjs";
import { bundleOutputs } from "../e2e/media-bundle.mjs";

const KEYSTROKES = Number(process.env.KEYSTROKES || 40);
const FILL_RUNS = Number(process.env.FILL_RUNS || 15);

function makeNodes(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: `n${i}`, type: i % 3 ? "text-node" : "gen-image", x: (i % 20) * 420, y: Math.floor(i / 20) * 380, width: 360, height: 280,
    content: "", prompt: "", settings: i % 3 ? {} : { model: "nano-banana" }, nodeName: `节点_${i}`,
  }));
}

async function typing(app, nodeCount) {
  const loaded = await app.run(
    `const api = window.__corvalendixCanvas;
     if (!api) return false;
     api.loadDocument({ nodes: arguments[0], connections: [], groups: [], view: { x: 0, y: 0, zoom: 0.5 } });
     return true;`,
    makeNodes(nodeCount),
  );
  if (!loaded) throw new Error("the canvas automation hook is missing");
  await app.driver.findElement(By.xpath("//button[.//text()[contains(., 'API 设置')]]")).click();
  await waitFor("the settings panel", async () => (await app.driver.findElements(By.css('[data-testid="model-key-gpt-4o"]')))[0], 10_000);
  const { value, error } = await app.runAsync(
    `const n = arguments[0];
     // Credential writes are counted by standing a counting object in for the injected one,
     // when the page lets the property be replaced.
     const shell = window.__CORVALENDIX__;
     let writes = 0;
     const counting = Object.create(shell, {
       invoke: { value: (cmd, args) => {
         if (cmd === "plugin:keyring|set" || cmd === "plugin:keyring|delete") writes++;
         return shell.invoke(cmd, args);
       } },
     });
     let counted = false;
     try {
       Object.defineProperty(window, "__CORVALENDIX__", { value: counting, configurable: true, writable: true });
       counted = window.__CORVALENDIX__ === counting;
     } catch { counted = false; }
     const field = document.querySelector('[data-testid="model-key-gpt-4o"]');
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     const painted = () => new Promise((r) => requestAnimationFrame(() => {
       const ch = new MessageChannel();
       ch.port1.onmessage = () => r(performance.now());
       ch.port2.postMessage(0);
     }));
     field.focus();
     await painted();
     const times = [];
     for (let i = 0; i < n; i++) {
       const start = performance.now();
       setValue.call(field, field.value + String.fromCharCode(97 + (i % 26)));
       field.dispatchEvent(new Event("input", { bubbles: true }));
       times.push((await painted()) - start);
     }
     await new Promise((r) => setTimeout(r, 300));
     if (counted) Object.defineProperty(window, "__CORVALENDIX__", { value: shell, configurable: true, writable: true });
     times.sort((a, b) => a - b);
     return { median: times[times.length >> 1], p95: times[Math.min(times.length - 1, Math.floor(times.length * 0.95))], writes: counted ? writes / n : null };`,
    KEYSTROKES,
  );
  if (error) throw new Error(error);
  return value;
}

async function fill(app, code) {
  const { value, error } = await app.runAsync(
    `const [code, runs] = arguments;
     const mod = await import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
     const probe = new mod.ApiConfigStore();
     await probe.secretsReady;
     const accounts = ["corvalendix_global_key", "JIMENG_SESSION_ID", "corvalendix_jimeng_super_resolution_api_key",
       ...probe.configs.filter((c) => !probe.isJimengConfig(c)).map((c) => mod.modelKeyAccount(c.id))];
     const invoke = (cmd, args) => window.__CORVALENDIX__.invoke(cmd, args);
     for (const account of accounts) await invoke("plugin:keyring|set", { service: "corvalendix", account, secret: "sk-bench-" + account });
     const median = (t) => t.sort((a, b) => a - b)[t.length >> 1];
     const fills = [], reads = [];
     for (let i = 0; i < runs; i++) {
       let s = performance.now();
       const store = new mod.ApiConfigStore();
       await store.secretsReady;
       fills.push(performance.now() - s);
       if (store.getEffectiveApiKey("gpt-4o") !== "sk-bench-" + mod.modelKeyAccount("gpt-4o")) throw "the fill missed a key";
       s = performance.now();
       await Promise.all(accounts.map((account) => invoke("plugin:keyring|get", { service: "corvalendix", account })));
       reads.push(performance.now() - s);
     }
     for (const account of accounts) await invoke("plugin:keyring|delete", { service: "corvalendix", account });
     return { keys: accounts.length, fill: median(fills), reads: median(reads) };`,
    code,
    FILL_RUNS,
  );
  if (error) throw new Error(error);
  return value;
}

const code = (await bundleOutputs("frontend/generation/apiConfigStore.ts", "store")).find((o) => o.type === "chunk" && o.isEntry)?.code;
if (!code) throw new Error("the store bundle lacks its entry");
const results = {};
for (const [label, count] of [["empty canvas", 0], ["300 nodes", 300]]) {
  const app = await startApp({ name: `api-settings-bench-${count}` });
  try {
    await app.driver.manage().setTimeouts({ script: 600_000 });
    results[label] = await typing(app, count);
    if (count === 0) results.fill = await fill(app, code);
  } finally {
    await app.stop();
  }
}
const ms = (v) => `${v.toFixed(2)} ms`;
const empty = results["empty canvas"];
const full = results["300 nodes"];
console.log(`API KEY typing, ${KEYSTROKES} keystrokes, keystroke to paint:`);
for (const [label, r] of [["empty canvas", empty], ["300 nodes", full]]) {
  console.log(`  ${label.padEnd(13)} median ${ms(r.median)}  p95 ${ms(r.p95)}  credential writes per keystroke ${r.writes ?? "n/a (the injected shell object cannot be wrapped)"}`);
}
console.log(`  ratio (300 nodes / empty): median ${(full.median / empty.median).toFixed(2)}x  p95 ${(full.p95 / empty.p95).toFixed(2)}x  (goal <= 1.3x)`);
const f = results.fill;
console.log(`Start-up fill of ${f.keys} stored keys: ${ms(f.fill)}; ${f.keys} bare keyring reads: ${ms(f.reads)}; ratio ${(f.fill / f.reads).toFixed(2)}x (goal <= 1.2x)`);
