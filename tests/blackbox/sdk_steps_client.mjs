// A real MCP client (the official TypeScript SDK) runs a list of steps
// against nurlo, over stdio (spawning it) or over streamable HTTP (one
// session per named client), and prints what each step saw as one JSON
// array. A step calls a tool, optionally aborting the call with the SDK's
// own cancellation after a delay or once a file holds a text (what the call
// has begun to do, however slow the machine), or sends a raw cancellation
// naming a request id; "background" steps are awaited at the end.
// Usage: node sdk_steps_client.mjs NPM_DIR PLAN_JSON
//   PLAN_JSON: {"stdio": {"command": …, "env": {…}}} or {"http": {"url": …}},
//              plus "steps": [{"client", "call", "arguments", "abortAfterMs", "abortWhenFileHas": {"path", "text"},
//                              "background"}
//                             | {"client", "cancel": requestId}]
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { join } from "node:path";

const [npmDir, planText] = process.argv.slice(2);
const plan = JSON.parse(planText);
const sdk = (file) =>
  import(pathToFileURL(join(npmDir, "node_modules/@modelcontextprotocol/sdk/dist/esm", file)).href);
const { Client } = await sdk("client/index.js");

const clients = new Map();
async function client(name = "a") {
  if (clients.has(name)) return clients.get(name);
  let transport;
  if (plan.http) {
    const { StreamableHTTPClientTransport } = await sdk("client/streamableHttp.js");
    transport = new StreamableHTTPClientTransport(new URL(plan.http.url));
  } else {
    const { StdioClientTransport } = await sdk("client/stdio.js");
    const env = { HOME: process.env.HOME, PATH: process.env.PATH, ...plan.stdio.env };
    for (const key of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"])
      if (process.env[key] !== undefined) env[key] = process.env[key];
    transport = new StdioClientTransport({ command: plan.stdio.command, args: [], env, stderr: "ignore" });
  }
  const made = new Client({ name: `sdk-steps-${name}`, version: "1.0.0" });
  await made.connect(transport);
  const entry = { client: made, transport };
  clients.set(name, entry);
  return entry;
}

async function run(step) {
  const { client: made } = await client(step.client);
  const started = Date.now();
  if (step.cancel !== undefined) {
    await made.notification({ method: "notifications/cancelled", params: { requestId: step.cancel } });
    return { sent: true };
  }
  const controller = new AbortController();
  if (step.abortAfterMs !== undefined) setTimeout(() => controller.abort("cancelled by the test"), step.abortAfterMs);
  let watch;
  if (step.abortWhenFileHas !== undefined) {
    const { path, text } = step.abortWhenFileHas;
    const holds = () => {
      try {
        return readFileSync(path, "utf8").includes(text);
      } catch {
        return false;
      }
    };
    watch = setInterval(() => {
      if (holds()) controller.abort("cancelled by the test");
    }, 10);
  }
  try {
    const result = await made.callTool({ name: step.call, arguments: step.arguments ?? {} }, undefined, {
      signal: controller.signal,
      timeout: 120000,
    });
    const text = result.content.find((item) => item.type === "text")?.text ?? "";
    return { isError: result.isError === true, text, ms: Date.now() - started };
  } catch (error) {
    return { aborted: controller.signal.aborted, error: String(error), ms: Date.now() - started };
  } finally {
    clearInterval(watch);
  }
}

const seen = [];
const pending = [];
for (const [index, step] of plan.steps.entries()) {
  if (step.background) {
    pending.push(run(step).then((outcome) => (seen[index] = outcome)));
    // Lets the request leave before the next step.
    await new Promise((resolve) => setTimeout(resolve, step.settleMs ?? 200));
  } else {
    seen[index] = await run(step);
  }
}
await Promise.all(pending);
for (const { client: made } of clients.values()) await made.close();
console.log(JSON.stringify(seen));
