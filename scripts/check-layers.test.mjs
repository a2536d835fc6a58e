// The layer check over a small fixture tree: one upward import of each kind, one cycle, and the
// imports it must let through.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import { checkLayers } from "./check-layers.mjs";

const FIXTURE = {
  "common/ids.ts": `export const id = 1;`,
  "shell/bridge.ts": `import { id } from "../common/ids";\nexport const b = id;`,
  "common/dates.ts": `import { b } from "../shell/bridge";\nexport const d = b;`,
  "canvas/types.ts": `export interface NodeRecord { id: string }`,
  "canvas/index.ts": `export * from "./types";`,
  "media/drop.ts": `import { id } from "../common/ids";\nimport type { NodeRecord } from "../canvas/types";\nexport const n: NodeRecord = { id: String(id) };`,
  "media/lazy.ts": `export const load = () => import("../canvas");`,
  "media/reexport.ts": `export { type NodeRecord } from "../canvas/types";`,
  "media/drop.test.ts": `import "../frame/App";`,
  "media/test-support.ts": `import "../frame/App";`,
  "media/a.ts": `import { b } from "./b";\nexport const a = () => b;`,
  "media/b.ts": `import { c } from "./c";\nexport const b = 2; export const use = c;`,
  "media/c.ts": `// import "../frame/App" is only a comment\nimport { a } from "./a";\nexport const c = a;`,
  "frame/App.tsx": `import { n } from "../media/drop";\nimport "../canvas";\nexport const app = n;`,
  "main.tsx": `import { app } from "./frame/App";\nimport "./styles.css";\nexport default app;`,
  "styles.css": `body {}`,
};

const root = mkdtempSync(join(tmpdir(), "layers-"));
for (const [path, text] of Object.entries(FIXTURE)) {
  mkdirSync(dirname(join(root, "src", path)), { recursive: true });
  writeFileSync(join(root, "src", path), text);
}
after(() => rmSync(root, { recursive: true, force: true }));

test("reports each upward import and the cycle, nothing else", () => {
  assert.deepEqual(checkLayers(join(root, "src")), [
    "src/media/drop.ts: imports ../canvas/types (layer media → canvas)",
    "src/media/lazy.ts: imports ../canvas (layer media → canvas)",
    "src/media/reexport.ts: imports ../canvas/types (layer media → canvas)",
    "cycle: src/media/a.ts → src/media/b.ts → src/media/c.ts → src/media/a.ts",
  ]);
});

test("a folder outside every layer is reported", () => {
  mkdirSync(join(root, "src", "extras"));
  writeFileSync(join(root, "src", "extras", "x.ts"), "export {};");
  assert.ok(checkLayers(join(root, "src")).includes(`src/extras/x.ts: folder "extras" has no layer`));
});
