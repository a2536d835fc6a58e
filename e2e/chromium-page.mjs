// A loopback page in Debian's Chromium that loads one frontend module (built with Vite, its chunks
// served beside it) and hands its exports to a hook script. The browser gets no network beyond
// loopback: every other request is refused, and its proxy is a closed loopback port.
import { createServer } from "node:http";
import { bundleOutputs } from "./media-bundle.mjs";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

/**
 * Opens the page; `hook` is module code run with the entry's exports imported as `entry`, `head`
 * markup put before the body, and `ready` a page function that answers true once the hook is in
 * place. Answers { page, close }.
 */
export async function openModulePage({ entry: entryPath, fileName, hook, ready, viewport, head = "" }) {
  const outputs = await bundleOutputs(entryPath, fileName);
  const entry = outputs.find((o) => o.type === "chunk" && o.isEntry);
  if (!entry) throw new Error(`the ${fileName} bundle lacks its entry`);
  const files = new Map(outputs.filter((o) => o.type === "chunk").map((o) => [`/${o.fileName}`, o.code]));
  const html = `<!doctype html><meta charset="utf-8">${head}<body><script type="module">
    import * as entry from "/${entry.fileName}";
    ${hook}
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
  let browser;
  const close = async () => {
    await browser?.close();
    server.close();
  };
  try {
    const origin = `http://127.0.0.1:${server.address().port}`;
    const { chromium } = await import("playwright-core");
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ["--no-sandbox", "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1", "--disable-background-networking"],
    });
    const page = await browser.newPage(viewport ? { viewport } : {});
    await page.route("**/*", (route) => {
      const url = route.request().url();
      return url.startsWith(`${origin}/`) || url.startsWith("data:") || url.startsWith("blob:") ? route.continue() : route.abort();
    });
    await page.goto(`${origin}/`);
    await page.waitForFunction(ready);
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}

/** Runs an async function body in the page with the given arguments. */
export const evaluateBody = (page) => (body, ...args) =>
  page.evaluate(([b, a]) => new Function(b).apply(null, a), [`return (async () => { ${body} }).apply(null, arguments);`, args]);
