/*
 * Keeps JSON-RPC bodies as ready text, the handshake under id 1 and tool calls under id 2.
 */
#pragma once

// The MCP requests the HTTP benchmarks' clients send.

#include <string>

namespace nurlo::bench {

inline const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

// Both parts go in unescaped, so `arguments` must already be JSON, `{}` for none.
inline std::string toolCall(const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" +
         arguments + "}}";
}

}  // namespace nurlo::bench
