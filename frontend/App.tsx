import { useEffect, useState } from "react";
import { errorText, getVersion, listen } from "./shell";

type VersionState =
  | { status: "pending" }
  | { status: "ready"; version: string }
  | { status: "failed"; error: string };

// Lets end-to-end tests prove that a shell event reaches the page.
const PING_EVENT = "corvalendix:ping";

export function App() {
  const [version, setVersion] = useState<VersionState>({ status: "pending" });
  const [lastEvent, setLastEvent] = useState<string>("");

  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion({ status: "ready", version: v }),
      (e: unknown) => live && setVersion({ status: "failed", error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let live = true;
    listen<unknown>(PING_EVENT, (payload) => setLastEvent(JSON.stringify(payload) ?? "null")).then(
      (stop) => {
        // The effect may already be cleaned up (strict mode runs it twice).
        if (live) unlisten = stop;
        else stop();
      },
      (e: unknown) => console.error(`[App] listen ${PING_EVENT} failed:`, errorText(e)),
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-neutral-950 bg-[radial-gradient(circle,#ffffff1a_1px,transparent_1px)] bg-size-[24px_24px] font-sans text-neutral-200">
      <h1 data-testid="app-version" className={version.status === "failed" ? "text-lg text-red-400" : "text-2xl font-semibold"}>
        {version.status === "pending" && "正在连接…"}
        {version.status === "ready" && `Corvalendix ${version.version}`}
        {version.status === "failed" && version.error}
      </h1>
      <p className="text-sm text-neutral-400">
        最近事件：<code data-testid="last-event" className="text-neutral-200">{lastEvent}</code>
      </p>
    </main>
  );
}
