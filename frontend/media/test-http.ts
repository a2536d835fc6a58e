// Small HTTP servers on 127.0.0.1 for tests that fetch: each records what it was asked.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface Hit {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  body: Buffer;
}

export interface TestServer {
  url: string;
  hits: Hit[];
  close(): Promise<void>;
}

export async function startServer(handle: (hit: Hit, res: ServerResponse) => void): Promise<TestServer> {
  const hits: Hit[] = [];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const hit = { method: req.method ?? "", url: req.url ?? "", headers: req.headers, body: Buffer.concat(chunks) };
      hits.push(hit);
      handle(hit, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    hits,
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.closeAllConnections();
        server.close((e) => (e ? reject(e) : resolve()));
      }),
  };
}

/** Answers with the bytes and type; without bytes, with the status alone. */
export function reply(res: ServerResponse, status: number, body?: Blob | Buffer | string, type?: string): void {
  const send = (bytes: Buffer) => {
    res.writeHead(status, type ? { "content-type": type } : {});
    res.end(bytes);
  };
  if (body instanceof Blob) void body.arrayBuffer().then((b) => send(Buffer.from(b)));
  else send(Buffer.from(body ?? ""));
}

/** A loopback port with nothing listening on it. */
export async function closedPort(): Promise<number> {
  const s = createServer();
  await new Promise<void>((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address() as AddressInfo;
  await new Promise((r) => s.close(r));
  return port;
}
