// A loopback page in Debian's Chromium that mounts one frontend module alone (built with Vite):
// the module's exports are handed to `setup`, a script that fills window.__corvalendixTest. The
// browser gets no network beyond loopback: every other request is refused, and its proxy is a
// closed loopback port.
import { createServer } from "node:http";
import { bundleOutputs } from "./media-bundle.mjs";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

/** Opens the page; `setup` sees the module as `m`. Answers {browser, page, close}. */
export async function openModulePage({ entry: modulePath, name, setup, head = "", viewport = { width: 1024, height: 600 }, ready }) {
  const outputs = await bundleOutputs(modulePath, name);
  const entry = outputs.find((o) => o.type === "chunk" && o.isEntry);
  if (!entry) throw new Error(`the ${name} bundle lacks its entry`);
  const files = new Map(outputs.filter((o) => o.type === "chunk").map((o) => [`/${o.fileName}`, o.code]));
  const html = `<!doctype html><meta charset="utf-8">${head}<body><script type="module">
    import * as m from "/${entry.fileName}";
    ${setup}
  </script></body>`;
  const server = createServer((req, res) => {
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
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1", "--disable-background-networking"],
  });
  const page = await browser.newPage({ viewport });
  await page.route("**/*", (route) => {
    const url = route.request().url();
    return url.startsWith(`${origin}/`) || url.startsWith("data:") || url.startsWith("blob:") ? route.continue() : route.abort();
  });
  await page.goto(`${origin}/`);
  await page.waitForFunction(ready);
  return {
    browser,
    page,
    close: async () => {
      await browser.close();
      server.close();
    },
  };
}
