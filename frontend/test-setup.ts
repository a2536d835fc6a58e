import "@testing-library/jest-dom/vitest";
import "fake-indexeddb/auto";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { installNodeRegistry } from "./nodes/install";

// Whole-app renders wait on lazy chunks; on a loaded machine that takes longer than the default second.
configure({ asyncUtilTimeout: 5000 });

// Every suite sees the real node types, as the page does after start-up.
installNodeRegistry();

// Without vitest globals, Testing Library cannot register its own clean-up.
afterEach(cleanup);
