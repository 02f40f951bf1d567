// MCP value types shared by the server object and the transports: the
// implementation info, tools, resources and tool results.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nurlo::mcp {

using Value = nlohmann::json;

// The protocol versions we speak, newest first.
inline constexpr const char* kSupportedProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
inline constexpr const char* kLatestProtocolVersion = "2025-11-25";
bool isSupportedProtocolVersion(const std::string& version);

struct Implementation {
  std::string name;
  std::string version;
  std::optional<std::string> title;
};

struct ClientInfo {
  std::string name;
  std::string version;
};

struct ToolAnnotations {
  std::optional<std::string> title;
  std::optional<bool> readOnlyHint;
  std::optional<bool> destructiveHint;
  std::optional<bool> idempotentHint;
  std::optional<bool> openWorldHint;
  bool operator==(const ToolAnnotations&) const = default;
};

struct Tool {
  std::string name;
  std::optional<std::string> title;
  std::string description;
  Value inputSchema = Value::object();
  std::optional<ToolAnnotations> annotations;
};

// One content item of a tool result: text, or a base64 image.
struct Content {
  enum class Kind { text, image };
  Kind kind = Kind::text;
  std::string text;      // text
  std::string data;      // image, base64
  std::string mimeType;  // image

  static Content makeText(std::string text);
  static Content makeImage(std::string base64, std::string mimeType);
  bool operator==(const Content&) const = default;
};

struct CallToolParams {
  std::string name;
  std::optional<Value> arguments;  // an object when present
  std::optional<Value> meta;
};

struct CallToolResult {
  std::vector<Content> content;
  std::optional<Value> structuredContent;
  std::optional<bool> isError;
  std::optional<Value> meta;  // "_meta" on the wire
  // The tool left everything as it found it. Never on the wire: it tells
  // the audit that the call was no act.
  bool changedNothing = false;
  // The user's answer to a question the tool asked itself. Never on the wire:
  // the audit keeps it with the call.
  std::optional<std::string> confirmation;
  // The server had no room for the call and refused it before the tool
  // began. Never on the wire: a client is answered as the server answers
  // its other busy refusals, not with a result that reads as the tool's.
  bool serverBusy = false;

  // The first text content, or "" when there is none.
  std::string text() const;
  static CallToolResult makeText(std::string text, bool isError = false);
};

struct Resource {
  std::string name;
  std::string uri;
  std::optional<std::string> description;
};

struct TextResourceContents {
  std::string uri;
  std::string mimeType;
  std::string text;
};

void to_json(Value& j, const Implementation& value);
void to_json(Value& j, const ToolAnnotations& value);
void to_json(Value& j, const Tool& value);
void to_json(Value& j, const Content& value);
void to_json(Value& j, const CallToolResult& value);
void to_json(Value& j, const Resource& value);
void to_json(Value& j, const TextResourceContents& value);

// Appends the result's wire text: byte for byte what JsonText::wire writes of
// its value, without building the value (every tool call answers with one).
void appendWire(std::string& out, const CallToolResult& result);

// Reads tools/call parameters; none when they are malformed. The second
// form takes what it keeps out of the parameters instead of copying it.
std::optional<CallToolParams> parseCallToolParams(const Value& params);
std::optional<CallToolParams> parseCallToolParams(Value&& params);
// Reads a tool result as a client would (used by tests and in-process callers).
CallToolResult parseCallToolResult(const Value& result);

}  // namespace nurlo::mcp
