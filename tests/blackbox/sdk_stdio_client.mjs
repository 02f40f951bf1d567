// A real MCP client (the official TypeScript SDK) spawns nurlo over stdio,
// initializes, lists and reads the resources, lists the tools, sends one call
// too long to be read, closes as it always does, and prints what it saw
// (the worker's standard error included) as one JSON object.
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
  stderr: "pipe",
});
let workerLog = "";
transport.stderr.on("data", (chunk) => (workerLog += chunk));
const client = new Client({ name: "sdk-stdio-test", version: "1.0.0" });
await client.connect(transport);
const resources = await client.listResources();
const status = await client.readResource({ uri: "nurlo://status" });
const session = await client.readResource({ uri: "nurlo://session" });
const tools = await client.listTools();
// The SDK writes the id last; the refusal must come under it, at once,
// rather than leave the call to the SDK's own time-out.
let tooLong;
const started = Date.now();
try {
  await client.callTool(
    { name: "files_write", arguments: { path: "~/big.txt", content: "x".repeat(4.5 * 1024 * 1024) } },
    undefined,
    { timeout: 30000 },
  );
  tooLong = { answered: "a result" };
} catch (error) {
  tooLong = { code: error.code, message: error.message, seconds: (Date.now() - started) / 1000 };
}
await client.close();
await new Promise((resolve) => setTimeout(resolve, 100));
console.log(
  JSON.stringify({
    server: client.getServerVersion(),
    instructions: client.getInstructions(),
    resources: resources.resources.map((r) => r.uri),
    status: status.contents[0].text,
    session: session.contents[0].text,
    toolCount: tools.tools.length,
    tooLong,
    workerLog,
  }),
);
