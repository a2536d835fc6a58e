// The prompt editor's real-engine table in Debian's Chromium, on a loopback page that mounts only
// the editor (built with Vite from its harness module).
import { after, before, test } from "node:test";
import { openModulePage } from "./chromium_page.mjs";
import { runPromptEditorTable } from "./prompt_editor_table.mjs";

let opened;
let page;

before(async () => {
  opened = await openModulePage({
    entry: "frontend/nodes/generation/promptEditorHarness.tsx",
    name: "prompt-editor",
    setup: "window.__corvalendixTest = { promptEditor: m.promptEditorHarness };",
    ready: () => !!window.__corvalendixTest?.promptEditor,
  });
  page = opened.page;
});

after(async () => {
  await opened?.close();
});

test("the prompt editor in Chromium", async (t) => {
  await runPromptEditorTable(t, {
    page: (body, ...args) => page.evaluate(([b, a]) => new Function(b).apply(null, a), [`return (async () => { ${body} }).apply(null, arguments);`, args]),
    type: (text) => page.keyboard.type(text),
    press: (key) => page.keyboard.press(key),
    click: (css) => page.click(css),
  });
});
