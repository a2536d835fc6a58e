// Prompt editor figures in the test build's real page (WebKitGTK), the editor mounted alone:
// - key-to-paint of 200 keystrokes typed into the middle of a 20,000-character prompt holding
//   300 chips, median, against a plain contenteditable with the same text and no chips typed
//   in the same run (goal: at most 1.5x);
// - rebuilding the 300 chips from an outside value: the page's script time, median (goal: within
//   one frame, 16.7 ms), and the time to the next paint beside the same text written into a
//   plain field, whose layout is the engine's share of either.
// Each figure runs from the keydown (or the outside write) to the end of the next frame's
// rendering update, taken from a message posted in the frame.
// Run by hand (test build needed, scripts/build.sh):
//   flock /tmp/corvalendix-ports.lock env -u DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node bench/prompt_editor_bench.mjs
//   KEYS (default 200), REBUILDS (default 30).
import { startApp, TEST_BINARY, waitFor } from "../e2e/harness.mjs";

const KEYS = Number(process.env.KEYS || 200);
const REBUILDS = Number(process.env.REBUILDS || 30);
const LENGTH = 20_000;
const CHIPS = 300;

/** A prompt of about LENGTH characters with CHIPS chips of every kind spread through it. */
function makePrompt(seed) {
  const chip = (i) => [`【机位运动：推${i}】`, `<<<image_${i}>>>`, `<<<video_${i}>>>`, `<<<element_${i}>>>`][i % 4];
  const chips = Array.from({ length: CHIPS }, (_, i) => chip(i + seed));
  const words = "镜头缓缓推进 the camera moves slowly forward, ";
  const room = Math.floor((LENGTH - chips.join("").length) / CHIPS);
  const filler = words.repeat(Math.ceil(room / words.length) + 1).slice(0, room);
  return chips.map((c, i) => (i % 7 === 6 ? `${filler}\n` : filler) + c).join("");
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Page side: records keydown-to-paint for the focused target into window.__peSamples.
const SETUP = `
  const [value] = arguments;
  const h = window.__corvalendixTest.promptEditor;
  window.__peSamples = [];
  if (!window.__peListening) {
    window.__peListening = true;
    document.addEventListener("keydown", (e) => {
      const start = performance.now();
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => window.__peSamples.push(performance.now() - start);
        ch.port2.postMessage(0);
      });
    }, true);
  }`;

async function typeInto(app, label) {
  await app.runAsync("window.__peSamples = [];");
  for (let i = 0; i < KEYS; i++) {
    await app.driver.actions().sendKeys(i % 10 === 9 ? " " : "a").perform();
    const { error } = await app.runAsync(
      `const n = arguments[0]; while (window.__peSamples.length < n) await new Promise((r) => setTimeout(r, 1));`,
      i + 1,
    );
    if (error) throw new Error(`${label}: ${error}`);
  }
  const { value } = await app.runAsync("return window.__peSamples;");
  return value;
}

const app = await startApp({ name: "prompt-editor-bench", binary: TEST_BINARY });
try {
  await waitFor("the test hook", () => app.run("return !!window.__corvalendixTest?.promptEditor;"), 20_000);
  const prompt = makePrompt(0);
  const other = makePrompt(1);

  // A plain field with the same text: as one text node (the reference), and with the same chips
  // but none of the editor's handlers, which tells the engine's layout of chips from the editor's script.
  const plainField = (chips) => app.runAsync(`${SETUP}
    const chips = arguments[1];
    h.unmount();
    document.getElementById("pe-plain")?.remove();
    const el = document.createElement("div");
    el.id = "pe-plain";
    el.contentEditable = "true";
    el.style.cssText = "position:fixed;left:40px;top:40px;width:480px;height:220px;z-index:100000;background:#fff;overflow-y:auto;white-space:pre-wrap";
    el.className = "text-sm leading-6 px-2 py-1";
    document.body.append(el);
    if (chips) h.fillChips(el, value, Math.floor(value.length / 2));
    else {
      el.textContent = value;
      el.focus();
      const range = document.createRange();
      range.setStart(el.firstChild, Math.floor(value.length / 2));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    }`, prompt, chips);
  let r = await plainField(false);
  if (r.error) throw new Error(r.error);
  const plain = await typeInto(app, "plain");
  r = await plainField(true);
  if (r.error) throw new Error(r.error);
  const chipsOnly = await typeInto(app, "chips only");

  r = await app.runAsync(`${SETUP}
    document.getElementById("pe-plain")?.remove();
    h.mount({ value });
    await new Promise((r) => setTimeout(r, 100));
    h.setCaret(Math.floor(value.length / 2));
    return h.editor().querySelectorAll("[data-chip]").length;`, prompt);
  if (r.error) throw new Error(r.error);
  if (r.value !== CHIPS) throw new Error(`the editor shows ${r.value} chips, not ${CHIPS}`);
  const editor = await typeInto(app, "editor");

  // The outside write against the same text written into a plain field as one text node: the
  // layout of 20,000 characters is the engine's share of any rebuild, chips or not.
  r = await app.runAsync(`
    const [a, b, runs] = arguments;
    const h = window.__corvalendixTest.promptEditor;
    const painted = () => new Promise((done) => requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => done(performance.now());
      ch.port2.postMessage(0);
    }));
    const script = [], toPaint = [], plain = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      h.setValue(i % 2 ? a : b);
      script.push(performance.now() - start);
      toPaint.push((await painted()) - start);
      if (h.editor().querySelectorAll("[data-chip]").length !== 300) throw new Error("a rebuild lost chips");
    }
    h.unmount();
    const el = document.createElement("div");
    el.contentEditable = "true";
    el.style.cssText = "position:fixed;left:40px;top:40px;width:480px;height:220px;z-index:100000;background:#fff;overflow-y:auto;white-space:pre-wrap;font-size:14px;line-height:24px";
    document.body.append(el);
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      el.textContent = i % 2 ? a : b;
      plain.push((await painted()) - start);
    }
    el.remove();
    return { script, toPaint, plain };`, prompt, other, REBUILDS);
  if (r.error) throw new Error(r.error);
  const rebuild = r.value;

  const p = median(plain);
  const e = median(editor);
  console.log(`prompt of ${prompt.length} characters, ${CHIPS} chips, ${KEYS} keystrokes each`);
  console.log(`key-to-paint median: plain contenteditable ${p.toFixed(2)} ms, prompt editor ${e.toFixed(2)} ms, ratio ${(e / p).toFixed(2)}x (goal <= 1.5x)`);
  console.log(`  the same chips in a plain contenteditable without the editor: ${median(chipsOnly).toFixed(2)} ms, ${(median(chipsOnly) / p).toFixed(2)}x`);
  console.log(`rebuild of ${CHIPS} chips from an outside value: script median ${median(rebuild.script).toFixed(2)} ms (goal <= 16.7 ms); to paint median ${median(rebuild.toPaint).toFixed(2)} ms against ${median(rebuild.plain).toFixed(2)} ms for the same text written into a plain field`);
} finally {
  await app.stop();
}
