// A real MCP client (the official TypeScript SDK) spawns nurlo over stdio,
// initializes, lists and reads the resources, lists the tools, and prints
// what it saw as one JSON object.
import { pathToFileURL } from "node:url";
import { join } from "node:path";

const [npmDir, binary] = process.argv.slice(2);
const sdk = (file) =>
  import(pathToFileURL(join(npmDir, "node_modules/@modelcontextprotocol/sdk/dist/esm", file)).href);
// The worker sees only what a client would give it, plus the sanitizers'
// options, so that a sanitized build reports where the test asked it to.
const workerEnvironment = () => {
  const env = { HOME: process.env.HOME, PATH: process.env.PATH };
  for (const name of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"])
    if (process.env[name] !== undefined) env[name] = process.env[name];
  return env;
};
const { Client } = await sdk("client/index.js");
const { StdioClientTransport } = await sdk("client/stdio.js");

const transport = new StdioClientTransport({
  command: binary,
  args: [],
  env: workerEnvironment(),
  stderr: "ignore",
});
const client = new Client({ name: "sdk-stdio-test", version: "1.0.0" });
await client.connect(transport);
const resources = await client.listResources();
const status = await client.readResource({ uri: "nurlo://status" });
const session = await client.readResource({ uri: "nurlo://session" });
const tools = await client.listTools();
console.log(
  JSON.stringify({
    server: client.getServerVersion(),
    instructions: client.getInstructions(),
    resources: resources.resources.map((r) => r.uri),
    status: status.contents[0].text,
    session: session.contents[0].text,
    toolCount: tools.tools.length,
  }),
);
await client.close();
