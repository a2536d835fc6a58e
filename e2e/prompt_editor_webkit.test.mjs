// The prompt editor's real-engine table once in the app's WebKitGTK page, the editor mounted
// alone through the test build's hook.
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startApp, TEST_BINARY, waitFor } from "./harness.mjs";
import { runPromptEditorTable } from "./prompt_editor_table.mjs";

const KEYS = { Backspace: Key.BACK_SPACE, Delete: Key.DELETE, Enter: Key.ENTER, Escape: Key.ESCAPE, ArrowDown: Key.ARROW_DOWN, ArrowUp: Key.ARROW_UP };

let app;
before(async () => {
  app = await startApp({ name: "prompt-editor", binary: TEST_BINARY });
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.promptEditor;"));
});
after(async () => {
  await app?.stop();
});

test("the prompt editor in the app's page", async (t) => {
  const keys = (k) => app.driver.actions().sendKeys(k).perform();
  await runPromptEditorTable(t, {
    page: async (body, ...args) => {
      const { value, error } = await app.runAsync(body, ...args);
      if (error !== undefined) throw new Error(error);
      return value;
    },
    type: keys,
    press: (key) => {
      if (!KEYS[key]) throw new Error(`no WebDriver key for ${key}`);
      return keys(KEYS[key]);
    },
    click: async (css) => app.driver.findElement(By.css(css)).click(),
  });
});
