// The prompt editor's real-engine table in Debian's Chromium, on a loopback page that mounts only
// the editor (built with Vite from its harness module). The browser gets no network beyond
// loopback: every other request is refused, and its proxy is a closed loopback port.
import { createServer } from "node:http";
import { after, before, test } from "node:test";
import { bundleOutputs } from "./media-bundle.mjs";
import { runPromptEditorTable } from "./prompt_editor_table.mjs";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
let browser;
let server;
let page;

before(async () => {
  const outputs = await bundleOutputs("frontend/nodes/generation/promptEditorHarness.tsx", "prompt-editor");
  const entry = outputs.find((o) => o.type === "chunk" && o.isEntry);
  if (!entry) throw new Error("the prompt editor bundle lacks its entry");
  const files = new Map(outputs.filter((o) => o.type === "chunk").map((o) => [`/${o.fileName}`, o.code]));
  const html = `<!doctype html><meta charset="utf-8"><body><script type="module">
    import { promptEditorHarness } from "/${entry.fileName}";
    window.__corvalendixTest = { promptEditor: promptEditorHarness };
  </script></body>`;
  server = createServer((req, res) => {
    const code = files.get(req.url ?? "");
    if (code !== undefined) res.writeHead(200, { "Content-Type": "text/javascript" }).end(code);
    else if (req.url === "/") res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(html);
    else res.writeHead(404).end();
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  const { chromium } = await import("playwright-core");
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1", "--disable-background-networking"],
  });
  page = await browser.newPage({ viewport: { width: 1024, height: 600 } });
  await page.route("**/*", (route) => {
    const url = route.request().url();
    return url.startsWith(`${origin}/`) || url.startsWith("data:") ? route.continue() : route.abort();
  });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => !!window.__corvalendixTest?.promptEditor);
});

after(async () => {
  await browser?.close();
  server?.close();
});

test("the prompt editor in Chromium", async (t) => {
  await runPromptEditorTable(t, {
    page: (body, ...args) => page.evaluate(([b, a]) => new Function(b).apply(null, a), [`return (async () => { ${body} }).apply(null, arguments);`, args]),
    type: (text) => page.keyboard.type(text),
    press: (key) => page.keyboard.press(key),
    click: (css) => page.click(css),
  });
});
