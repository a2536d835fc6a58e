// Per test file: a scope of its own on the run's fake provider server, made before any module
// under test loads (the test build's address overrides read it at load), and a fetch that
// refuses every address off loopback.
import { createScope, type FakeScope } from "../e2e/fakes/providers.mjs";

const LOOPBACK = /^(127(?:\.\d{1,3}){3}|localhost|\[::1\])$/;

const realFetch = globalThis.fetch.bind(globalThis);

function targetOf(input: RequestInfo | URL): URL {
  const text = input instanceof Request ? input.url : String(input);
  return new URL(text, globalThis.location?.href);
}

globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
  const target = targetOf(input);
  // blob: and data: never touch the network.
  if (/^https?:$/.test(target.protocol) && !LOOPBACK.test(target.hostname)) {
    const message = `test fetch to ${target.href} refused: tests never leave loopback (point the address at the fake providers)`;
    console.error(message);
    return Promise.reject(new Error(message));
  }
  return realFetch(input, init);
};

const origin = process.env.CORVALENDIX_FAKE_ORIGIN;
if (!origin) throw new Error("CORVALENDIX_FAKE_ORIGIN is not set: the fake providers' global set-up did not run");

/** This test file's scope. */
export const fakeScope: FakeScope = await createScope(origin);
globalThis.__corvalendixFakeScope = { endpoints: fakeScope.endpoints };
