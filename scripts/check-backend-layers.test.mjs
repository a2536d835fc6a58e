// The native layer check over a small fixture tree: one include of each forbidden kind, and the
// includes it must let through.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import { checkBackendLayers } from "./check-backend-layers.mjs";

const FIXTURE = {
  "shell/app.hpp": `#pragma once\n#include <string>\n`,
  "core/args.hpp": `#pragma once\n#include "shell/app.hpp"\n`,
  "core/args.cpp": `#include "core/args.hpp"\n#include "lib/dispatcher.hpp"\n`,
  "net/client.hpp": `#pragma once\n#  include "core/args.hpp"\n#include "config/permissions.hpp"\n`,
  "config/permissions.hpp": `#pragma once\n// #include "lib/dispatcher.hpp" is only a comment\n`,
  "proxy_server/server.cpp": `#include "net/client.hpp"\n#include "shell/app.hpp"\n#include "server.hpp"\n`,
  "commands/files.cpp": `#include "proxy_server/server.hpp"\n#include "../core/args.hpp"\n`,
  "lib/dispatcher.hpp": `#pragma once\n#include "commands/files.hpp"\n#include "proxy_server/server.hpp"\n#include <vector>\n`,
  "tests/dispatcher_test.cpp": `#include "lib/dispatcher.hpp"\n#include "main.cpp"\n`,
  "main.cpp": `#include "lib/dispatcher.hpp"\n`,
  "bridge.js": `#include "lib/dispatcher.hpp"\n`,
};

const root = mkdtempSync(join(tmpdir(), "backend-layers-"));
for (const [path, text] of Object.entries(FIXTURE)) {
  mkdirSync(dirname(join(root, path)), { recursive: true });
  writeFileSync(join(root, path), text);
}
after(() => rmSync(root, { recursive: true, force: true }));

test("reports each upward, sideways, bare and relative include, nothing else", () => {
  assert.deepEqual(checkBackendLayers(root), [
    `commands/files.cpp:1: includes "proxy_server/server.hpp" (layer commands → proxy_server, sideways)`,
    `commands/files.cpp:2: includes "../core/args.hpp" (folder ".." has no layer)`,
    `core/args.cpp:2: includes "lib/dispatcher.hpp" (layer core → lib, upward)`,
    `net/client.hpp:3: includes "config/permissions.hpp" (layer net → config, sideways)`,
    `proxy_server/server.cpp:3: includes "server.hpp" (not written from the backend root)`,
  ]);
});

test("a folder outside every layer is reported", () => {
  mkdirSync(join(root, "extras"));
  writeFileSync(join(root, "extras", "x.cpp"), `#include "shell/app.hpp"\n`);
  assert.ok(checkBackendLayers(root).includes(`extras/x.cpp: folder "extras" has no layer`));
});
