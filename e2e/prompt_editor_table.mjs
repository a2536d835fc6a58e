// The prompt editor's table for real engines, shared by the Chromium run and the app's
// WebKitGTK page. Each engine supplies a driver: `page(body, ...args)` runs an async function
// body in the page and returns its value; `type`, `press` and `click` are real input.
import assert from "node:assert/strict";

const SAMPLE = "镜头【机位运动：推】<<<image_1>>> 结尾";
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const MATERIALS = [{ type: "image", url: PIXEL }, { type: "video", url: "" }, { type: "audio", url: "" }];

const H = "const h = window.__corvalendixTest.promptEditor; const wait = (ms) => new Promise((r) => setTimeout(r, ms));"
  + "const frames = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r)); };";
const mount = (d, options) => d.page(`${H} h.mount(arguments[0]); await wait(20);`, options);
const state = (d) => d.page(`${H} return h.state();`);
const setCaret = (d, offset) => d.page(`${H} h.setCaret(arguments[0]); await wait(20);`, offset);
const settle = (d) => d.page("await new Promise((r) => setTimeout(r, 150));");
const chipKinds = (d) => d.page(`${H} return [...h.editor().childNodes].map((n) => n.nodeType === 3 ? "text" : n.getAttribute("data-chip"));`);

export const PROMPT_EDITOR_CASES = [
  ["round trip of text, tag and image chips; an outside value rebuilds without a report", async (d) => {
    await mount(d, { value: SAMPLE });
    assert.deepEqual(await chipKinds(d), ["text", "tag", "image", "text"]);
    assert.equal((await state(d)).text, SAMPLE);
    await d.page(`${H} h.setValue("新【拉】<<<video_1>>>");`);
    const s = await state(d);
    assert.equal(s.text, "新【拉】<<<video_1>>>");
    assert.deepEqual(s.changes, []);
  }],
  ["the element's attributes: node type and id, and overflow once the content is taller than the box", async (d) => {
    await mount(d, { nodeId: "gen-7", value: "短" });
    const read = () => d.page(`${H} await frames(2); const el = h.editor(); return [el.dataset.nodeType, el.dataset.nodeId, el.dataset.hasOverflow];`);
    assert.deepEqual(await read(), ["gen-node", "gen-7", "false"]);
    await d.page(`${H} h.setValue("行\\n".repeat(40));`);
    assert.deepEqual(await read(), ["gen-node", "gen-7", "true"]);
  }],
  ["markup in a prompt stays text", async (d) => {
    const value = `<img src=x onerror="window.__pwned=1">【<b>推</b>】<<<element_2>>>`;
    await mount(d, { value });
    const found = await d.page(`${H} await wait(50); return { img: !!h.editor().querySelector("img, b"), pwned: window.__pwned === 1 };`);
    assert.deepEqual(found, { img: false, pwned: false });
    assert.equal((await state(d)).text, value);
  }],
  ["the caret: on a tag it goes before the chip; typing after the tag lands there and moves data-cursor-pos", async (d) => {
    await mount(d, { value: SAMPLE });
    await setCaret(d, 5);
    assert.equal((await state(d)).caret, 2);
    await setCaret(d, 10);
    await d.type("X");
    await settle(d);
    const s = await state(d);
    assert.equal(s.value, "镜头【机位运动：推】X<<<image_1>>> 结尾");
    assert.equal(s.cursorPos, "11");
  }],
  ["one report 50 ms after the last input, at once on blur", async (d) => {
    await mount(d, { value: "甲" });
    const seen = await d.page(`${H}
      const el = h.editor(); el.focus();
      const edit = (t) => { el.firstChild.nodeValue += t; el.dispatchEvent(new InputEvent("input", { bubbles: true })); };
      edit("a"); await wait(20); edit("b"); await wait(20);
      const early = h.state().changes.length;
      await wait(100);
      const settled = h.state().changes;
      edit("c"); el.blur();
      return { early, settled, blurred: h.state().changes };`);
    assert.deepEqual(seen, { early: 0, settled: ["甲ab"], blurred: ["甲ab", "甲abc"] });
  }],
  ["Backspace right after a tag removes the whole tag", async (d) => {
    await mount(d, { value: "前【推】后" });
    await setCaret(d, 4);
    await d.press("Backspace");
    const s = await state(d);
    assert.deepEqual([s.value, s.text, s.deleted], ["前后", "前后", ["推"]]);
  }],
  ["Delete right before a tag removes the whole tag", async (d) => {
    await mount(d, { value: "前【推】后【推】" });
    await setCaret(d, 1);
    await d.press("Delete");
    const s = await state(d);
    assert.deepEqual([s.value, s.deleted], ["前后【推】", ["推"]]);
  }],
  ["the × button removes its tag", async (d) => {
    await mount(d, { value: "前【推】后" });
    await d.click("[data-chip-remove]");
    const s = await state(d);
    assert.deepEqual([s.value, s.deleted], ["前后", ["推"]]);
  }],
  ["\"@\" opens the menu; the arrows cycle; Enter inserts the number", async (d) => {
    await mount(d, { value: "看", seedanceMaterials: MATERIALS });
    await setCaret(d, 1);
    await d.type("@");
    let s = await state(d);
    assert.deepEqual([s.menu, s.highlighted], [["图片1@1", "视频2@2", "音频3@3"], 0]);
    await d.press("ArrowUp");
    assert.equal((await state(d)).highlighted, 2);
    await d.press("ArrowDown");
    await d.press("ArrowDown");
    assert.equal((await state(d)).highlighted, 1);
    await d.press("Enter");
    s = await state(d);
    assert.deepEqual([s.value, s.menu, s.caret], ["看@2", [], 3]);
  }],
  ["\"@\" then a click on an item inserts its number; Escape closes the menu", async (d) => {
    await mount(d, { value: "看", seedanceMaterials: MATERIALS });
    await setCaret(d, 1);
    await d.type("@");
    await d.press("Escape");
    assert.deepEqual((await state(d)).menu, []);
    await d.type("@");
    await d.click('[data-mention-index="1"]');
    const s = await state(d);
    assert.deepEqual([s.value, s.menu], ["看@@2", []]);
  }],
  ["no menu without materials", async (d) => {
    await mount(d, { value: "看" });
    await setCaret(d, 1);
    await d.type("@");
    await settle(d);
    const s = await state(d);
    assert.deepEqual([s.value, s.menu], ["看@", []]);
  }],
  ["pasted CR LF runs become one blank line, blanks single", async (d) => {
    await mount(d, { value: "起" });
    await setCaret(d, 1);
    await d.page(`${H}
      const data = new DataTransfer();
      data.setData("text/plain", "甲\\r\\n\\r\\n\\r\\n\\r\\n乙  丙\\t\\t丁 ");
      let event;
      try { event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }); } catch { event = null; }
      if (!event || !event.clipboardData) {
        event = new Event("paste", { bubbles: true, cancelable: true });
        Object.defineProperty(event, "clipboardData", { value: data });
      }
      h.editor().dispatchEvent(event);`);
    await settle(d);
    const s = await state(d);
    assert.deepEqual([s.value, s.caret], ["起甲\n\n乙 丙 丁", 9]);
  }],
  ["a drop inserts the plain text, never the markup", async (d) => {
    await mount(d, { value: "起" });
    await setCaret(d, 1);
    await d.page(`${H}
      const data = new DataTransfer();
      data.setData("text/html", '<img src="x" onerror="window.__pwned=1"><b>粗</b>');
      data.setData("text/plain", "粗");
      const el = h.editor(), box = el.getBoundingClientRect();
      el.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true, clientX: box.right - 2, clientY: box.bottom - 2 }));`);
    await settle(d);
    const s = await state(d);
    const found = await d.page(`${H} return !!h.editor().querySelector("img, b") || window.__pwned === 1;`);
    assert.deepEqual([s.value, found], ["起粗", false]);
  }],
  ["no report during a composition; its end counts as one input", async (d) => {
    await mount(d, { value: "甲" });
    const seen = await d.page(`${H}
      const el = h.editor(); el.focus();
      el.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true, data: "" }));
      el.firstChild.nodeValue += "ni";
      el.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing: true }));
      await wait(120);
      const during = h.state().changes.length;
      el.firstChild.nodeValue = "甲你";
      el.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "你" }));
      await wait(120);
      return { during, after: h.state().changes };`);
    assert.deepEqual(seen, { during: 0, after: ["甲你"] });
  }],
];

/** Runs the table against one engine's driver through node:test's `t.test`. */
export async function runPromptEditorTable(t, driver) {
  for (const [name, run] of PROMPT_EDITOR_CASES) await t.test(name, () => run(driver));
  await driver.page(`${H} h.unmount();`);
}
