// A text node in the real window: three pictures connected into it, reordered by dragging a
// thumbnail, then run against the fake relay: the request carries the pictures in the new order,
// and the text node and the gen-image node it feeds both show the cleaned answer.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { keyFirstChatModel, startAppWithFakes, waitFor, unkeyChatModelAndStop } from "./harness.mjs";

const KEY = "sk-e2e-text-node-31";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

describe("text node run over three pictures", () => {
  let app;
  let chatId;
  let pictures;
  before(async () => {
    app = await startAppWithFakes({ name: "text-node" });
    chatId = await keyFirstChatModel(app, KEY);
    // Three small pictures of different colours, drawn by the page itself.
    pictures = await app.run(
      `${CAPTURE_ALERTS}
       const draw = (colour) => {
         const c = document.createElement("canvas");
         c.width = c.height = 8;
         const g = c.getContext("2d");
         g.fillStyle = colour;
         g.fillRect(0, 0, 8, 8);
         return c.toDataURL("image/png");
       };
       const pictures = ["#f00", "#0f0", "#00f"].map(draw);
       const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 260, height: 260, content: "", prompt: "", nodeName: id, settings: {}, ...over });
       const editor = window.__corvalendixTest.editor.getState();
       editor.setNodes([
         ...pictures.map((content, i) => node("img" + (i + 1), "input-image", 40, 40 + i * 280, { content })),
         node("t", "text-node", 420, 200, { width: 360, height: 320, settings: { textNodeChatModel: arguments[0] } }),
         node("g", "gen-image", 860, 200, { width: 400, height: 520 }),
       ]);
       editor.setConnections([
         { id: "c1", from: "img1", to: "t" }, { id: "c2", from: "img2", to: "t" }, { id: "c3", from: "img3", to: "t" },
         { id: "c4", from: "t", to: "g" },
       ]);
       return pictures;`,
      chatId,
    );
  });
  after(() => unkeyChatModelAndStop(app, chatId));

  test("dragged into the order 3, 1, 2, the run sends that order and both nodes show the answer", async () => {
    const event = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
    const body = event("Here is the prompt: A red") + event(" fox") + "data: [DONE]\n";
    await app.scope.script({
      family: "relay", method: "POST", path: "/v1/chat/completions",
      answers: [{ chunks: [{ text: body.slice(0, 30) }, { text: body.slice(30), delayMs: 200 }] }],
    });

    const thumbs = await waitFor("three thumbnails", async () => {
      const found = await app.driver.findElements(By.css('[data-node-id="t"] [data-image-reorder-thumb]'));
      return found.length === 3 && found;
    });
    await app.driver.actions().move({ origin: thumbs[2] }).press().move({ origin: thumbs[0], duration: 150 }).release().perform();
    const order = await waitFor("the stored order", async () => {
      const o = await app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "t").settings.inputItemOrder ?? null;`);
      return o && o;
    });
    assert.deepEqual(order, [pictures[2], pictures[0], pictures[1]]);

    await (await app.driver.findElement(By.xpath('//*[@data-node-id="t"]//button[text()="运行"]'))).click();
    const done = await waitFor("the finished run", async () => {
      const s = await app.run(
        `const nodes = window.__corvalendixTest.editor.getState().nodes;
         return { t: nodes.find((n) => n.id === "t"), g: nodes.find((n) => n.id === "g"), alerts: window.__e2eAlerts };`,
      );
      return (s.t.settings.text === "A red fox" || s.alerts.length > 0) && s;
    }, 20_000);
    assert.deepEqual(done.alerts, []);
    assert.equal(done.t.prompt, "A red fox");
    assert.equal(done.g.prompt, "A red fox");

    // The page's preflight reaches the relay too; the run itself is one POST.
    const sent = (await app.scope.requests()).filter((r) => r.path === "/v1/chat/completions" && r.method === "POST");
    assert.equal(sent.length, 1);
    assert.equal(sent[0].headers.authorization, `Bearer ${KEY}`);
    const parts = sent[0].json.messages[1].content;
    assert.deepEqual(parts.slice(0, 3), [pictures[2], pictures[0], pictures[1]].map((url) => ({ type: "image_url", image_url: { url, detail: "high" } })));

    // What a person sees: the text node's area and the gen-image node both show the answer.
    const shown = await waitFor("the answer on screen", async () => {
      const s = await app.run(
        `const area = document.querySelector('[data-node-id="t"] textarea');
         const gen = document.querySelector('.node-wrapper[data-node-id="g"]');
         const inGen = [...gen.querySelectorAll("textarea, [contenteditable]")].map((e) => e.value ?? e.textContent).join("|") + "|" + gen.textContent;
         return { area: area.value, gen: inGen };`,
      );
      return s.area === "A red fox" && s.gen.includes("A red fox") && s;
    });
    assert.equal(shown.area, "A red fox");
  });
});
