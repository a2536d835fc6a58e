// Per test file: a scope of its own on the run's fake provider server, made before any module
// under test loads (the test build's address overrides read it at load), and a fetch that
// refuses every address off loopback.
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { createScope, type FakeScope } from "../e2e/fakes/providers.mjs";

const LOOPBACK = /^(127(?:\.\d{1,3}){3}|localhost|\[::1\])$/;

const realFetch = globalThis.fetch.bind(globalThis);

function targetOf(input: RequestInfo | URL): URL {
  const text = input instanceof Request ? input.url : String(input);
  return new URL(text, globalThis.location?.href);
}

// Under jsdom the page's Blob and FormData are not the ones Node's fetch reads and writes, while a
// browser has one kind: forms go out as the same parts in Node's own form, and reply bodies come
// back as the page's blobs. Nothing is answered here; every request still reaches its server.
const NodeFormData = (await new Response(new URLSearchParams("a=1")).formData()).constructor as typeof FormData;
const pageHasOwnBlobs = typeof FormData === "function" && FormData !== NodeFormData;

async function nodeFormOf(page: FormData): Promise<FormData> {
  const form = new NodeFormData();
  for (const [name, value] of page.entries()) {
    if (typeof value === "string") form.append(name, value);
    else form.append(name, new NodeFile([new Uint8Array(await value.arrayBuffer())], value.name, { type: value.type }) as unknown as Blob);
  }
  return form;
}

async function pageLikeFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  if (!pageHasOwnBlobs) return realFetch(input, init);
  const body = init?.body;
  const pageBlob = body instanceof Blob && !(body instanceof NodeBlob);
  const sent = body instanceof FormData && !(body instanceof NodeFormData) ? { ...init, body: await nodeFormOf(body) }
    : pageBlob ? { ...init, body: new NodeBlob([new Uint8Array(await body.arrayBuffer())], { type: body.type }) as unknown as Blob } : init;
  const res = await realFetch(input, sent);
  const nodeBlob = res.blob.bind(res);
  res.blob = async () => {
    const blob = await nodeBlob();
    return new Blob([await blob.arrayBuffer()], { type: blob.type });
  };
  return res;
}

globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
  const target = targetOf(input);
  // blob: and data: never touch the network.
  if (/^https?:$/.test(target.protocol) && !LOOPBACK.test(target.hostname)) {
    const message = `test fetch to ${target.href} refused: tests never leave loopback (point the address at the fake providers)`;
    console.error(message);
    return Promise.reject(new Error(message));
  }
  return pageLikeFetch(input, init);
};

const origin = process.env.CORVALENDIX_FAKE_ORIGIN;
if (!origin) throw new Error("CORVALENDIX_FAKE_ORIGIN is not set: the fake providers' global set-up did not run");

/** This test file's scope. */
export const fakeScope: FakeScope = await createScope(origin);
globalThis.__corvalendixFakeScope = { endpoints: fakeScope.endpoints };
