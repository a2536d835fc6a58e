import "@testing-library/jest-dom/vitest";
import "fake-indexeddb/auto";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { installNodeRegistry } from "./nodes/install";

// Every suite sees the real node types, as the page does after start-up.
installNodeRegistry();

// Without vitest globals, Testing Library cannot register its own clean-up.
afterEach(cleanup);
