// The prompt editor's real-engine table in Debian's Chromium, on a loopback page that mounts only
// the editor (built with Vite from its harness module).
import { after, before, test } from "node:test";
import { evaluateBody, openModulePage } from "./chromium-page.mjs";
import { runPromptEditorTable } from "./prompt_editor_table.mjs";

let opened;
before(async () => {
  opened = await openModulePage({
    entry: "frontend/nodes/generation/promptEditorHarness.tsx",
    fileName: "prompt-editor",
    hook: "window.__corvalendixTest = { promptEditor: entry.promptEditorHarness };",
    ready: () => !!window.__corvalendixTest?.promptEditor,
    viewport: { width: 1024, height: 600 },
  });
});

after(async () => {
  await opened?.close();
});

test("the prompt editor in Chromium", async (t) => {
  const { page } = opened;
  await runPromptEditorTable(t, {
    page: evaluateBody(page),
    type: (text) => page.keyboard.type(text),
    press: (key) => page.keyboard.press(key),
    click: (css) => page.click(css),
  });
});
