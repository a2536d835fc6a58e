import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installPerformanceWatching } from "./canvas/chrome/performance";
import { ErrorBoundary } from "./frame/ErrorBoundary";
import { installConsoleFilters, installMediaErrorFilter } from "./frame/consoleFilter";
import { installNodeRegistry } from "./nodes/install";
import { installTestHooks } from "./testHooks";
import "./styles.css";

declare global {
  interface Window {
    __MERIDOXA_RENDERED__?: boolean;
    __MERIDOXA_STARTUP_TIMEOUT_MS__?: number;
  }
}

const setStatus = (text: string) => {
  const el = document.querySelector(".art-status");
  if (el) el.textContent = text;
};

function mount(): boolean {
  window.__MERIDOXA_RENDERED__ = true;
  setStatus("[JS已执行]");
  const container = document.getElementById("root");
  if (!container) return false;
  createRoot(container).render(
    <StrictMode>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
  return true;
}

// First of all, so that every request the page makes is counted.
installPerformanceWatching();
installConsoleFilters();
installMediaErrorFilter();
installTestHooks();
try {
  installNodeRegistry();
  if (!mount()) {
    document.addEventListener(
      "DOMContentLoaded",
      () => {
        try {
          mount();
        } catch (e) {
          console.error("[main] DOMContentLoaded render failed:", e);
          setStatus("[启动失败] See console");
        }
      },
      { once: true },
    );
  }
} catch (e) {
  console.error("[main] Startup render failed:", e);
  setStatus("[启动失败] See console");
}
