/*
 * Sends a tools/call to the worker process and boils the reply down to its first text, its error
 * flag and the whole result. The image decoder then works on such a result, with a Base64 reader
 * of its own.
 */
#include "testing/tool_reply.h"

#include <stdexcept>

namespace nurlo::testing {

ToolReply callTool(NurloProcess& worker, const std::string& name, nlohmann::json arguments,
                   std::chrono::milliseconds wait) {
  nlohmann::json reply = worker.request("tools/call", {{"name", name}, {"arguments", std::move(arguments)}}, wait);
  if (!reply.contains("result")) throw std::runtime_error("no result for " + name + ": " + reply.dump());
  nlohmann::json& result = reply.at("result");
  // Text and flag are read before the result is moved out below. A result with no content throws
  // here.
  ToolReply out{result.at("content").at(0).value("text", ""), result.value("isError", false)};
  out.result = std::move(result);
  return out;
}

std::vector<uint8_t> imageBytes(const nlohmann::json& result, std::string* mimeType) {
  for (const nlohmann::json& item : result.at("content")) {
    if (item.at("type") != "image") continue;
    if (mimeType) *mimeType = item.at("mimeType");
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : item.at("data").get<std::string>()) {
      const int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                        : c >= 'a' && c <= 'z' ? c - 'a' + 26
                        : c >= '0' && c <= '9' ? c - '0' + 52
                        : c == '+'             ? 62
                        : c == '/'             ? 63
                                               : -1;
      // Skips padding and line breaks, which carry no bits.
      if (value < 0) continue;
      buffer = (buffer << 6) | static_cast<uint32_t>(value);
      bits += 6;
      // For "TWFu", T (19) and W (22) give 12 bits; the top eight are 77, "M", and four stay for
      // the next byte. The cast drops bits already written.
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<uint8_t>(buffer >> bits));
      }
    }
    return out;
  }
  return {};
}

}  // namespace nurlo::testing
