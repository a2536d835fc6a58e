// Starts the real executable through WebKitWebDriver with throw-away home folders, and drives
// its page. One `startApp()` per test file; `stop()` must run even when a test fails.
import { spawn } from "node:child_process";
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { By, Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { createScope, startFakeProviders } from "./fakes/providers.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// CORVALENDIX_BINARY lets a run drive another build of the app.
export const BINARY = process.env.CORVALENDIX_BINARY ? path.resolve(process.env.CORVALENDIX_BINARY) : path.join(ROOT, "build", "corvalendix");
// The same app around the test build of the page, whose outside addresses can be pointed at the
// fake providers.
export const TEST_BINARY = path.join(path.dirname(BINARY), "corvalendix-test");
const DRIVER = process.env.WEBKIT_WEBDRIVER || "/usr/bin/WebKitWebDriver";
const IDENTIFIER = "app.corvalendix.desktop";
// WebKitWebDriver refuses a session whose browserName differs from the application info name.
const BROWSER_NAME = "Corvalendix";

// Bounds for waiting on start-up and teardown; none of them is asserted on.
const START_LIMIT_MS = 30_000;
const STOP_LIMIT_MS = 5_000;
// Above the app's own wait for a busy proxy port.
const PROXY_LIMIT_MS = 100_000;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The value of an async page script; a page error fails with its text. */
export async function pageValue(app, body, ...args) {
  const { value, error } = await app.runAsync(body, ...args);
  if (error !== undefined) throw new Error(`page: ${error}`);
  return value;
}

/** Polls `check` every 50 ms until it answers something truthy, which it returns. */
export async function waitFor(what, check, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url, driverProcess) {
  const deadline = Date.now() + START_LIMIT_MS;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driverProcess.exitCode}`);
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok && (await res.json()).value?.ready) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start listening");
}

function waitForExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^\d+ \(.*\) Z/.test(stat);  // a zombie has already ended
  } catch {
    return false;
  }
}

// Processes of this run carry its private HOME: the app, and the web and network processes
// WebKit starts for it. That tells them apart from any other copy on the machine.
function processesWithHome(home) {
  const wanted = `HOME=${home}`;
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (!env.includes(wanted) || !isAlive(Number(entry))) continue;
      let exe = "";
      try {
        exe = readlinkSync(`/proc/${entry}/exe`);
      } catch {
        // a sandboxed process may hide it
      }
      found.push({ pid: Number(entry), exe });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

function findAppPid(home, binary = BINARY) {
  return processesWithHome(home).find((p) => p.exe === binary)?.pid ?? null;
}

// Ends whatever of this run is left, so nothing writes into the folders being removed.
async function endLeftovers(home) {
  const soft = Date.now() + STOP_LIMIT_MS;
  const hard = soft + STOP_LIMIT_MS;
  for (let left = processesWithHome(home); left.length; left = processesWithHome(home)) {
    if (Date.now() > hard) throw new Error(`processes of this run would not end: ${left.map((p) => p.pid).join(" ")}`);
    const signal = Date.now() < soft ? "SIGTERM" : "SIGKILL";
    for (const { pid } of left) {
      try {
        process.kill(pid, signal);
      } catch {
        // already gone
      }
    }
    await sleep(50);
  }
}

// Ready once the page's bridge answers a round trip (the version) and the canvas has begun to fade
// in (WebDriver counts an element at opacity 0 as not shown).
export async function waitForPage(driver, ms = START_LIMIT_MS) {
  await driver.wait(
    async () =>
      (await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const area = document.querySelector("[data-testid=canvas-area]");
         const shown = document.readyState === "complete" && !!area && getComputedStyle(area).opacity !== "0";
         const bridge = window.__CORVALENDIX__;
         if (!shown || !bridge) done(false);
         else bridge.invoke("plugin:app|version").then((v) => done(typeof v === "string"), () => done(false));`,
      )) === true,
    ms,
    "the page did not answer through its bridge",
  );
}

export function makeAppRoot() {
  return mkdtempSync(path.join(tmpdir(), "corvalendix-e2e-"));
}

