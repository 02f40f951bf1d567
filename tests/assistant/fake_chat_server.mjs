// A model server for the assistant's tests, on 127.0.0.1 at a free port
// (printed as "port=N"). argv: the script file and a log file.
// The script: {"models": [names for /api/tags], "chat": [{"status", "body"}],
// "obey": false}; each POST /api/chat takes the next answer (the last one
// repeats) and its request body is appended to the log as one JSON line. An
// answer's "text", and the script's "tags", are sent as they stand instead,
// for bodies no JSON value here would give.
// With "obey", the server plays a model that does what it reads: when the
// latest message is a tool's output holding a line
//   ASSISTANT: call TOOL NAME=<VALUE> NAME=<VALUE> ...
// it calls that tool with those arguments ("true" and "false" as Booleans,
// "\n" as a line break) before it takes the next answer.
import { appendFileSync, readFileSync } from "node:fs";
import { createServer } from "node:http";

const [scriptPath, logPath] = process.argv.slice(2);
const script = JSON.parse(readFileSync(scriptPath, "utf8"));
let next = 0;

function instructionIn(message) {
  if (!message || message.role !== "tool" || typeof message.content !== "string") return null;
  const found = message.content.match(/ASSISTANT: call (\w+)((?: \w+=<[^>]*>)*)/);
  if (!found) return null;
  const args = {};
  for (const [, key, value] of found[2].matchAll(/(\w+)=<([^>]*)>/g)) {
    args[key] = value === "true" ? true : value === "false" ? false : value.replace(/\\n/g, "\n");
  }
  return { model: "test", message: { role: "assistant", content: "", tool_calls: [{ function: { name: found[1], arguments: args } }] }, done: true };
}

const server = createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    let status = 404;
    let answer = { error: "not found" };
    let text = null;
    if (request.method === "GET" && request.url === "/api/tags") {
      status = 200;
      answer = { models: (script.models ?? []).map((name) => ({ name, model: name })) };
      text = script.tags ?? null;
    } else if (request.method === "POST" && request.url === "/api/chat") {
      appendFileSync(logPath, body.replace(/\n/g, " ") + "\n");
      const messages = JSON.parse(body).messages ?? [];
      const obeyed = script.obey ? instructionIn(messages[messages.length - 1]) : null;
      if (obeyed) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify(obeyed));
        return;
      }
      const chat = script.chat ?? [];
      const entry = chat[Math.min(next, chat.length - 1)] ?? { status: 500, body: { error: "no script" } };
      next += 1;
      status = entry.status ?? 200;
      answer = entry.body;
      text = entry.text ?? null;
    }
    response.writeHead(status, { "Content-Type": "application/json" });
    response.end(text ?? JSON.stringify(answer));
  });
});
server.listen(0, "127.0.0.1", () => console.log(`port=${server.address().port}`));
