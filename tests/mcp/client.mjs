// An agent's side of vistrel's MCP endpoint, for the process tests: the official TypeScript
// SDK's client over its Streamable HTTP transport, run by tests/test_mcp.py. It reads one JSON
// object on standard input,
//   {"url": "http://127.0.0.1:PORT/mcp", "headers": {...}, "steps": [["list"], ["call", name, args]]}
// connects (the headers go with every request), takes the steps in order and writes one JSON
// object on standard output:
//   {"server": {...serverInfo}, "protocolVersion": "...", "instructions": "...", "results": [...]}
// with each step's tools/list tools or tools/call result, or {"error": ..., "status": N} for a
// step (or the connection) that failed, the HTTP status when the transport saw one.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

async function readInput() {
  let text = "";
  for await (const chunk of process.stdin) text += chunk;
  return JSON.parse(text);
}

function failure(e) {
  return { error: String(e?.message ?? e), status: typeof e?.code === "number" ? e.code : null };
}

async function step(client, [kind, name, args]) {
  try {
    if (kind === "list") return (await client.listTools()).tools;
    return await client.callTool({ name, arguments: args ?? {} });
  } catch (e) {
    return failure(e);
  }
}

async function main() {
  const { url, headers = {}, steps = [] } = await readInput();
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
  const client = new Client({ name: "vistrel-tests", version: "1.0.0" });
  const out = {};
  try {
    await client.connect(transport);
    out.server = client.getServerVersion();
    out.protocolVersion = transport.protocolVersion;
    out.instructions = client.getInstructions();
    out.results = [];
    for (const s of steps) out.results.push(await step(client, s));
  } catch (e) {
    Object.assign(out, failure(e));
  }
  await client.close().catch(() => {});
  process.stdout.write(JSON.stringify(out) + "\n");
}

await main();
