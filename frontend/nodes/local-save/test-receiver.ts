// A receiver stand-in on loopback for the node's tests: answers per "METHOD /path" from
// `answers`, serves one small JPEG at "/picture.jpg", and records every request.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";

export interface Seen {
  method: string;
  path: string;
  json: unknown;
}

export interface StandInAnswer {
  status?: number;
  json: unknown;
}

export interface ReceiverStandIn {
  base: string;
  seen: Seen[];
  answers: Record<string, StandInAnswer>;
  close(): Promise<void>;
}

export async function startReceiverStandIn(answers: Record<string, StandInAnswer> = {}): Promise<ReceiverStandIn> {
  const seen: Seen[] = [];
  const standIn = { seen, answers } as ReceiverStandIn;
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      const path = req.url ?? "/";
      seen.push({ method: req.method ?? "", path, json: text ? JSON.parse(text) : null });
      if (path === "/picture.jpg") {
        res.writeHead(200, { "content-type": "image/jpeg", "access-control-allow-origin": "*" });
        return res.end(Buffer.from([0xff, 0xd8, 0xff]));
      }
      const answer = standIn.answers[`${req.method} ${path}`] ?? { status: 404, json: { success: false, error: "未找到" } };
      res.writeHead(answer.status ?? 200, { "content-type": "application/json", "access-control-allow-origin": "*" });
      res.end(JSON.stringify(answer.json));
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  standIn.base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  standIn.close = async () => {
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
  };
  return standIn;
}
