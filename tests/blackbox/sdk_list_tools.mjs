// The official TypeScript SDK client lists nurlo's tools, validating the
// answer against its own schemas, and prints what it got as JSON. Extra
// arguments NAME=VALUE are added to the worker's environment.
import { pathToFileURL } from "node:url";
import { join } from "node:path";

const [npmDir, binary, ...assignments] = process.argv.slice(2);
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

const env = workerEnvironment();
for (const assignment of assignments) {
  const at = assignment.indexOf("=");
  env[assignment.slice(0, at)] = assignment.slice(at + 1);
}
const transport = new StdioClientTransport({ command: binary, args: [], env, stderr: "ignore" });
const client = new Client({ name: "sdk-list-tools", version: "1.0.0" });
await client.connect(transport);
const { tools } = await client.listTools();
console.log(JSON.stringify(tools));
await client.close();
