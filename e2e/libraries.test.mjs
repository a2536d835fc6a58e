// The libraries in the real window: a Kling subject created through the creator against the fake
// relay (its 21-digit id kept whole) and sent to a Kling O1 node from the subject library; a
// picture moderated into a Seedance role and sent to the canvas; a workflow file with two
// characters imported, and both listed by "Sora 角色库" after a restart.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { klingSubjectScripts } from "./fakes/providers.mjs";
import { makeAppRoot, startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-kling-4242";
const ELEMENT_ID = "987654321098765432109";
const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const CHARACTERS = [
  { id: "ch_e2e_a", name: "阿青", imageUrl: PNG },
  { id: "ch_e2e_b", name: "小白", imageUrl: "" },
];

// Clicks in the page: the small window may hold a button outside the visible part of a panel.
const CLICK = `const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;`;
// Types into a React field the way the browser does: the native setter, then an input event.
const TYPE = `
  const el = document.querySelector(arguments[0]);
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
  el.dispatchEvent(new Event("input", { bubbles: true }));`;
// Hands picture files to a file field as a file dialog would.
const PICK = `
  const [selector, dataUrl, count] = arguments;
  const bytes = Uint8Array.from(atob(dataUrl.split(",")[1]), (c) => c.charCodeAt(0));
  const dt = new DataTransfer();
  for (let i = 0; i < count; i++) dt.items.add(new File([bytes], "p" + i + ".png", { type: "image/png" }));
  const input = document.querySelector(selector);
  input.files = dt.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));`;
const clickByText = `
  const [selector, text] = arguments;
  const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
  if (!el) return false;
  el.click();
  return true;`;

describe("the Kling subject, Sora character and workflow import libraries", () => {
  const root = makeAppRoot();
  const workflow = path.join(root, "two-characters.json");
  writeFileSync(workflow, JSON.stringify({ type: "workflow", version: "1.0", nodes: [{ id: "t1", type: "text-node", x: 0, y: 0, width: 300, height: 200, content: "", prompt: "", settings: {}, nodeName: "文本" }], connections: [], characterLibrary: CHARACTERS }));
  const env = { CORVALENDIX_DIALOG_ANSWERS: JSON.stringify({ open: workflow, ask: true }) };
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "libraries", root, env });
    scope = app.scope;
    const keyed = await app.runAsync(
      `const store = window.__corvalendixTest.apiConfig;
       await store.secretsReady;
       store.setGlobalApiKey("");
       store.updateConfig("kling-o1", { key: arguments[0], url: "" });
       await store.flushSecrets();`,
      KEY,
    );
    assert.equal(keyed.error, undefined);
  });
  after(async () => {
    await app?.stop();
    rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  });

  const editor = (body, ...args) => app.run(`const s = window.__corvalendixTest.editor.getState(); ${body}`, ...args);

  test("a subject made in the creator keeps its 21-digit id and goes to the Kling O1 node", async () => {
    for (const s of klingSubjectScripts(scope.origin, { elements: [{ elementId: "1", name: "小猫" }, { elementId: ELEMENT_ID, name: "小猫", description: "橘色短毛猫" }] })) await scope.script(s);
    await editor(`s.setNodes([
      { id: "txt", type: "text-node", x: 60, y: 80, width: 300, height: 200, content: "", prompt: "", settings: {}, nodeName: "文本" },
      { id: "ko", type: "gen-video", x: 420, y: 80, width: 420, height: 380, content: "", prompt: "", settings: { model: "kling-o1" }, nodeName: "视频" },
    ]); s.setSelectedNodeId(null); s.setSelectedNodeIds(new Set());
    // An older element of the same name is already in the library: the new one must not be mistaken for it.
    s.setKlingSubjectLibrary([{ id: "1", element_id: "1", name: "小猫", type: "动物", description: "旧", mainImage: "", auxiliaryImages: [], createdAt: "" }]);`);

    assert.equal(await app.run(CLICK, '[data-testid="left-toolbar-kling"]'), true);
    await waitFor("the subject library", () => app.run(`return !!document.querySelector('[data-testid="kling-subject-library"]');`));
    assert.equal(await app.run(clickByText, '[data-testid="kling-subject-library"] button', "新建主体"), true);
    await waitFor("the creator", () => app.run(`return !!document.querySelector('[data-testid="kling-subject-creator"]');`));
    await app.run(PICK, '[data-testid="kling-frontal-input"]', PNG, 1);
    await app.run(PICK, '[data-testid="kling-others-input"]', PNG, 2);
    await app.run(TYPE, '[data-testid="kling-subject-name"]', "小猫");
    await app.run(TYPE, '[data-testid="kling-subject-description"]', "橘色短毛猫");
    assert.equal(await app.run(clickByText, '[data-testid="kling-subject-creator"] button', "动物"), true);
    await waitFor("both picture fields", () => app.run(`return document.querySelectorAll('[data-testid="kling-subject-creator"] img').length === 3;`));
    assert.equal(await app.run(CLICK, '[data-testid="kling-subject-create"]'), true);

    const library = await waitFor("the new subject in the library", async () => {
      const list = await editor("return s.klingSubjectLibrary;");
      return list.length === 2 && list;
    }, 15_000);
    assert.equal(library[1].id, ELEMENT_ID);
    assert.equal(library[1].element_id, ELEMENT_ID);
    assert.equal(library[1].type, "动物");
    await waitFor("the creator to close", () => app.run(`return !document.querySelector('[data-testid="kling-subject-creator"]');`), 5000);
    // Preflights aside: the page's own requests.
    const sent = (await scope.requests()).filter((r) => r.method !== "OPTIONS");
    assert.deepEqual(sent.map((r) => `${r.method} ${r.path}`).slice(-4), [
      "POST /mj/submit/upload-discord-images", "POST /mj/submit/upload-discord-images", "POST /kling/v1/general/custom-elements", "GET /kling/v1/general/custom-elements",
    ]);
    assert.ok(sent.every((r) => r.headers.authorization === `Bearer ${KEY}`));
    const stored = await waitFor("the stored library", async () => {
      const text = await app.run(`return localStorage.getItem("corvalendix_kling_subjects");`);
      return text?.includes(ELEMENT_ID) && text;
    });
    assert.ok(stored.includes(`"${ELEMENT_ID}"`));

    // The details pane's send: no selection, so the first Kling O1 node takes it.
    assert.equal(await app.run(CLICK, `[data-testid="kling-subject-library"] [data-subject-id="${ELEMENT_ID}"]`), true);
    await waitFor("the details pane", () => app.run(`return !!document.querySelector('[data-testid="kling-subject-details"]');`));
    assert.equal(await app.run(clickByText, '[data-testid="kling-subject-details"] button', "发送到 Kling O1 节点"), true);
    const subjects = await waitFor("the node's subjects", async () => {
      const list = await editor(`return s.nodes.find((n) => n.id === "ko").settings.klingSubjects;`);
      return list?.length && list;
    });
    assert.deepEqual(subjects, [ELEMENT_ID]);
    await waitFor("the send toast", () => app.run(`return document.body.innerText.includes('已将主体 "小猫" 添加到节点');`));
    // No key anywhere in the page's storage or the document.
    const leaked = await app.run(`return JSON.stringify(localStorage).includes(arguments[0]) || JSON.stringify(window.__corvalendixTest.editor.getState().nodes).includes(arguments[0]);`, KEY);
    assert.equal(leaked, false);
  });

  test("a picture moderated into a Seedance role goes onto the canvas wired to the video node", async () => {
    const { userId, keyHex } = scope.moderation;
    assert.deepEqual(await app.invoke("plugin:keyring|set", { service: "corvalendix", account: "corvalendix_seedance_moderation_key", secret: keyHex }), { value: null });
    await app.run(
      `localStorage.setItem("corvalendix_seedance_moderation_url", arguments[0]);
       localStorage.setItem("corvalendix_seedance_moderation_user_id", arguments[1]);`,
      scope.endpoints.DEFAULT_MODERATION_URL, String(userId),
    );
    await editor(`s.setNodes([{ id: "gv", type: "gen-video", x: 420, y: 80, width: 420, height: 380, content: "", prompt: "", settings: { model: "veo" }, nodeName: "视频" }]);
      s.setConnections([]); s.setSelectedNodeId(null); s.setSelectedNodeIds(new Set());`);
    assert.equal(await app.run(CLICK, '[data-testid="left-toolbar-seedance"]'), true);
    const line = await waitFor("the settings line", async () => {
      const text = await app.run(`return document.querySelector('[data-testid="seedance-config-line"]')?.textContent ?? "";`);
      return text.includes("KEYLEN: 64") && text;
    });
    assert.ok(!line.includes(keyHex));
    await app.run(PICK, '[data-testid="seedance-role-file"]', PNG, 1);
    await waitFor("the picked picture", () => app.run(`return !!document.querySelector('[data-testid="seedance-role-library"] section img');`));
    await app.run(TYPE, '[data-testid="seedance-role-library"] input[placeholder="角色名称"]', "阿青");
    assert.equal(await app.run(CLICK, '[data-testid="seedance-role-create"]'), true);
    const [role] = await waitFor("the approved role", async () => {
      const list = await editor("return s.seedanceRoleLibrary;");
      return list.length === 1 && list;
    }, 15_000);
    assert.equal(role.name, "阿青");
    assert.equal(role.status, "approved");
    assert.equal(role.assetUrl, `asset://fake-${scope.id}-0`);

    assert.equal(await app.run(CLICK, '[data-testid="seedance-role-library"] [title="发送到画布并可连接到生成节点"]'), true);
    const placed = await waitFor("the role's picture node", async () => {
      const s = await editor(`const n = s.nodes.find((x) => x.type === "input-image"); return n && { node: n, connections: s.connections };`);
      return s;
    });
    assert.equal(placed.node.nodeName, "阿青");
    assert.equal(placed.node.width, 280);
    assert.equal(placed.node.settings.seedanceAssetUrl, role.assetUrl);
    assert.deepEqual(placed.connections.map((c) => [c.from, c.to, c.inputType]), [[placed.node.id, "gv", "default"]]);
    await waitFor("the send toast", () => app.run(`return document.body.innerText.includes('已发送角色 "阿青" 到画布并连接到视频节点');`));
    assert.equal(await app.run(`return JSON.stringify(localStorage).includes(arguments[0]);`, keyHex), false);
  });

  test("a workflow's two characters are imported and listed by the Sora library after a restart", async () => {
    assert.equal(await app.run(CLICK, '[data-testid="left-toolbar-import"]'), true);
    const ids = await waitFor("both characters in the library", async () => {
      const list = await editor("return s.characterLibrary.map((c) => c.id);");
      return list.length >= 2 && list;
    }, 15_000);
    assert.deepEqual(ids, ["ch_e2e_a", "ch_e2e_b"]);
    const merged = await editor(`return s.characterLibrary[0];`);
    assert.equal(merged._assetId, "character_ch_e2e_a");
    assert.equal(merged.imageUrl, PNG);
    await waitFor("the stored copy", async () => (await app.run(`return localStorage.getItem("corvalendix_characters") ?? "";`)).includes("ch_e2e_b"));

    await app.stop();
    app = await startAppWithFakes({ name: "libraries-restart", root, env, scope });
    assert.equal(await app.run(CLICK, '[data-testid="left-toolbar-characters"]'), true);
    // The frame reads the stored characters a few seconds after start.
    const names = await waitFor("both cards in the Sora library", async () => {
      const shown = await app.run(`
        const panel = document.querySelector('[data-testid="character-library"][data-open="true"]');
        return panel ? [...panel.querySelectorAll("[data-character-id]")].map((e) => e.textContent.trim()) : [];`);
      return shown.length === 2 && shown;
    }, 15_000);
    assert.deepEqual(names, ["阿青", "小白"]);
    assert.equal(await app.run(`return document.querySelector('[data-testid="character-library"]').textContent.includes("Sora 角色库");`), true);
  });
});
