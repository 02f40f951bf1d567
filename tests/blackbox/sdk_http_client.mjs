// A real MCP client (the official TypeScript SDK) connects to a running
// nurlo over streamable HTTP, initializes, lists the tools, calls one and
// ends its session, then prints what it saw as one JSON object.
// Usage: node sdk_http_client.mjs NPM_DIR URL [BEARER_KEY]
import { pathToFileURL } from "node:url";
import { join } from "node:path";

const [npmDir, url, key] = process.argv.slice(2);
const sdk = (file) =>
  import(pathToFileURL(join(npmDir, "node_modules/@modelcontextprotocol/sdk/dist/esm", file)).href);
const { Client } = await sdk("client/index.js");
const { StreamableHTTPClientTransport } = await sdk("client/streamableHttp.js");

const requestInit = key ? { headers: { Authorization: `Bearer ${key}` } } : undefined;
const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit });
const client = new Client({ name: "sdk-http-test", version: "1.0.0" });
await client.connect(transport);
const sessionId = transport.sessionId;
const tools = await client.listTools();
// A read-only tool, so the call changes nothing on the desktop.
const tool = tools.tools.find((t) => t.annotations?.readOnlyHint) ?? tools.tools[0];
const called = await client.callTool({ name: tool.name, arguments: {} });
await transport.terminateSession();
await client.close();
console.log(
  JSON.stringify({
    server: client.getServerVersion(),
    sessionId,
    toolCount: tools.tools.length,
    called: tool.name,
    content: called.content,
  }),
);