// `root`: a folder from `makeAppRoot()` that several starts share (HOME and data survive a
// restart; the caller removes it). By default each start gets a throw-away root of its own.
// `binary`: another build of the app, such as TEST_BINARY.
export async function startApp({ name = "e2e", env = {}, root: sharedRoot, binary = BINARY } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: run scripts/build.sh first`);
  const root = sharedRoot ?? makeAppRoot();
  const keepRoot = sharedRoot !== undefined;
  const dirs = {
    home: path.join(root, "home"),
    data: path.join(root, "data"),
    state: path.join(root, "state"),
    cache: path.join(root, "cache"),
    config: path.join(root, "config"),
    runtime: path.join(root, "runtime"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });

  const outputDir = process.env.E2E_OUTPUT_DIR;
  const outputPath = outputDir ? path.join(outputDir, `${name}.app.log`) : path.join(root, "app-output.log");
  if (outputDir) mkdirSync(outputDir, { recursive: true });
  const output = createWriteStream(outputPath);

  const logPath = () => path.join(dirs.state, IDENTIFIER, "logs", "Corvalendix.log");
  let driverProcess = null;
  let driver = null;
  let appPid = null;
  let stopped = false;

  // Last resort when the runner ends without reaching stop(), e.g. on an uncaught error.
  const onExit = () => {
    for (const pid of [driverProcess?.pid, ...processesWithHome(dirs.home).map((p) => p.pid)]) {
      try {
        if (pid) process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    if (!process.env.E2E_KEEP && !keepRoot) rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  };
  process.once("exit", onExit);

  async function stop() {
    if (stopped) return;
    stopped = true;
    process.removeListener("exit", onExit);
    if (driver) {
      try {
        await driver.quit();
      } catch {
        // The driver ends the app on session deletion even when closing its window fails.
      }
    }
    if (driverProcess) {
      driverProcess.kill("SIGTERM");
      if (!(await waitForExit(driverProcess, STOP_LIMIT_MS))) {
        driverProcess.kill("SIGKILL");
        await waitForExit(driverProcess, STOP_LIMIT_MS);
      }
    }
    await endLeftovers(dirs.home);
    await new Promise((r) => output.end(r));
    if (process.env.E2E_KEEP) console.error(`[e2e] kept ${root}`);
    else if (!keepRoot) rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  }

  try {
    const port = await freeLoopbackPort();
    const url = `http://127.0.0.1:${port}`;
    driverProcess = spawn(DRIVER, [`--port=${port}`], {
      stdio: ["ignore", "pipe", "pipe"],
      // The driver starts the app, which inherits this environment.
      env: {
        ...process.env,
        HOME: dirs.home,
        XDG_DATA_HOME: dirs.data,
        XDG_STATE_HOME: dirs.state,
        XDG_CACHE_HOME: dirs.cache,
        XDG_CONFIG_HOME: dirs.config,
        XDG_RUNTIME_DIR: dirs.runtime,
        // No session bus here: keep GTK from looking for the accessibility bus.
        NO_AT_BRIDGE: "1",
        ...env,
      },
    });
    driverProcess.stdout.pipe(output, { end: false });
    driverProcess.stderr.pipe(output, { end: false });
    await waitForDriver(url, driverProcess);

    const caps = new Capabilities({
      browserName: BROWSER_NAME,
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    });
    driver = WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    await driver.getSession();
    appPid = findAppPid(dirs.home, binary);
    await waitForPage(driver, START_LIMIT_MS);
    // The built-in proxy waits out a port still held by a closing connection of this machine.
    await waitFor(
      "the built-in proxy to listen or give up",
      () => existsSync(logPath()) && readFileSync(logPath(), "utf8").includes("[builtin_proxy]"),
      PROXY_LIMIT_MS,
    );
  } catch (e) {
    await stop().catch(() => {});  // the start-up failure is the one worth reporting
    throw e;
  }

  return {
    driver,
    root,
    dirs,
    stop,
    appPid: () => appPid,
    logPath,
    readLog: () => readFileSync(logPath(), "utf8"),
    // Runs `body` as a function body in the page; its return value comes back.
    run: (body, ...args) => driver.executeScript(body, ...args),
    // Runs `body` as an async function body in the page: {value} when it resolves, {error: text}
    // when it rejects, so tests can compare the page's own error text.
    runAsync: (body, ...args) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const args = Array.prototype.slice.call(arguments, 0, -1);
         (async function () { ${body} }).apply(null, args).then(
           (value) => done({ value: value === undefined ? null : value }),
           (e) => done({ error: typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e) }),
         );`,
        ...args,
      ),
    // Calls a command from the page: {value} when it answers, {error} when it rejects.
    invoke: (cmd, args = {}) =>
      driver.executeAsyncScript(
        `const [cmd, args, done] = arguments;
         window.__CORVALENDIX__.invoke(cmd, args).then(
           (value) => done({ value: value === undefined ? null : value }),
           (e) => done({ error: e }),
         );`,
        cmd,
        args,
      ),
    text: async (testId) => driver.findElement(By.css(`[data-testid="${testId}"]`)).getText(),
  };
}

// The run's fake provider server: scripts/e2e.sh starts one for the whole run; a file run on its
// own starts its own, which ends with the process (it does not hold the process open).
let ownFake = null;
export async function fakeOrigin() {
  if (process.env.CORVALENDIX_FAKE_ORIGIN) return process.env.CORVALENDIX_FAKE_ORIGIN;
  ownFake ??= startFakeProviders().then((fake) => {
    fake.unref();
    return fake;
  });
  return (await ownFake).origin;
}

/** Browser-storage key the test build reads its outside addresses from at load. */
export const TEST_ENDPOINTS_KEY = "corvalendix_test_endpoints";

/** Points a running test build at `scope`: the storage key, then a reload with storage cleared. */
export async function pointAtScope(app, scope) {
  await app.run(
    `window.__corvalendixOldPage = true;
     localStorage.clear();
     sessionStorage.clear();
     localStorage.setItem(arguments[0], arguments[1]);
     location.reload();`,
    TEST_ENDPOINTS_KEY,
    JSON.stringify(scope.endpoints),
  );
  // The old document may still answer for a moment: wait for the reloaded one's hook.
  await waitFor("the reloaded page's test hook", () => app.run("return !!window.__corvalendixTest && !window.__corvalendixOldPage;"), START_LIMIT_MS);
  await waitForPage(app.driver);
}

/**
 * Starts the test build with a fresh scope of the fake providers (the native DashScope client
 * pointed at it too) and points the page at that scope. Answers the app with `scope` added.
 * `scope`: one from an earlier start on the same `root`, kept for a restart; the page is
 * reloaded with storage cleared only if it no longer points there.
 */
export async function startAppWithFakes({ env = {}, scopeOptions, scope: kept, ...options } = {}) {
  const scope = kept ?? (await createScope(await fakeOrigin(), scopeOptions));
  const app = await startApp({
    ...options,
    binary: TEST_BINARY,
    env: { CORVALENDIX_DASHSCOPE_BASE_URL: scope.endpoints.dashscope, ...env },
  });
  try {
    const pointed = kept && (await app.run("return localStorage.getItem(arguments[0]);", TEST_ENDPOINTS_KEY)) === JSON.stringify(scope.endpoints);
    if (!pointed) await pointAtScope(app, scope);
  } catch (e) {
    await app.stop().catch(() => {});  // the failure to point it is the one worth reporting
    throw e;
  }
  return { ...app, scope };
}

/** Gives the first Chat model `key` on the default address and clears the global key; answers that model's id. */
export async function keyFirstChatModel(app, key) {
  const keyed = await app.runAsync(
    `const store = window.__corvalendixTest.apiConfig;
     await store.secretsReady;
     store.setGlobalApiKey("");
     const chat = store.getConfigs().find((c) => c.type === "Chat");
     store.updateConfig(chat.id, { key: arguments[0], url: "" });
     await store.flushSecrets();
     return chat.id;`,
    key,
  );
  if (keyed.error !== undefined) throw new Error(`keying the chat model failed: ${keyed.error}`);
  return keyed.value;
}

/** Removes the key `keyFirstChatModel` gave, then stops the app (also when the removal fails). */
export async function unkeyChatModelAndStop(app, chatId) {
  try {
    const cleared = await app?.runAsync(`const store = window.__corvalendixTest.apiConfig; store.updateConfig(arguments[0], { key: "" }); await store.flushSecrets();`, chatId);
    if (cleared?.error !== undefined) throw new Error(`removing the chat model's key failed: ${cleared.error}`);
  } finally {
    await app?.stop();
  }
}
